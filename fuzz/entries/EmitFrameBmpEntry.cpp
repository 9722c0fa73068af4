/*
 * Hands arbitrary bytes to EmitFrameBmp as a BMP file and judges the call by three traces: the
 * output stream's state, the text that reached logo.c, and the memory window. The stream has to be
 * open during the call and closed before logo.c is read back. The first broken expectation is
 * returned as text, and an empty string means none was found.
 */
#include <QFile>

#include "engine/output/FrameBmp.h"
#include "engine/output/OutputStream.h"
#include "engine/run/Conversion.h"
#include "fuzz/entries/FrameText.h"
#include "fuzz/entries/FuzzEntries.h"
#include "platform/DeviceContext.h"
#include "platform/NarrowPath.h"
#include "tests/support/RecordingHost.h"

namespace tessarin::fuzzing {

namespace {

// qRgb sets alpha to 255, and AllBackground compares whole 32-bit pixels, alpha included.
constexpr QRgb kBackground = qRgb(1, 2, 3);

// Assembled unsigned, so shifting the top byte by 24 cannot overflow; the cast then restores the
// sign: FE FF FF FF gives -2. The caller makes sure that four bytes are there.
std::int32_t Le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                   (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
}

bool AllBackground(const QImage& surface) {
  for (int y = 0; y < surface.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(surface.constScanLine(y));
    for (int x = 0; x < surface.width(); ++x)
      if (line[x] != kBackground) return false;
  }
  return true;
}

}  // namespace

std::string EmitFrameBmpOnce(const std::uint8_t* data, std::size_t size) {
  static testing::RecordingHost host(ScratchDir(), QSize(64, 32), kBackground);
  // The host is static and outlives the call, so it is cleared before each input.
  host.Clear();
  const QString dir = ScratchDir() + u'/';
  const QString framePath = dir + QStringLiteral("frame.bmp");
  if (!WriteInputFile(framePath, data, size)) return "cannot write the input file";
  if (OutputStream() != nullptr) return "output stream left open before the call";
  if (!OpenOutputStream(dir)) return "cannot open logo.c in the scratch folder";

  NarrowPath narrow{};
  ToNarrowPath(framePath, narrow);
  const bool result = EmitFrameBmp(narrow.data(), host);

  if (OutputStream() == nullptr) return "the reader closed the output stream";
  if (!CloseOutputStream()) return "writing logo.c failed";
  if (host.m_window.HeldContextCount() != 0) return "device context not released";

  // 14 bytes is the length of a BMP file header. True promises no more than this signature: a file
  // cut off after its header still counts as begun with BM, and may yield no words.
  const bool startsWithBm = size >= 14 && data[0] == 'B' && data[1] == 'M';
  if (result != startsWithBm)
    return result ? "true for a file that is not a BMP" : "false for a file that begins with BM";

  QFile logo(dir + QStringLiteral("logo.c"));
  if (!logo.open(QIODevice::ReadOnly)) return "cannot read logo.c back";
  const QByteArray text = logo.readAll();
  if (!text.endsWith("};\n")) return "logo.c does not end with the closing line";
  qsizetype pos = 0;
  std::string error;
  const long long words = ReadFrameBlock(text, pos, error);
  if (words < 0) return error;
  // The last 3 bytes are the closing line. With no words, pos stays 0 and the text must be exactly
  // that line.
  if (pos != text.size() - 3) return "logo.c holds more than one frame block";

  if (!result && !AllBackground(host.m_window.Surface())) return "drew for a file it refused";
  if (words > 0) {
    // 14 bytes of file header and 40 of info header; this also guards the reads at offsets 18 and
    // 22.
    if (size < 54) return "words from a file without a whole info header";
    // Words come only from a 16-bit file whose header gave width x rows pixels, all of them
    // inside the file.
    const std::int64_t width = Le32(data + 18);
    const std::int64_t height = Le32(data + 22);
    // A negative height marks rows stored top down. Widening to 64 bits first lets even the lowest
    // 32-bit value be negated; 5 x -3 expects 15 words.
    const std::int64_t rows = height < 0 ? -height : height;
    if (words != width * rows) return "word count differs from the header's width x rows";
    if (static_cast<std::uint64_t>(words) * 2 > size) return "more words than the file holds";
  }
  return {};
}

}  // namespace tessarin::fuzzing
