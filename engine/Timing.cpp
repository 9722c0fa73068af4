#include "engine/Timing.h"

#include <QFile>
#include <QImageReader>
#include <QSaveFile>

#include <gif_lib.h>

#include <memory>

#include "engine/SequencePicture.h"

namespace tessarin {

namespace {

constexpr int kWordsPerLine = 16;  // as logo.c has them

struct GifCloser {
  void operator()(GifFileType* gif) const noexcept {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// A GIF's delays and loop count straight from its records: every image is a frame, with the
// delay of the graphic control extension before it. Qt's reader would turn delays under 20 ms
// into 100 ms. The image data is skipped undecoded; a file damaged part way keeps what came
// before the damage.
bool GifTiming(const QString& path, std::vector<std::uint32_t>& delaysMs,
               std::uint32_t& loopCount) {
  int error = 0;
  const std::unique_ptr<GifFileType, GifCloser> gif(
      DGifOpenFileName(QFile::encodeName(path).constData(), &error));
  if (!gif) return false;
  loopCount = 1;
  std::uint32_t pendingDelay = 0;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return true;
    if (record == TERMINATE_RECORD_TYPE) return true;
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) != GIF_OK) return true;
      int codeSize = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif.get(), &codeSize, &block) != GIF_OK) return true;
      while (block != nullptr) {
        if (DGifGetCodeNext(gif.get(), &block) != GIF_OK) return true;
      }
      delaysMs.push_back(pendingDelay);
      pendingDelay = 0;
    } else if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return true;
      bool netscape = false;
      for (int index = 0; block != nullptr; ++index) {
        const int length = block[0];
        if (code == GRAPHICS_EXT_FUNC_CODE && index == 0 && length >= 4) {
          pendingDelay = 10u * static_cast<std::uint32_t>(block[2] | block[3] << 8);
        } else if (code == APPLICATION_EXT_FUNC_CODE && index == 0 && length == 11) {
          netscape = QByteArray(reinterpret_cast<const char*>(block + 1), 11) == "NETSCAPE2.0";
        } else if (netscape && index == 1 && length >= 3 && block[1] == 1) {
          loopCount = static_cast<std::uint32_t>(block[2] | block[3] << 8);
        }
        if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return true;
      }
    } else {
      return true;
    }
  }
}

// Any other format, through Qt's reader; its loop count -1 means for ever, 0 none stated.
void ReaderTiming(const QString& path, std::vector<std::uint32_t>& delaysMs,
                  std::uint32_t& loopCount) {
  loopCount = 1;
  QImageReader reader(path);
  if (!reader.supportsAnimation()) return;
  const int loops = reader.loopCount();
  loopCount = loops < 0 ? kLoopForever : loops == 0 ? 1 : static_cast<std::uint32_t>(loops);
  while (!reader.read().isNull()) {
    const int delay = reader.nextImageDelay();
    delaysMs.push_back(delay > 0 ? static_cast<std::uint32_t>(delay) : 0);
  }
}

// The one place that knows where a file's timing comes from. frameCount: the frames the
// imaging layer gives the file; the result has exactly that many delays.
void FileTiming(const QString& path, std::uint32_t frameCount, std::vector<std::uint32_t>& delaysMs,
                std::uint32_t& loopCount) {
  delaysMs.clear();
  loopCount = 1;
  // A still shows as long as the device likes.
  if (frameCount > 1 && !GifTiming(path, delaysMs, loopCount))
    ReaderTiming(path, delaysMs, loopCount);
  delaysMs.resize(frameCount, 0);
}

std::uint32_t FrameCountOf(GpImage* image) {
  GUID dimension{};
  std::uint32_t count = 0;
  if (GdipImageGetFrameDimensionsList(image, &dimension, 1) != Ok ||
      GdipImageGetFrameCount(image, &dimension, &count) != Ok)
    return 0;
  return count;
}

}  // namespace

bool FrameTiming(GpImage* image, std::vector<std::uint32_t>& delaysMs, std::uint32_t& loopCount) {
  delaysMs.clear();
  loopCount = 1;
  if (const auto sequence = imaging::SequenceOf(image)) {
    // The sequence plays as its first file says.
    for (int i = 0; i < sequence->Files().size(); ++i) {
      std::vector<std::uint32_t> delays;
      std::uint32_t loops = 1;
      FileTiming(sequence->Files()[i], sequence->FramesOf(i), delays, loops);
      if (i == 0) loopCount = loops;
      delaysMs.insert(delaysMs.end(), delays.begin(), delays.end());
    }
    return true;
  }
  const QString path = imaging::SourcePathOf(image);
  if (path.isEmpty()) return false;
  FileTiming(path, FrameCountOf(image), delaysMs, loopCount);
  return true;
}

bool WriteTimingHeader(const QString& path, const std::vector<std::uint32_t>& delaysMs,
                       std::uint32_t loopCount, QString& error) {
  QByteArray text;
  // FRAME_COUT as logo.c defines it, token for token, so that either may come first.
  text += "#ifndef FRAME_COUT\n#define FRAME_COUT\t\t" + QByteArray::number(delaysMs.size()) +
          "\n#endif\n";
  text += "#define LOGO_LOOP_COUNT\t" + QByteArray::number(loopCount) + "\n";
  text += "uint32_t __devinitconst orb_animation_delay_ms[FRAME_COUT] = {\n";
  for (std::size_t i = 0; i < delaysMs.size(); ++i) {
    text += QByteArray::number(delaysMs[i]) + ',';
    if ((i + 1) % kWordsPerLine == 0 || i + 1 == delaysMs.size()) text += '\n';
  }
  text += "};\n";

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace tessarin
