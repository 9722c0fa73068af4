/*
 * Sizes, writes and withdraws the device files that go with logo.c: headers, raw encoded frames,
 * timing and contact sheet. The run asks for the sizes before any frame is made, so they rest on
 * the choices, dimensions and frame count alone. Writing comes once logo.c is complete and closed;
 * each file gets its path from the sink, and the first failure ends the step with a reason. Stale
 * headers are withdrawn after that, just before the run commits its folder.
 */
#include "engine/run/DeviceOutputs.h"

#include <QImage>

#include "engine/device/ContactSheet.h"
#include "engine/device/Timing.h"
#include "engine/output/FrameCodec.h"
#include "engine/output/LogoFormat.h"
#include "engine/output/PngFile.h"
#include "engine/output/WholeFile.h"
#include "engine/run/PackedLogo.h"

namespace tessarin {

namespace {

// What marks a file in the work folder as one a run wrote.
constexpr char kWrittenByUs[] = "tessarin-convert";

// The work folder's name carries no trailing '/', so it is added here. Sizing, placing and error
// messages all share this path.
QString HeaderPath(const DeviceOutputSource& source) {
  return source.workDir + u'/' + QLatin1String(kLogoHeaderFile);
}
QString PlayerPath(const DeviceOutputSource& source) {
  return source.workDir + u'/' + QLatin1String(kPlayerHeaderFile);
}

// The sheet of the encoded frames, decoded one after the other as the player does.
QImage PackedContactSheet(const DeviceChoices& choices, const DeviceOutputSource& source,
                          QString& error) {
  LogoHeader header;
  header.width = source.width;
  header.height = source.height;
  header.frameCount = static_cast<int>(source.frameCount);
  const std::vector<std::uint8_t>& blob = source.encoded->blob;
  const auto frames = [&](LogoHeader&, const SheetFrame& onFrame, QString& why) {
    // One buffer serves the whole loop, so each decode finds the pixels of the frame before.
    // Frames that build on their predecessor need this, and the order from 0 upwards.
    std::vector<std::uint16_t> pixels(std::size_t(source.width) * std::size_t(source.height));
    for (std::uint32_t frame = 0; frame < source.frameCount; ++frame) {
      if (const int status = DecodeFrame(blob, frame, pixels.data(), pixels.size()); status != 0) {
        why = QStringLiteral("the player cannot decode frame %1 (error %2)")
                  .arg(frame + 1)
                  .arg(status);
        return false;
      }
      // Handed over before the next decode overwrites the buffer.
      onFrame(pixels);
    }
    return true;
  };
  return MakeContactSheet(frames, header,
                          source.blocks != nullptr ? *source.blocks : std::vector<std::uint32_t>{},
                          choices.frame.swapBytes, choices.frame.bgr, error);
}

bool WriteText(const QString& path, const std::string& text, QString& error) {
  return WriteWholeFile(path, text.data(), text.size(), error);
}

// Returns false in every case, so a caller can fill the reason and fail in one statement. The
// target is the file's final name, not the path the sink gave.
bool Unwritable(const QString& target, const QString& why, QString& reason) {
  reason = QStringLiteral("%1: cannot be written (%2)").arg(target, why);
  return false;
}

}  // namespace

std::vector<ConversionHost::SideOutputSize> DeviceOutputSizes(const DeviceChoices& choices,
                                                              const DeviceOutputSource& source) {
  std::vector<ConversionHost::SideOutputSize> sizes;
  if (choices.logo.header)
    sizes.push_back({HeaderPath(source), LogoHeaderFileSizeBound(choices.logo)});
  if (choices.Compresses()) {
    sizes.push_back({PlayerPath(source), PlayerHeaderText(choices.logo.name).size()});
    // Widened before multiplying: 1000 x 1000 x 5000 frames is 5,000,000,000 words, more than 32
    // bits hold.
    const std::uint64_t words =
        std::uint64_t(source.width) * std::uint64_t(source.height) * source.frameCount;
    if (!choices.rawPath.isEmpty()) {
      sizes.push_back(
          {choices.rawPath, PackedSizeBound(words, source.frameCount, choices.logo, false)});
    }
  }
  if (!choices.timingPath.isEmpty())
    sizes.push_back({choices.timingPath, TimingHeaderSizeBound(source.frameCount, choices.logo)});
  if (!choices.contactSheetPath.isEmpty()) {
    sizes.push_back(
        {choices.contactSheetPath,
         ContactSheetSizeBound(static_cast<int>(source.frameCount), source.width, source.height)});
  }
  return sizes;
}

bool WriteDeviceOutputs(const DeviceChoices& choices, const DeviceOutputSource& source,
                        SideOutputSink& sink, QString& reason) {
  QString why;
  std::vector<std::uint32_t> delaysMs;
  std::uint32_t loopCount = 1;
  const bool timing = !choices.timingPath.isEmpty() && source.picture != nullptr;
  // Read before the header is written, because the header and the timing file must state the same
  // loop count. Without timing it stays 1.
  if (timing) {
    FrameTiming(*source.picture, *source.cache, delaysMs, loopCount);
    // One delay per frame of FRAME_COUT, which counts every frame of the picture.
    delaysMs.resize(source.frameCount, 0);
  }
  if (choices.logo.header) {
    LogoDeclarations what;
    what.width = source.width;
    what.height = source.height;
    what.frameCount = source.frameCount;
    // Either words or dataBytes describes the array: encoded frames set words to 0, and plain ones
    // set dataBytes to 0.
    what.words = source.encoded != nullptr ? 0 : source.words;
    what.dataBytes = source.encoded != nullptr ? source.encoded->blob.size() : 0;
    what.timing = timing;
    what.loopCount = loopCount;
    const QString path = sink.Place(HeaderPath(source), why);
    // An empty path means the sink gave no place; the test comes first so that nothing is written
    // to it. The files below follow the same pattern.
    if (path.isEmpty() || !WriteText(path, LogoHeaderFileText(choices.logo, what), why))
      return Unwritable(HeaderPath(source), why, reason);
  }
  if (source.encoded != nullptr) {
    const QString path = sink.Place(PlayerPath(source), why);
    if (path.isEmpty() || !WriteText(path, PlayerHeaderText(choices.logo.name), why))
      return Unwritable(PlayerPath(source), why, reason);
  }
  if (source.encoded != nullptr && !choices.rawPath.isEmpty()) {
    const std::vector<std::uint8_t>& blob = source.encoded->blob;
    const QString path = sink.Place(choices.rawPath, why);
    if (path.isEmpty() ||
        !WriteWholeFile(path, reinterpret_cast<const char*>(blob.data()), blob.size(), why))
      return Unwritable(choices.rawPath, why, reason);
  }
  if (timing) {
    const QString path = sink.Place(choices.timingPath, why);
    if (path.isEmpty() || !WriteTimingHeader(path, delaysMs, loopCount, why, choices.logo))
      return Unwritable(choices.timingPath, why, reason);
  }
  if (!choices.contactSheetPath.isEmpty()) {
    // From logo.c as written, so the sheet shows what a build of it will hold.
    LogoHeader known;
    known.width = source.width;
    known.height = source.height;
    known.frameCount = static_cast<int>(source.frameCount);
    // Encoded frames are decoded from memory; otherwise the sheet is read back from the logo.c at
    // the sink's path, which must be closed by then.
    const QImage sheet =
        source.encoded != nullptr
            ? PackedContactSheet(choices, source, why)
            : MakeContactSheet(
                  sink.LogoPath(),
                  source.blocks != nullptr ? *source.blocks : std::vector<std::uint32_t>{},
                  choices.frame.swapBytes, choices.frame.bgr, why, choices.logo, known);
    // Checked before a place is asked for, so a sheet that failed leaves no entry in the sink.
    if (sheet.isNull()) return Unwritable(choices.contactSheetPath, why, reason);
    const QString path = sink.Place(choices.contactSheetPath, why);
    if (path.isEmpty() || !WritePngFile(sheet, path, why))
      return Unwritable(choices.contactSheetPath, why, reason);
  }
  return true;
}

// A header this run does not make would otherwise stay beside a new logo.c it no longer describes.
// Only the two fixed names are handled; files at paths chosen by the host are left alone.
void WithdrawStaleOutputs(const DeviceChoices& choices, WorkFolder& folder) {
  if (!choices.logo.header) folder.Withdraw(QLatin1String(kLogoHeaderFile), kWrittenByUs);
  if (!choices.Compresses()) folder.Withdraw(QLatin1String(kPlayerHeaderFile), kWrittenByUs);
}

}  // namespace tessarin
