#include "engine/device/Timing.h"

#include <algorithm>
#include <memory>

#include "engine/decode/DecoderCache.h"
#include "engine/output/WholeFile.h"

namespace tessarin {

namespace {

constexpr int kWordsPerLine = 16;  // as logo.c has them

// Delays (GIF, APNG) that the decoder still has to learn frame by frame (Qt's animated
// readers) are learnt by decoding on to the last frame.
void LearnDelays(imaging::Decoder& decoder) {
  const imaging::PictureInfo& info = decoder.Info();
  if (info.frameCount <= 1 || !info.delays.empty() || info.delaysMs.size() >= info.frameCount)
    return;
  QImage frame;
  QString damage;
  decoder.Frame(info.frameCount - 1, frame, damage);
}

}  // namespace

void FileTiming(const imaging::PictureInfo& info, std::uint32_t frameCount,
                std::vector<std::uint32_t>& delaysMs, std::uint32_t& loopCount) {
  delaysMs.clear();
  loopCount = 1;
  // A still shows as long as the device likes.
  if (frameCount > 1 && info.animated) {
    if (!info.delays.empty()) {
      for (const std::uint32_t centiseconds : info.delays) delaysMs.push_back(10 * centiseconds);
    } else {
      delaysMs = info.delaysMs;
    }
    if (info.loopCount) loopCount = *info.loopCount;
  }
  delaysMs.resize(frameCount, 0);
}

bool FrameTiming(const imaging::Picture& picture, imaging::DecoderCache& cache,
                 std::vector<std::uint32_t>& delaysMs, std::uint32_t& loopCount) {
  delaysMs.clear();
  loopCount = 1;
  if (const auto& sequence = picture.Sequence()) {
    // The sequence plays as its first animated file says: a still before it states nothing.
    bool animated = false;
    for (int i = 0; i < sequence->Files().size(); ++i) {
      std::vector<std::uint32_t> delays;
      std::uint32_t loops = 1;
      const imaging::PictureInfo info = sequence->InfoOf(i);
      FileTiming(info, sequence->FramesOf(i), delays, loops);
      if (!animated && info.animated && sequence->FramesOf(i) > 1) {
        animated = true;
        loopCount = loops;
      }
      delaysMs.insert(delaysMs.end(), delays.begin(), delays.end());
    }
    return true;
  }
  std::shared_ptr<imaging::Decoder> decoder;
  if (cache.Acquire(picture.Path(), decoder) != Ok) return false;
  LearnDelays(*decoder);
  FileTiming(decoder->Info(), decoder->FrameCount(), delaysMs, loopCount);
  return true;
}

bool WriteTimingHeader(const QString& path, const std::vector<std::uint32_t>& delaysMs,
                       std::uint32_t loopCount, QString& error, const LogoStyle& style) {
  const QByteArray count = QByteArray::fromStdString(style.FrameCountMacro());
  QByteArray text;
  if (style.header) {
    text += QByteArray("#include \"") + kLogoHeaderFile + "\"\n";
  } else {
    // FRAME_COUT as logo.c defines it, token for token, so that either may come first.
    text += "#ifndef " + count + "\n#define " + count + "\t\t" +
            QByteArray::number(delaysMs.size()) + "\n#endif\n";
    // The same meaning whatever the picture's format.
    text += QByteArray::fromStdString("/* " + style.LoopCountMacro() +
                                      ": how many times the animation plays, 0 for ever */\n");
    text += QByteArray::fromStdString("#define " + style.LoopCountMacro() + '\t') +
            QByteArray::number(loopCount) + "\n";
  }
  text += QByteArray::fromStdString(style.Specifiers("uint32_t") + style.DelayName()) + '[' +
          count + ']' + QByteArray::fromStdString(style.Alignment()) + " = {\n";
  for (std::size_t i = 0; i < delaysMs.size(); ++i) {
    text += QByteArray::number(delaysMs[i]) + ',';
    if ((i + 1) % kWordsPerLine == 0 || i + 1 == delaysMs.size()) text += '\n';
  }
  text += "};\n";

  // Written where it is told: the run makes it a temporary that takes its place with logo.c.
  return WriteWholeFile(path, text.constData(), static_cast<std::size_t>(text.size()), error);
}

std::uint64_t TimingHeaderSizeBound(std::uint32_t frameCount, const LogoStyle& style) {
  // A delay of at most ten digits and its comma, a line end in every sixteen, and the lines
  // around them, each name in them at most three times.
  return std::uint64_t{frameCount} * 12 + 256 + 3 * (style.name.size() + style.qualifier.size());
}

}  // namespace tessarin
