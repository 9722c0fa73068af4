/*
 * Builds an animated WebP by wrapping still images in RIFF chunks. Qt encodes each frame as a
 * still file, whose header is cut off so that its bitstream can go into an ANMF chunk. The chunks
 * gather in one body, because the RIFF header in front needs their total size.
 */
#include "tests/support/WebpFixture.h"

#include <QBuffer>

namespace tessarin::testing {

// Needs at least one frame, and all of them the size of the first, which is written as the size of
// each.
QByteArray AnimatedWebp(const std::vector<QImage>& frames, std::uint16_t loops) {
  const auto le = [](std::uint32_t value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
  };
  const auto chunk = [&le](const char* type, const QByteArray& data) {
    QByteArray out = QByteArray(type, 4) + le(static_cast<std::uint32_t>(data.size()), 4) + data;
    // The pad byte keeps chunks on even offsets and is not counted in the size field.
    if (data.size() % 2 != 0) out.append('\0');
    return out;
  };
  const QSize size = frames.front().size();
  // Sizes are stored less one: 200 x 100 becomes C7 00 00 63 00 00.
  const QByteArray canvas = le(size.width() - 1, 3) + le(size.height() - 1, 3);
  QByteArray body = chunk("VP8X", QByteArray("\x02\0\0\0", 4) + canvas);  // animated
  body += chunk("ANIM", le(0xff000000u, 4) + le(loops, 2));
  for (const QImage& frame : frames) {
    QByteArray still;
    QBuffer buffer(&still);
    buffer.open(QIODevice::WriteOnly);
    if (!frame.save(&buffer, "webp", 100) || !still.startsWith("RIFF")) return {};
    // The still's chunks after its header, but for an extended header of its own.
    QByteArray bitstream = still.mid(12);
    if (bitstream.startsWith("VP8X")) bitstream = bitstream.mid(8 + 10);
    body += chunk("ANMF",
                  le(0, 3) + le(0, 3) + canvas + le(100, 3) + QByteArray(1, '\x02') + bitstream);
  }
  return "RIFF" + le(static_cast<std::uint32_t>(body.size() + 4), 4) + "WEBP" + body;
}

}  // namespace tessarin::testing
