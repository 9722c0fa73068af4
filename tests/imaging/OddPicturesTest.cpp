// Valid or half-valid pictures that other decoders agree on and that the libraries beneath ours
// once got wrong: APNG chunks in unusual orders or with broken animation control, a GIF whose
// LZW table fills without a clear code, an OS/2 BMP with a short palette, an RLE8 BMP whose runs
// overflow their rows. Each is made here, byte by byte where no writer makes it, and its frames
// are checked against what the format's rules give, worked out here.
#include <gtest/gtest.h>

#include <QtEndian>

#include <functional>

#include "engine/core/FailureReason.h"
#include "engine/imaging/Imaging.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/PngWriter.h"

namespace tessarin {
namespace {

using testing::ChunksOf;
using testing::Normalised;
using testing::PngChunk;
using testing::PngOf;
using testing::TempFolder;
using testing::WriteWholeFile;

constexpr QRgb kRed = qRgb(250, 10, 0), kGreen = qRgb(0, 240, 20), kBlue = qRgb(10, 0, 230);
constexpr QRgb kGrey = qRgb(120, 124, 128);

// ---------------------------------------------------------------------------------------------
// PNG chunks taken apart and put together again.

qsizetype IndexOf(const std::vector<PngChunk>& chunks, const char* type, int nth = 0) {
  for (std::size_t i = 0; i < chunks.size(); ++i)
    if (chunks[i].type == type && nth-- == 0) return qsizetype(i);
  return -1;
}

PngPicture Solid(std::uint32_t width, std::uint32_t height, QRgb colour) {
  PngPicture png;
  png.width = width;
  png.height = height;
  for (std::uint32_t i = 0; i < width * height; ++i)
    png.samples.insert(png.samples.end(),
                       {std::uint16_t(qRed(colour)), std::uint16_t(qGreen(colour)),
                        std::uint16_t(qBlue(colour)), 255});
  return png;
}

QImage Filled(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// Two frames covering a 3 x 2 canvas, red then green, each replacing the canvas; `still`: a
// default image of grey outside the animation.
ApngPicture TwoFrames(bool still, std::optional<std::uint32_t> declared = std::nullopt) {
  ApngPicture apng;
  apng.width = 3;
  apng.height = 2;
  for (const QRgb colour : {kRed, kGreen}) {
    ApngFrame frame;
    frame.image = Solid(3, 2, colour);
    apng.frames.push_back(frame);
  }
  if (still) apng.defaultImage = Solid(3, 2, kGrey);
  apng.declaredFrames = declared;
  return apng;
}

// The animation's frames as they play: red, then green.
const std::vector<QImage> kPlayed = {Filled(3, 2, kRed), Filled(3, 2, kGreen)};

// ---------------------------------------------------------------------------------------------
// A GIF whose LZW codes fill the table and go on without a clear code: an encoder that emits
// every pixel as its own code, as valid as any, that never clears. The decoder adds an entry
// for every code after the first; the code grows a bit when the next entry would not fit, up
// to 12 bits, where the table stays full.

QByteArray FullTableGif(int width, int height, const std::vector<QRgb>& palette,
                        const std::function<int(int, int)>& index) {
  QByteArray gif("GIF89a");
  const auto le16 = [&gif](int v) { gif.append(char(v & 0xFF)).append(char(v >> 8)); };
  le16(width);
  le16(height);
  gif.append(char(0xF1)).append('\0').append('\0');  // a global table of 4 colours
  for (int i = 0; i < 4; ++i) {
    const QRgb c = i < int(palette.size()) ? palette[std::size_t(i)] : 0;
    gif.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
  }
  gif.append(',');
  le16(0);
  le16(0);
  le16(width);
  le16(height);
  gif.append('\0');
  constexpr int kMinCodeSize = 2, kClear = 4, kEnd = 5;
  gif.append(char(kMinCodeSize));

  QByteArray codes;
  std::uint32_t bits = 0;
  int bitCount = 0;
  const auto put = [&](int code, int size) {
    bits |= std::uint32_t(code) << bitCount;
    for (bitCount += size; bitCount >= 8; bitCount -= 8, bits >>= 8) codes.append(char(bits));
  };
  int size = kMinCodeSize + 1;
  int next = kEnd + 1;  // the entry the next code adds
  put(kClear, size);
  for (int i = 0; i < width * height; ++i) {
    put(index(i % width, i / width), size);
    if (i == 0) continue;  // the first code after a clear adds nothing
    if (next < 4096) ++next;
    if (next == (1 << size) && size < 12) ++size;
  }
  put(kEnd, size);
  if (bitCount > 0) codes.append(char(bits));
  EXPECT_EQ(next, 4096) << "the table is not full";
  for (qsizetype at = 0; at < codes.size(); at += 255) {
    const QByteArray block = codes.mid(at, 255);
    gif.append(char(block.size())).append(block);
  }
  gif.append('\0').append(';');
  return gif;
}

int Checks(int x, int y) { return (x / 7 + y / 5) % 3; }

// ---------------------------------------------------------------------------------------------
// BMP files other decoders read as below.

QByteArray Le(std::uint32_t value, int bytes) {
  QByteArray out;
  for (int i = 0; i < bytes; ++i) out.append(char(value >> (8 * i)));
  return out;
}

QByteArray BmpFile(const QByteArray& header, const QByteArray& palette, const QByteArray& pixels) {
  const std::uint32_t offBits = 14 + std::uint32_t(header.size() + palette.size());
  return "BM" + Le(offBits + std::uint32_t(pixels.size()), 4) + Le(0, 4) + Le(offBits, 4) + header +
         palette + pixels;
}

const std::vector<QRgb> kPalette = {kRed, kGreen, kBlue};

// An OS/2 1.x BMP (a 12-byte core header, colours of three bytes) of 8 bits whose palette holds
// only the three colours it uses, not 256.
QByteArray Os2ShortPalette() {
  const QByteArray header = Le(12, 4) + Le(5, 2) + Le(2, 2) + Le(1, 2) + Le(8, 2);
  QByteArray palette;
  for (const QRgb c : kPalette) palette += Le(qBlue(c), 1) + Le(qGreen(c), 1) + Le(qRed(c), 1);
  // Bottom row first, each padded to four bytes.
  const QByteArray pixels =
      QByteArray::fromHex("0201000102000000") + QByteArray::fromHex("0001020100000000");
  return BmpFile(header, palette, pixels);
}

QImage Os2ShortPaletteShown() {
  const int rows[2][5] = {{0, 1, 2, 1, 0}, {2, 1, 0, 1, 2}};
  QImage image(5, 2, QImage::Format_ARGB32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) image.setPixel(x, y, kPalette[std::size_t(rows[y][x])]);
  return image;
}

// An RLE8 BMP 4 wide whose runs reach past their rows: what passes the row's end is dropped,
// the row ends at its end-of-line code.
QByteArray Rle8Overflowing() {
  const QByteArray header = Le(40, 4) + Le(4, 4) + Le(3, 4) + Le(1, 2) + Le(8, 2) + Le(1, 4) +
                            Le(24, 4) + Le(2835, 4) + Le(2835, 4) + Le(3, 4) + Le(0, 4);
  QByteArray palette;
  for (const QRgb c : kPalette)
    palette += Le(qBlue(c), 1) + Le(qGreen(c), 1) + Le(qRed(c), 1) + '\0';
  // Bottom row: a run of 6 blue. Middle: 1 red, then a run of 5 green. Top: an absolute run of
  // 6 (red green blue red green blue).
  const QByteArray pixels = QByteArray::fromHex("06020000") + QByteArray::fromHex("010005010000") +
                            QByteArray::fromHex("0006000102000102") +
                            QByteArray::fromHex("00000001");
  return BmpFile(header, palette, pixels);
}

QImage Rle8OverflowingShown() {
  const int rows[3][4] = {{0, 1, 2, 0}, {0, 1, 1, 1}, {2, 2, 2, 2}};
  QImage image(4, 3, QImage::Format_ARGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) image.setPixel(x, y, kPalette[std::size_t(rows[y][x])]);
  return image;
}

// ---------------------------------------------------------------------------------------------

struct OddCase {
  const char* name;
  const char* suffix;
  QByteArray (*make)();
  std::vector<QImage> (*shown)();
};

void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

const OddCase kOddCases[] = {
    {"apng_fctl_before_actl", "png",
     [] {
       std::vector<PngChunk> chunks = ChunksOf(WriteApng(TwoFrames(false)));
       const qsizetype control = IndexOf(chunks, "acTL");
       const PngChunk moved = chunks[std::size_t(control)];
       chunks.erase(chunks.begin() + control);
       chunks.insert(chunks.begin() + IndexOf(chunks, "fcTL") + 1, moved);
       return PngOf(chunks);
     },
     [] { return kPlayed; }},
    {"apng_two_actl_shows_its_image", "png",
     [] {
       std::vector<PngChunk> chunks = ChunksOf(WriteApng(TwoFrames(true)));
       const qsizetype control = IndexOf(chunks, "acTL");
       chunks.insert(chunks.begin() + control, chunks[std::size_t(control)]);
       return PngOf(chunks);
     },
     [] { return std::vector<QImage>{Filled(3, 2, kGrey)}; }},
    {"apng_declaring_0_frames_shows_its_image", "png", [] { return WriteApng(TwoFrames(true, 0)); },
     [] { return std::vector<QImage>{Filled(3, 2, kGrey)}; }},
    {"apng_declaring_more_frames_than_it_holds_shows_its_image", "png",
     [] { return WriteApng(TwoFrames(true, 3)); },
     [] { return std::vector<QImage>{Filled(3, 2, kGrey)}; }},
    {"apng_declaring_fewer_frames_than_it_holds_shows_its_image", "png",
     [] { return WriteApng(TwoFrames(false, 1)); },
     [] { return std::vector<QImage>{Filled(3, 2, kRed)}; }},
    {"apng_frame_of_no_width_shows_its_image", "png",
     [] {
       std::vector<PngChunk> chunks = ChunksOf(WriteApng(TwoFrames(true)));
       QByteArray& control = chunks[std::size_t(IndexOf(chunks, "fcTL", 1))].data;
       control.replace(4, 4, QByteArray(4, '\0'));
       return PngOf(chunks);
     },
     [] { return std::vector<QImage>{Filled(3, 2, kGrey)}; }},
    {"apng_declaring_its_frames", "png", [] { return WriteApng(TwoFrames(true, 2)); },
     [] { return kPlayed; }},
    {"gif_lzw_table_full_without_clear_code", "gif",
     [] { return FullTableGif(90, 70, kPalette, Checks); },
     [] {
       QImage image(90, 70, QImage::Format_ARGB32);
       for (int y = 0; y < 70; ++y)
         for (int x = 0; x < 90; ++x) image.setPixel(x, y, kPalette[std::size_t(Checks(x, y))]);
       return std::vector<QImage>{image};
     }},
    {"bmp_os2_short_palette", "bmp", Os2ShortPalette,
     [] { return std::vector<QImage>{Os2ShortPaletteShown()}; }},
    {"bmp_rle8_runs_past_their_rows", "bmp", Rle8Overflowing,
     [] { return std::vector<QImage>{Rle8OverflowingShown()}; }},
};

class OddPicture : public ::testing::TestWithParam<OddCase> {};

TEST_P(OddPicture, FramesAreWhatTheFormatsRulesGive) {
  TempFolder folder;
  const QString path = folder.File(QStringLiteral("%1.%2").arg(QLatin1String(GetParam().name),
                                                               QLatin1String(GetParam().suffix)));
  ASSERT_TRUE(WriteWholeFile(path, GetParam().make()));
  const std::vector<QImage> shown = GetParam().shown();
  BitmapPtr image;
  ASSERT_EQ(GdipCreateBitmapFromFile(path, image), Ok)
      << imaging::TakeFailureReason(GenericError).toStdString();
  ASSERT_EQ(imaging::FrameCountOf(image.get()), shown.size());
  GUID dimension{};
  ASSERT_EQ(GdipImageGetFrameDimensionsList(image.get(), &dimension, 1), Ok);
  for (std::uint32_t k = 0; k < shown.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(GdipImageSelectActiveFrame(image.get(), &dimension, k), Ok);
    EXPECT_EQ(GetActiveFrameDamage(image.get()), QString());
    EXPECT_EQ(Normalised(ToQImage(image.get())), Normalised(shown[k]));
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, OddPicture, ::testing::ValuesIn(kOddCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tessarin
