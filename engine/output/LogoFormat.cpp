/*
 * Turns frames of 16-bit words into the C text of logo.c, works out the size of that text
 * beforehand and parses it back. LogoWordWriter formats either into a caller's block, sized up
 * front and trimmed at the end, or through its own buffer that is emptied into a sink; both ways
 * share PutRow, and Usable must be checked before it because a failed allocation leaves no place
 * to write. The size functions follow the same layout arithmetic as the writer, so a change to one
 * needs the other. ReadLogoFrames walks the file line by line and hands over a frame when the next
 * separator or the closing brace shows that it has ended.
 */
#include "engine/output/LogoFormat.h"

#include <QFile>

#include <array>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "engine/imaging/BmpLayout.h"

namespace tessarin {

namespace {

// Saturates instead of wrapping: a size too large for 64 bits fits on no disk anyway.
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
  // Dividing first finds the overflow before the product is formed; the test for zero guards the
  // division.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}
std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// A negative int cast straight to 64 unsigned bits would become a huge size; here it counts as 0.
std::uint64_t NotNegative(int value) { return static_cast<std::uint64_t>(value > 0 ? value : 0); }

// "0xHHLL," for every word as eight bytes, the eighth overwritten by what follows; two
// uppercase hex digits per byte value, in the order they are stored.
constexpr std::array<std::uint16_t, 256> MakeHexPairs() {
  constexpr char digits[] = "0123456789ABCDEF";
  std::array<std::uint16_t, 256> pairs{};
  for (int i = 0; i < 256; ++i) {
    const auto first = static_cast<std::uint8_t>(digits[i >> 4]);
    const auto second = static_cast<std::uint8_t>(digits[i & 15]);
    // The first digit must land at the lower address when the pair is copied whole: 0xA5 is stored
    // as 0x3541 on a little-endian machine and as 0x4135 on a big-endian one.
    pairs[static_cast<std::size_t>(i)] = std::endian::native == std::endian::little
                                             ? static_cast<std::uint16_t>(first | second << 8)
                                             : static_cast<std::uint16_t>(first << 8 | second);
  }
  return pairs;
}
constexpr auto kHexPairs = MakeHexPairs();

// May write eight bytes where seven count, so a buffer needs a byte to spare after its last word;
// the returned pointer is where the next text overwrites that byte.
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

}  // namespace

std::string LogoHeaderText(int width, int height, int frameCount, const LogoStyle& style) {
  const std::string opening =
      style.Specifiers("uint16_t") + style.MaskName() + "[]" + style.Alignment() + " = {\n";
  if (style.header) return "#include \"" + std::string(kLogoHeaderFile) + "\"\n" + opening;
  return "#define " + style.WidthMacro() + '\t' + std::to_string(width) + "\n#define " +
         style.HeightMacro() + '\t' + std::to_string(height) + "\n#define " +
         style.FrameCountMacro() + "\t\t" + std::to_string(frameCount) + '\n' + opening;
}

// For example, 20 words take 140 + 1 = 141 bytes: the short last line gets no line end.
std::uint64_t LogoBlockSize(std::uint64_t words) { return Plus(Times(words, 7), words / 16); }

LogoWordWriter::LogoWordWriter(std::uint64_t words, std::vector<char>& block) : m_block(&block) {
  // And the eighth byte of the last word.
  const std::uint64_t size = Plus(LogoBlockSize(words), 1);
  // Keeps the cast below from truncating, and turns down sizes that resize would answer with
  // std::length_error, which the catch does not take. Returning here leaves m_start null, so
  // Usable is false.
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
}

LogoWordWriter::LogoWordWriter(std::uint64_t words, Sink sink) : m_sink(sink) {
  // And the eighth byte of the last word.
  const std::uint64_t size = Plus(LogoBlockSize(words), 1);
  std::size_t capacity = size < kMaxCapacity ? static_cast<std::size_t>(size) : kMaxCapacity;
  m_buffer.reset(new (std::nothrow) char[capacity]);
  // A failed large request is tried again at 64 KiB, which merely means more calls of the sink. If
  // that fails too, m_start stays null.
  if (!m_buffer && capacity > kMinCapacity) {
    capacity = kMinCapacity;
    m_buffer.reset(new (std::nothrow) char[capacity]);
  }
  m_start = m_buffer.get();
  m_end = m_start;
  // Room for one more full line and the eighth byte of its last word.
  m_flushAt = m_buffer ? m_start + capacity - kLine - 1 : nullptr;
}

LogoWordWriter::~LogoWordWriter() {
  // A block is cut back from its full size to what was written, dropping the spare byte. A sink
  // gets its last piece here, unless Flush was called after the last row.
  if (m_block != nullptr) {
    if (m_start != nullptr) m_block->resize(static_cast<std::size_t>(m_end - m_start));
  } else {
    Flush();
  }
}

// The place on the line carries over between rows: at a width of 20 the first row leaves 4 words
// on its second line, and 12 of the next row fill it. A block must not be given more words in all
// than its constructor was told, since it cannot be emptied midway.
void LogoWordWriter::PutRow(const std::uint8_t* row, int count) {
  char* p = m_end;
  int onLine = m_onLine;
  for (int x = 0; x < count; ++x, row += 2) {
    p = PutWord(p, static_cast<std::uint16_t>(row[0] | row[1] << 8));
    if (++onLine == 16) {
      *p++ = '\n';
      onLine = 0;
      // Looking at line ends is enough because m_flushAt leaves room for another whole line. m_end
      // is stored first since Flush reads it, and read again since Flush resets it.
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

void LogoWordWriter::Flush() {
  if (!m_buffer) return;
  if (m_sink != nullptr && m_end > m_start)
    m_sink(m_start, static_cast<std::size_t>(m_end - m_start));
  m_end = m_start;
}

std::uint64_t FrameFileSize(int width, int height, PixelFormat format) {
  const int bits = imaging::BmpBitsOf(format);
  const std::uint64_t stride = imaging::BmpStride(NotNegative(width), static_cast<unsigned>(bits));
  return Plus(imaging::BmpPixelOffsetOf(bits), Times(stride, NotNegative(height)));
}

std::uint64_t LogoFileSize(int width, int height, PixelFormat format, std::uint32_t frameCount,
                           const LogoStyle& style) {
  constexpr std::uint64_t kClosingLine = sizeof kLogoClosingLine - 1;
  // With no frames the closing line alone is counted, without the header.
  if (frameCount == 0) return kClosingLine;
  constexpr std::uint64_t kSeparatorLine = sizeof kLogoFrameSeparator - 1;
  const std::uint64_t header =
      LogoHeaderText(width, height, static_cast<int>(frameCount), style).size();
  const std::uint64_t block = format == PixelFormat16bppRGB565
                                  ? LogoBlockSize(Times(NotNegative(width), NotNegative(height)))
                                  : 0;
  // A 16 x 1 frame in RGB565 adds 112 bytes for the separator and 113 for its words, 225 in all; a
  // frame in another format adds the separator alone.
  return Plus(Plus(header, Times(frameCount, Plus(kSeparatorLine, block))), kClosingLine);
}

std::uint64_t RunFileSize(int width, int height, PixelFormat format, std::uint32_t frameCount,
                          const LogoStyle& style) {
  return Plus(Times(FrameFileSize(width, height, format), frameCount),
              LogoFileSize(width, height, format, frameCount, style));
}

bool ReadLogoFrames(const QString& logoPath, LogoHeader& header,
                    const std::function<void(const std::vector<std::uint16_t>&)>& onFrame,
                    QString& error, const LogoStyle& style) {
  QFile file(logoPath);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("%1: cannot be read (%2)").arg(logoPath, file.errorString());
    return false;
  }
  const auto incomplete = [&] {
    error = QStringLiteral("%1: not a complete logo.c").arg(logoPath);
    return false;
  };
  // The #define lines, up to the line that opens the array.
  for (;;) {
    if (file.atEnd()) return incomplete();
    const QByteArray line = file.readLine();
    if (line.contains('{')) break;
    // simplified() turns tabs and the line end into plain spacing, so a macro line splits into
    // three fields; lines of another shape are passed over.
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() != 3 || fields[0] != "#define") continue;
    if (fields[1] == style.WidthMacro().c_str()) header.width = fields[2].toInt();
    if (fields[1] == style.HeightMacro().c_str()) header.height = fields[2].toInt();
    if (fields[1] == style.FrameCountMacro().c_str()) header.frameCount = fields[2].toInt();
  }
  // toInt gives 0 for text that is not a number, so a garbled width or height ends here as well as
  // a missing one.
  if (header.width <= 0 || header.height <= 0) return incomplete();

  // Every token lies within one line; a frame's last line runs on into the next separator when
  // its words do not fill it.
  std::vector<std::uint16_t> words;
  bool inFrame = false;
  // At the first separator inFrame is still false, so nothing is handed over. The vector is
  // cleared right after the callback, which must therefore copy what it wants to keep.
  const auto frameDone = [&] {
    if (inFrame) onFrame(words);
    words.clear();
  };
  while (!file.atEnd()) {
    const QByteArray line = file.readLine();
    for (qsizetype i = 0; i < line.size();) {
      const char c = line[i];
      if (c == '/' && line.mid(i, 2) == "/*") {
        // The search starts past the opening pair, so that its asterisk cannot serve as part of
        // the closing one.
        const qsizetype close = line.indexOf("*/", i + 2);
        if (close < 0) return incomplete();
        frameDone();
        inFrame = true;
        i = close + 2;
      } else if (c == '0' && line.mid(i, 2) == "0x") {
        qsizetype end = i + 2;
        while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
        bool ok = false;
        const uint value = line.mid(i + 2, end - i - 2).toUInt(&ok, 16);
        // toUInt fails for a bare 0x and for a value beyond 32 bits; words ahead of the first
        // separator belong to no frame and are refused too.
        if (!ok || value > 0xFFFF || !inFrame) {
          error = QStringLiteral("%1: '%2' is not a word of a frame")
                      .arg(logoPath, QString::fromLatin1(line.mid(i, end - i)));
          return false;
        }
        words.push_back(static_cast<std::uint16_t>(value));
        i = end;
      } else if (c == '}') {
        frameDone();
        return true;
      } else {
        ++i;
      }
    }
  }
  // A file that ends before '}' fails here, after its earlier frames have already gone to onFrame;
  // the frame being read has not.
  return incomplete();
}

}  // namespace tessarin
