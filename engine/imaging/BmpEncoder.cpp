/*
 * Builds a whole BMP file in one memory block. The sizes are worked out and checked first, then
 * the headers are written in file order, then the rows are filled in from the end of the block
 * towards the headers. The overload taking a QImage converts the picture to a layout matching the
 * file's and passes a row-copying callback to the other overload, which does the writing. Both
 * empty the result on entry and fill it only on success, so a failed call leaves no bytes behind.
 */
#include "engine/imaging/BmpEncoder.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "engine/imaging/BmpLayout.h"
#include "engine/imaging/ImagingPixels.h"

namespace tessarin::imaging {
namespace {

// 96 / 0.0254 is 3779.5, rounded up.
constexpr std::int32_t kPixelsPerMetre = 3780;  // 96 dpi
constexpr std::uint32_t kLcsSRgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kLcsGmImages = 4;

// Stores numbers low byte first whatever the host's byte order, moving forward as it goes. It does
// not know where the block ends, so the caller must have room for all it writes.
class Writer {
 public:
  explicit Writer(std::uint8_t* at) : m_at(at) {}
  void U16(std::uint16_t v) {
    m_at[0] = static_cast<std::uint8_t>(v);
    m_at[1] = static_cast<std::uint8_t>(v >> 8);
    m_at += 2;
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m_at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    m_at += 4;
  }
  void Skip(std::size_t n) { m_at += n; }  // the headers start zeroed

 private:
  std::uint8_t* m_at;
};

// The file's shape for a picture of width x height saved as `format`.
struct FileLayout {
  int bits = 32;
  std::size_t header = kBmpV5HeaderSize;
  std::uint32_t compression = kBmpBiBitfields;
  std::uint64_t width = 0, height = 0, rowBytes = 0, stride = 0, offBits = 0, imageSize = 0,
                fileSize = 0;
};

// Leaves `layout` untouched unless it returns Ok. For 5 x 3 pixels at 24 bits, rowBytes is 15,
// stride 16, offBits 54, imageSize 48 and fileSize 102.
Status LayOut(int imageWidth, int imageHeight, PixelFormat format, FileLayout& layout) {
  if (imageWidth <= 0 || imageHeight <= 0) return InvalidParameter;
  FileLayout l;
  l.bits = BmpBitsOf(format);
  l.header = BmpInfoHeaderSizeOf(l.bits);
  l.compression = l.bits == 24 ? kBmpBiRgb : kBmpBiBitfields;
  l.width = static_cast<std::uint64_t>(imageWidth);
  l.height = static_cast<std::uint64_t>(imageHeight);
  l.rowBytes = l.width * static_cast<unsigned>(l.bits) / 8;
  l.stride = BmpStride(l.width, static_cast<unsigned>(l.bits));
  l.offBits = BmpPixelOffsetOf(l.bits);
  // Every size a BMP header holds is 32 bits wide.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // The division comes first so that the product is formed only once it is known to fit; height is
  // above zero here.
  if (l.stride > kMax / l.height || l.stride * l.height > kMax - l.offBits) return ValueOverflow;
  l.imageSize = l.stride * l.height;
  l.fileSize = l.offBits + l.imageSize;
  layout = l;
  return Ok;
}

}  // namespace

// Calls `rows` once per picture row, top row first, with the place where that row belongs in the
// file. It must fill rowBytes bytes there, as the block is not cleared beforehand.
Status EncodeBmp(int imageWidth, int imageHeight, PixelFormat format, const BmpRowWriter& rows,
                 EncodedBmp& encoded) {
  encoded = {};
  if (!rows) return InvalidParameter;
  FileLayout l;
  if (const Status status = LayOut(imageWidth, imageHeight, format, l); status != Ok) return status;
  const int bits = l.bits;
  const std::size_t header = l.header;
  const std::uint32_t compression = l.compression;
  const std::uint64_t width = l.width, height = l.height, rowBytes = l.rowBytes, stride = l.stride,
                      offBits = l.offBits, imageSize = l.imageSize, fileSize = l.fileSize;

  // Not cleared: every byte is written below, the rows by the row writer, the headers and the
  // padding here.
  LargeBlock bytes(static_cast<std::size_t>(fileSize));
  if (!bytes) return OutOfMemory;
  std::memset(bytes.get(), 0, static_cast<std::size_t>(offBits));

  Writer out(bytes.get());
  // The low byte goes first, so 0x42 and then 0x4D reach the file.
  out.U16(0x4D42);  // "BM"
  out.U32(static_cast<std::uint32_t>(fileSize));
  out.U32(0);
  out.U32(static_cast<std::uint32_t>(offBits));

  // From here the writes must add up to the info header's size, plus the masks for 16 bits, or the
  // pixels would not start at offBits: 14 + 40 + 12 = 66 for 16 bits, 14 + 124 = 138 for 32.
  out.U32(static_cast<std::uint32_t>(header));
  out.U32(static_cast<std::uint32_t>(width));
  out.U32(static_cast<std::uint32_t>(height));  // positive: bottom-up
  out.U16(1);
  out.U16(static_cast<std::uint16_t>(bits));
  out.U32(compression);
  out.U32(static_cast<std::uint32_t>(imageSize));
  out.U32(static_cast<std::uint32_t>(kPixelsPerMetre));
  out.U32(static_cast<std::uint32_t>(kPixelsPerMetre));
  out.U32(0);  // colours used
  out.U32(0);  // colours important
  if (bits == 16) {
    out.U32(kBmpRed565Mask);
    out.U32(kBmpGreen565Mask);
    out.U32(kBmpBlue565Mask);
  } else if (bits == 32) {
    // Read as little-endian words, these masks put the bytes of a pixel in the order B, G, R, A.
    out.U32(0x00FF0000);
    out.U32(0x0000FF00);
    out.U32(0x000000FF);
    out.U32(0xFF000000);
    out.U32(kLcsSRgb);
    out.Skip(36 + 12);  // endpoints, gammas: unused for sRGB
    out.U32(kLcsGmImages);
    out.Skip(12);  // profile data, profile size, reserved
  }

  for (std::uint64_t y = 0; y < height; ++y) {
    // The top row is stored last: with 3 rows of stride 16 at offset 54, y = 0 goes to 86 and y =
    // 2 to 54.
    std::uint8_t* row = bytes.get() + offBits + (height - 1 - y) * stride;
    rows(static_cast<int>(y), row);
    // Runs after the row writer, so anything it left in the padding is cleared too.
    std::memset(row + rowBytes, 0, static_cast<std::size_t>(stride - rowBytes));
  }

  encoded.bytes = std::move(bytes);
  encoded.size = static_cast<std::size_t>(fileSize);
  return Ok;
}

Status EncodeBmp(const QImage& image, PixelFormat format, EncodedBmp& encoded) {
  encoded = {};
  if (image.isNull()) return InvalidParameter;
  const int bits = BmpBitsOf(format);
  QImage::Format layout = QImage::Format_ARGB32;  // B, G, R, A in a little-endian word
  if (bits == 16)
    layout = QImage::Format_RGB16;
  else if (bits == 24)
    layout = QImage::Format_BGR888;  // the byte order of a BMP row
  // Sizes that no BMP header can hold fail before any pixel is converted.
  FileLayout shape;
  if (const Status status = LayOut(image.width(), image.height(), format, shape); status != Ok)
    return status;
  const QImage pixels = ConvertTo(image, layout);
  if (pixels.isNull()) return OutOfMemory;
  const std::size_t width = static_cast<std::size_t>(image.width());
  const std::size_t rowBytes = width * static_cast<unsigned>(bits) / 8;
  // The callback may capture locals by reference because it is called only before this call
  // returns.
  return EncodeBmp(
      image.width(), image.height(), format,
      [&](int y, std::uint8_t* row) {
        const uchar* line = pixels.constScanLine(y);
        // 24-bit rows are plain bytes, the same on every host. 16- and 32-bit pixels are words in
        // host order, so a big-endian host must write them one by one: 0xF800 has to become 00 F8.
        if (bits == 24 || std::endian::native == std::endian::little) {
          std::memcpy(row, line, rowBytes);
        } else if (bits == 16) {
          const auto* words = reinterpret_cast<const std::uint16_t*>(line);
          Writer w(row);
          for (std::size_t x = 0; x < width; ++x) w.U16(words[x]);
        } else {
          const auto* words = reinterpret_cast<const std::uint32_t*>(line);
          Writer w(row);
          for (std::size_t x = 0; x < width; ++x) w.U32(words[x]);
        }
      },
      encoded);
}

}  // namespace tessarin::imaging
