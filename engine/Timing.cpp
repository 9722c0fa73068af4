#include "engine/Timing.h"

#include <QFile>
#include <QImageReader>
#include <QSaveFile>

#include <memory>

#include "engine/SequencePicture.h"

namespace tessarin {

namespace {

constexpr int kWordsPerLine = 16;  // as logo.c has them

// A property's values as the imaging layer keeps them; false when the picture has none.
bool PropertyValues(GpImage* image, PROPID id, std::vector<std::uint32_t>& values) {
  std::uint32_t size = 0;
  if (GdipGetPropertyItemSize(image, id, &size) != Ok || size < sizeof(PropertyItem)) return false;
  std::vector<std::uint64_t> buffer((size + 7) / 8);
  auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
  if (GdipGetPropertyItem(image, id, size, item) != Ok) return false;
  const int width = item->type == PropertyTagTypeShort ? 2 : 4;
  const auto* bytes = static_cast<const std::uint8_t*>(item->value);
  values.clear();
  for (std::uint32_t at = 0; at + width <= item->length; at += width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
    values.push_back(value);
  }
  return true;
}

// The delays and loop count the picture's decoder keeps (GIF and APNG, with every delay as
// written: Qt's reader would turn those under 20 ms into 100 ms); false when it keeps none.
bool DecoderTiming(const QString& path, std::vector<std::uint32_t>& delaysMs,
                   std::uint32_t& loopCount) {
  BitmapPtr picture;
  std::vector<std::uint32_t> values;
  if (GdipCreateBitmapFromFile(path, picture) != Ok ||
      !PropertyValues(picture.get(), PropertyTagFrameDelay, values))
    return false;
  for (const std::uint32_t centiseconds : values) delaysMs.push_back(10 * centiseconds);
  loopCount = PropertyValues(picture.get(), PropertyTagLoopCount, values) && !values.empty()
                  ? values.front()
                  : 1;
  return true;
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
  if (frameCount > 1 && !DecoderTiming(path, delaysMs, loopCount))
    ReaderTiming(path, delaysMs, loopCount);
  delaysMs.resize(frameCount, 0);
}

}  // namespace

std::uint32_t FrameCountOf(GpImage* image) {
  GUID dimension{};
  std::uint32_t count = 0;
  if (GdipImageGetFrameDimensionsList(image, &dimension, 1) != Ok ||
      GdipImageGetFrameCount(image, &dimension, &count) != Ok)
    return 0;
  return count;
}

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
