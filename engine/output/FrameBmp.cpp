#include "engine/output/FrameBmp.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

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

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;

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

// "0xHHLL," for every word as eight bytes, the eighth overwritten by what follows; two
// uppercase hex digits per byte value, in the order they are stored.
constexpr std::array<std::uint16_t, 256> MakeHexPairs() {
  constexpr char digits[] = "0123456789ABCDEF";
  std::array<std::uint16_t, 256> pairs{};
  for (int i = 0; i < 256; ++i) {
    const auto first = static_cast<std::uint8_t>(digits[i >> 4]);
    const auto second = static_cast<std::uint8_t>(digits[i & 15]);
    pairs[static_cast<std::size_t>(i)] = std::endian::native == std::endian::little
                                             ? static_cast<std::uint16_t>(first | second << 8)
                                             : static_cast<std::uint16_t>(first << 8 | second);
  }
  return pairs;
}
constexpr auto kHexPairs = MakeHexPairs();

char* PutWord(char* p, std::uint16_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t text = 0x002C000000007830u |  // '0', 'x', four digits, ','
                               std::uint64_t{kHexPairs[word >> 8]} << 16 |
                               std::uint64_t{kHexPairs[word & 0xFF]} << 32;
    std::memcpy(p, &text, 8);
  } else {
    p[0] = '0';
    p[1] = 'x';
    std::memcpy(p + 2, &kHexPairs[word >> 8], 2);
    std::memcpy(p + 4, &kHexPairs[word & 0xFF], 2);
    p[6] = ',';
  }
  return p + 7;
}

// Formats words as "0x%.2X%.2X," with a line end after every 16th. Into the frame's whole
// block when one is given (its size is known before it is formatted, so it is made off the
// thread that writes the stream); else through a buffer of its own straight to the output
// stream. One formatted write per word would cost several times the writing itself.
class WordWriter {
 public:
  // Seven bytes a word, a line end every 16th.
  static std::uint64_t BlockSize(std::uint64_t words) { return words * 7 + words / 16; }

  // Into `block`, which it grows to the whole block; unusable when memory runs out.
  WordWriter(std::uint64_t words, std::vector<char>* block) : m_block(block) {
    // And the eighth byte of the last word.
    const std::uint64_t size = BlockSize(words) + 1;
    std::size_t capacity = size < kMaxCapacity ? static_cast<std::size_t>(size) : kMaxCapacity;
    if (m_block != nullptr) {
      if (size > std::numeric_limits<std::size_t>::max() / 2) return;
      try {
        m_block->resize(static_cast<std::size_t>(size));
      } catch (const std::bad_alloc&) {
        m_block->clear();
        return;
      }
      m_start = m_block->data();
      m_end = m_start;
      m_flushAt = m_start + m_block->size();  // never reached: the block holds every word
      return;
    }
    m_buffer.reset(new (std::nothrow) char[capacity]);
    if (!m_buffer && capacity > kMinCapacity) {
      capacity = kMinCapacity;
      m_buffer.reset(new (std::nothrow) char[capacity]);
    }
    m_start = m_buffer.get();
    m_end = m_start;
    // Room for one more full line and the eighth byte of its last word.
    m_flushAt = m_buffer ? m_start + capacity - kLine - 1 : nullptr;
  }
  ~WordWriter() {
    if (m_block != nullptr) {
      if (m_start != nullptr) m_block->resize(static_cast<std::size_t>(m_end - m_start));
    } else {
      Flush();
    }
  }
  WordWriter(const WordWriter&) = delete;
  WordWriter& operator=(const WordWriter&) = delete;

  bool Usable() const { return m_start != nullptr; }

  void PutRow(const std::uint8_t* row, int count) {
    char* p = m_end;
    int onLine = m_onLine;
    for (int x = 0; x < count; ++x, row += 2) {
      p = PutWord(p, static_cast<std::uint16_t>(row[0] | row[1] << 8));
      if (++onLine == 16) {
        *p++ = '\n';
        onLine = 0;
        if (p > m_flushAt) {
          m_end = p;
          Flush();
          p = m_end;
        }
      }
    }
    m_end = p;
    m_onLine = onLine;
  }

  void Flush() {
    if (!m_buffer) return;
    WriteOutput(m_start, static_cast<std::size_t>(m_end - m_start));
    m_end = m_start;
  }

 private:
  static constexpr std::size_t kLine = 16 * 7 + 1;
  static constexpr std::size_t kMinCapacity = std::size_t{1} << 16;
  static constexpr std::size_t kMaxCapacity = std::size_t{16} << 20;
  std::vector<char>* m_block = nullptr;
  std::unique_ptr<char[]> m_buffer;
  char* m_start = nullptr;
  char* m_end = nullptr;
  const char* m_flushAt = nullptr;
  int m_onLine = 0;  // words on the current line of this frame block, never above 16
};

COLORREF EchoOf565(std::uint16_t word) {
  // Each channel widened to 0-255 by repeating its top bits, so full intensity stays full.
  const unsigned r = word >> 11;
  const unsigned g = (word >> 5) & 0x3F;
  const unsigned b = word & 0x1F;
  return RGB(static_cast<std::uint8_t>(r << 3 | r >> 2), static_cast<std::uint8_t>(g << 2 | g >> 4),
             static_cast<std::uint8_t>(b << 3 | b >> 2));
}

void Draw565(const FrameBmpPixels& frame, HDC dc) {
  for (int r = 0; r < frame.rows; ++r) {
    const std::uint8_t* row = frame.StoredRow(r);
    SetPixelRow(dc, 0, frame.PictureRow(r), frame.width,
                [row](int x) { return EchoOf565(Le16(row + 2 * std::size_t(x))); });
  }
}

void Emit565(const FrameBmpPixels& frame, const WordLayout& layout, std::vector<char>* block) {
  WordWriter writer(std::uint64_t(frame.width) * std::uint64_t(frame.rows), block);
  if (!writer.Usable()) return;
  std::vector<std::uint8_t> deviceRow;  // a row's words in the panel's order, when it differs
  // Picture order, top row first; a stored row's padding word is never read.
  for (int y = 0; y < frame.rows; ++y) {
    const std::uint8_t* row = frame.StoredRow(frame.PictureRow(y));
    if (layout.ChangesWords()) row = DeviceRow(row, frame.width, layout, deviceRow);
    writer.PutRow(row, frame.width);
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
  std::uint8_t info[kInfoHeaderSize];
  if (std::fread(info, 1, sizeof info, file) != sizeof info) return;

  const std::uint32_t offBits = Le32(fileHeader + 10);
  const auto width = static_cast<std::int32_t>(Le32(info + 4));
  const auto height = static_cast<std::int32_t>(Le32(info + 8));
  const std::uint16_t planes = Le16(info + 12);
  const std::uint16_t bitCount = Le16(info + 14);
  const std::uint32_t compression = Le32(info + 16);

  if (bitCount != 16 && bitCount != 24 && bitCount != 32) return;
  if (planes != 1 || width <= 0 || height == 0) return;
  if (bitCount == 16 && compression != 3) return;

  const bool bottomUp = height > 0;
  const std::int64_t rows = bottomUp ? std::int64_t{height} : -std::int64_t{height};

  if (std::fseek(file, 0, SEEK_END) != 0) return;
  const long end = std::ftell(file);
  if (end < 0 || static_cast<std::uint64_t>(end) < offBits) return;
  const std::uint64_t available = static_cast<std::uint64_t>(end) - offBits;

  const auto depth =
      static_cast<std::uint64_t>(NormalisedDepth(static_cast<std::uint16_t>(bitCount * planes)));
  const std::uint64_t stride =
      ((depth * static_cast<std::uint64_t>(width) + 31) & ~std::uint64_t{31}) / 8;
  if (static_cast<std::uint64_t>(rows) > available / stride) return;
  if (rows > std::numeric_limits<int>::max()) return;
  const std::uint64_t size = stride * static_cast<std::uint64_t>(rows);

  if (bitCount == 16) {
    // The red mask is the first of the three masks directly before the pixels.
    std::uint8_t mask[4];
    if (offBits < 12 || std::fseek(file, static_cast<long>(offBits - 12), SEEK_SET) != 0 ||
        std::fread(mask, 1, sizeof mask, file) != sizeof mask || Le32(mask) != 0xF800) {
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

FrameBmpReadBack ReadFrameBmp(const char* path, const WordLayout& layout, bool forEcho) {
  FrameBmpReadBack readBack;
  if (path == nullptr) return readBack;
  const FilePtr file(std::fopen(path, "rb"));
  if (!file) return readBack;
  std::uint8_t fileHeader[kFileHeaderSize];
  if (std::fread(fileHeader, 1, sizeof fileHeader, file.get()) != sizeof fileHeader ||
      fileHeader[0] != 'B' || fileHeader[1] != 'M') {
    return readBack;
  }
  readBack.begunWithBM = true;
  ReadPixels(file.get(), fileHeader, readBack.frame);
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
    else if (frame.pixels)
      Emit565(frame, dialog.GetWordLayout(), nullptr);
  }
  return true;
}

bool EmitFrameBmp(const char* path, EchoHost& dialog) {
  return PutFrameBmp(ReadFrameBmp(path, dialog.GetWordLayout(), true), dialog);
}

}  // namespace tessarin
