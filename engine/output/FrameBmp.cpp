#include "engine/output/FrameBmp.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "engine/imaging/BmpLayout.h"
#include "engine/output/LogoFormat.h"
#include "engine/output/OutputStream.h"
#include "platform/DeviceContext.h"

// Headers are trusted for nothing. What a header that no encoder of ours writes gets:
//
//   header                                             handling
//   -------------------------------------------------  -------------------------------------
//   info header cut short (file of 14 to 53 bytes)     nothing drawn or written
//   biPlanes other than 1                              nothing drawn or written: the rows
//                                                      of each branch assume one plane, so
//                                                      the stride from planes x bits would
//                                                      size the buffer wrongly
//   biWidth 0 or negative, or no rows                  nothing drawn or written
//   biHeight -2^31                                     rows counted in 64 bits (2^31), more
//                                                      than a coordinate holds: nothing drawn
//                                                      or written
//   stride or pixel data size beyond 32 bits           sizes are worked out in 64 bits and
//                                                      held to the size check below
//   bfOffBits past the end of the file                 nothing drawn or written
//   pixel data larger than the file holds after        nothing drawn or written, and nothing
//   bfOffBits (a file cut short)                       allocated for it
//   16-bit file too short for its red mask, or with    nothing drawn or written (the mask
//   bfOffBits below 12                                 cannot be read)
//   bit depth other than 16, 24, 32                    nothing drawn or written, no pixels read
//   pixel data that does not fit in memory             nothing drawn or written
//
// All of these still return true: the file did begin with "BM".

namespace tessarin {

namespace {

using imaging::kBmpFileHeaderSize;
using imaging::kBmpInfoHeaderSize;

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

class HeldDC {
 public:
  HeldDC(HWND window, HDC dc) : m_window(window), m_dc(dc) {}
  ~HeldDC() {
    if (m_dc != nullptr) ReleaseDC(m_window, m_dc);
  }
  HeldDC(const HeldDC&) = delete;
  HeldDC& operator=(const HeldDC&) = delete;
  HDC get() const { return m_dc; }

 private:
  HWND m_window;
  HDC m_dc;
};

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

int NormalisedDepth(std::uint16_t product) {
  if (product == 1) return 1;
  if (product <= 4) return 4;
  if (product <= 8) return 8;
  if (product <= 16) return 16;
  if (product <= 24) return 24;
  return 32;
}

COLORREF EchoOf565(std::uint16_t word) {
  const Rgb888 colour = Widened565(word);
  return RGB(colour.r, colour.g, colour.b);
}

void Draw565(const FrameBmpPixels& frame, HDC dc) {
  for (int r = 0; r < frame.rows; ++r) {
    const std::uint8_t* row = frame.StoredRow(r);
    SetPixelRow(dc, 0, frame.PictureRow(r), frame.width,
                [row](int x) { return EchoOf565(Le16(row + 2 * std::size_t(x))); });
  }
}

void PutWords(const FrameBmpPixels& frame, const WordLayout& layout, LogoWordWriter& writer) {
  if (!writer.Usable()) return;
  std::vector<std::uint8_t> deviceRow;  // a row's words in the panel's order, when it differs
  // Picture order, top row first; a stored row's padding word is never read.
  for (int y = 0; y < frame.rows; ++y) {
    const std::uint8_t* row = frame.StoredRow(frame.PictureRow(y));
    if (layout.ChangesWords()) row = DeviceRow(row, frame.width, layout, deviceRow);
    writer.PutRow(row, frame.width);
  }
}

// Into `block` when one is given, else straight to the output stream.
void Emit565(const FrameBmpPixels& frame, const WordLayout& layout, std::vector<char>* block) {
  const std::uint64_t words = std::uint64_t(frame.width) * std::uint64_t(frame.rows);
  if (block != nullptr) {
    LogoWordWriter writer(words, *block);
    PutWords(frame, layout, writer);
  } else {
    LogoWordWriter writer(words, &WriteOutput);
    PutWords(frame, layout, writer);
  }
}

void DrawTrueColour(const FrameBmpPixels& frame, int bytesPerPixel, HDC dc) {
  for (int r = 0; r < frame.rows; ++r) {
    const std::uint8_t* row = frame.StoredRow(r);
    SetPixelRow(dc, 0, frame.PictureRow(r), frame.width, [row, bytesPerPixel](int x) {
      const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
      return RGB(p[2], p[1], p[0]);
    });
  }
}

// Everything after the "BM" check: the pixels, when there are any to draw or write.
void ReadPixels(std::FILE* file, const std::uint8_t* fileHeader, FrameBmpPixels& frame) {
  std::uint8_t info[kBmpInfoHeaderSize];
  if (std::fread(info, 1, sizeof info, file) != sizeof info) return;

  const std::uint32_t offBits = Le32(fileHeader + 10);
  const auto width = static_cast<std::int32_t>(Le32(info + 4));
  const auto height = static_cast<std::int32_t>(Le32(info + 8));
  const std::uint16_t planes = Le16(info + 12);
  const std::uint16_t bitCount = Le16(info + 14);
  const std::uint32_t compression = Le32(info + 16);

  if (bitCount != 16 && bitCount != 24 && bitCount != 32) return;
  if (planes != 1 || width <= 0 || height == 0) return;
  if (bitCount == 16 && compression != imaging::kBmpBiBitfields) return;

  const bool bottomUp = height > 0;
  const std::int64_t rows = bottomUp ? std::int64_t{height} : -std::int64_t{height};

  if (std::fseek(file, 0, SEEK_END) != 0) return;
  const long end = std::ftell(file);
  if (end < 0 || static_cast<std::uint64_t>(end) < offBits) return;
  const std::uint64_t available = static_cast<std::uint64_t>(end) - offBits;

  const auto depth =
      static_cast<std::uint64_t>(NormalisedDepth(static_cast<std::uint16_t>(bitCount * planes)));
  const std::uint64_t stride =
      imaging::BmpStride(static_cast<std::uint64_t>(width), static_cast<unsigned>(depth));
  if (static_cast<std::uint64_t>(rows) > available / stride) return;
  if (rows > std::numeric_limits<int>::max()) return;
  const std::uint64_t size = stride * static_cast<std::uint64_t>(rows);

  if (bitCount == 16) {
    // The red mask is the first of the three masks directly before the pixels.
    std::uint8_t mask[4];
    constexpr std::size_t kMasks = imaging::kBmp565MasksSize;
    if (offBits < kMasks || std::fseek(file, static_cast<long>(offBits - kMasks), SEEK_SET) != 0 ||
        std::fread(mask, 1, sizeof mask, file) != sizeof mask ||
        Le32(mask) != imaging::kBmpRed565Mask) {
      return;
    }
  }

  // Every byte is read from the file before use, so the buffer is not cleared first. A frame
  // the file really holds but memory does not is skipped like any unreadable one.
  std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow)
                                             std::uint8_t[static_cast<std::size_t>(size)]);
  if (!pixels || std::fseek(file, static_cast<long>(offBits), SEEK_SET) != 0 ||
      std::fread(pixels.get(), 1, static_cast<std::size_t>(size), file) != size) {
    return;
  }
  frame.pixels = std::move(pixels);
  frame.stride = static_cast<std::size_t>(stride);
  frame.width = width;
  frame.rows = static_cast<int>(rows);
  frame.bottomUp = bottomUp;
  frame.bitCount = bitCount;
}

}  // namespace

FrameBmpReadBack ReadFrameBmp(const char* path, const WordLayout& layout, bool forEcho,
                              bool forBlock) {
  FrameBmpReadBack readBack;
  if (path == nullptr) return readBack;
  const FilePtr file(std::fopen(path, "rb"));
  if (!file) return readBack;
  std::uint8_t fileHeader[kBmpFileHeaderSize];
  if (std::fread(fileHeader, 1, sizeof fileHeader, file.get()) != sizeof fileHeader ||
      fileHeader[0] != 'B' || fileHeader[1] != 'M') {
    return readBack;
  }
  readBack.begunWithBM = true;
  ReadPixels(file.get(), fileHeader, readBack.frame);
  if (!forBlock) return readBack;
  if (readBack.frame.bitCount == 16) {
    Emit565(readBack.frame, layout, &readBack.block);
    readBack.blockMade = !readBack.block.empty();
  }
  // Kept for the words only when their block could not be made beforehand.
  if (!forEcho && (readBack.frame.bitCount != 16 || readBack.blockMade))
    readBack.frame.pixels.reset();
  return readBack;
}

bool PutFrameBmp(const FrameBmpReadBack& readBack, EchoHost& dialog) {
  if (!readBack.begunWithBM) return false;
  const HWND window = dialog.GetEchoWindow();
  const HeldDC dc(window, GetDC(window));
  if (dc.get() == nullptr) return false;
  const FrameBmpPixels& frame = readBack.frame;
  switch (frame.pixels ? frame.bitCount : 0) {
    case 16:
      Draw565(frame, dc.get());
      break;
    case 24:
      DrawTrueColour(frame, 3, dc.get());
      break;
    case 32:
      DrawTrueColour(frame, 4, dc.get());
      break;
  }
  if (frame.bitCount == 16) {
    if (readBack.blockMade)
      WriteOutput(readBack.block.data(), readBack.block.size());
    else if (frame.pixels && OutputStream() != nullptr)
      Emit565(frame, dialog.GetWordLayout(), nullptr);
  }
  return true;
}

bool EmitFrameBmp(const char* path, EchoHost& dialog) {
  return PutFrameBmp(ReadFrameBmp(path, dialog.GetWordLayout(), true), dialog);
}

}  // namespace tessarin
