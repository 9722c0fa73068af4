#include "engine/device/ContactSheet.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/device/FrameOptions.h"

namespace tessarin {

namespace {

constexpr int kMargin = 4;
constexpr int kGap = 4;
constexpr int kGlyphScale = 2;
constexpr int kGlyphWidth = 3;
constexpr int kGlyphHeight = 5;
constexpr int kLabelHeight = kGlyphHeight * kGlyphScale + 4;
// A sheet larger than this in either direction, or in all, has its tiles shrunk.
constexpr std::int64_t kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = std::int64_t{64} << 20;

const QRgb kSheetColour = qRgb(0x30, 0x30, 0x30);
const QRgb kLabelColour = qRgb(0xE0, 0xE0, 0xE0);
const QRgb kMissingColour = qRgb(0x80, 0x00, 0x80);  // a frame without words

// Digits 0-9, three pixels wide and five high, one row per three bits.
constexpr std::uint16_t kDigits[10] = {
    0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111, 0b111'001'111'001'111,
    0b101'101'111'001'001, 0b111'100'111'001'111, 0b111'100'111'101'111, 0b111'001'001'001'001,
    0b111'101'111'101'111, 0b111'101'111'001'111,
};

void DrawNumber(QImage& sheet, const QRect& label, std::uint32_t number) {
  const QByteArray digits = QByteArray::number(number);
  const int advance = (kGlyphWidth + 1) * kGlyphScale;
  int x =
      label.left() + (label.width() - static_cast<int>(digits.size()) * advance + kGlyphScale) / 2;
  const int top = label.top() + (label.height() - kGlyphHeight * kGlyphScale) / 2;
  for (const char digit : digits) {
    const std::uint16_t glyph = kDigits[digit - '0'];
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
      for (int gx = 0; gx < kGlyphWidth; ++gx) {
        if (((glyph >> ((kGlyphHeight - 1 - gy) * kGlyphWidth + (kGlyphWidth - 1 - gx))) & 1) == 0)
          continue;
        for (int sy = 0; sy < kGlyphScale; ++sy) {
          for (int sx = 0; sx < kGlyphScale; ++sx) {
            const QPoint p(x + gx * kGlyphScale + sx, top + gy * kGlyphScale + sy);
            if (label.contains(p)) sheet.setPixel(p, kLabelColour);
          }
        }
      }
    }
    x += advance;
  }
}

QImage DecodedFrame(const std::vector<std::uint16_t>& words, int width, int height, bool swapBytes,
                    bool bgr) {
  QImage frame(width, height, QImage::Format_RGB32);
  if (frame.isNull()) return frame;
  if (words.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    frame.fill(kMissingColour);
    return frame;
  }
  const std::uint16_t* word = words.data();
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const std::uint16_t w = WordFromDevice(*word++, swapBytes, bgr);
      const unsigned r = w >> 11, g = (w >> 5) & 0x3F, b = w & 0x1F;
      line[x] = qRgb(static_cast<int>(r << 3 | r >> 2), static_cast<int>(g << 2 | g >> 4),
                     static_cast<int>(b << 3 | b >> 2));
    }
  }
  return frame;
}

}  // namespace

bool ReadLogoFrames(const QString& logoPath, LogoHeader& header,
                    const std::function<void(const std::vector<std::uint16_t>&)>& onFrame,
                    QString& error) {
  header = {};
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
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() != 3 || fields[0] != "#define") continue;
    if (fields[1] == "LOGO_W") header.width = fields[2].toInt();
    if (fields[1] == "LOGO_H") header.height = fields[2].toInt();
    if (fields[1] == "FRAME_COUT") header.frameCount = fields[2].toInt();
  }
  if (header.width <= 0 || header.height <= 0) return incomplete();

  // Every token lies within one line; a frame's last line runs on into the next separator when
  // its words do not fill it.
  std::vector<std::uint16_t> words;
  bool inFrame = false;
  const auto frameDone = [&] {
    if (inFrame) onFrame(words);
    words.clear();
  };
  while (!file.atEnd()) {
    const QByteArray line = file.readLine();
    for (qsizetype i = 0; i < line.size();) {
      const char c = line[i];
      if (c == '/' && line.mid(i, 2) == "/*") {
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
  return incomplete();
}

ContactSheetLayout ContactSheetLayout::For(int frameCount, int frameWidth, int frameHeight) {
  ContactSheetLayout layout;
  const int count = std::max(frameCount, 1);
  layout.columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  layout.rows = (count + layout.columns - 1) / layout.columns;
  for (int shrink = 1;; ++shrink) {
    layout.shrink = shrink;
    layout.tileWidth = std::max(1, frameWidth / shrink);
    layout.tileHeight = std::max(1, frameHeight / shrink);
    const QSize size = layout.SheetSize();
    if ((size.width() <= kMaxSide && size.height() <= kMaxSide &&
         std::int64_t{size.width()} * size.height() <= kMaxPixels) ||
        (layout.tileWidth == 1 && layout.tileHeight == 1))
      return layout;
  }
}

QRect ContactSheetLayout::Tile(int index) const {
  const int column = index % columns;
  const int row = index / columns;
  return QRect(kMargin + column * (tileWidth + kGap),
               kMargin + row * (tileHeight + kLabelHeight + kGap), tileWidth, tileHeight);
}

QRect ContactSheetLayout::Label(int index) const {
  const QRect tile = Tile(index);
  return QRect(tile.left(), tile.bottom() + 1, tile.width(), kLabelHeight);
}

QSize ContactSheetLayout::SheetSize() const {
  return QSize(2 * kMargin + columns * (tileWidth + kGap) - kGap,
               2 * kMargin + rows * (tileHeight + kLabelHeight + kGap) - kGap);
}

QImage MakeContactSheet(const QString& logoPath, const std::vector<std::uint32_t>& numbers,
                        bool swapBytes, bool bgr, QString& error) {
  LogoHeader header;
  ContactSheetLayout layout;
  QImage sheet;
  int count = 0;
  // Made once the header is known, before the first frame.
  const auto makeSheet = [&] {
    count = numbers.empty() ? header.frameCount : static_cast<int>(numbers.size());
    layout = ContactSheetLayout::For(count, header.width, header.height);
    sheet = QImage(layout.SheetSize(), QImage::Format_RGB32);
    if (!sheet.isNull()) sheet.fill(kSheetColour);
    return !sheet.isNull();
  };
  int index = 0;
  QString problem;
  const bool read = ReadLogoFrames(
      logoPath, header,
      [&](const std::vector<std::uint16_t>& words) {
        if (!problem.isEmpty() || (index == 0 && !makeSheet())) {
          if (problem.isEmpty()) problem = QStringLiteral("out of memory for the sheet");
          return;
        }
        if (index >= count) {
          problem = QStringLiteral("%1: holds more frame blocks than frames").arg(logoPath);
          return;
        }
        QImage tile = DecodedFrame(words, header.width, header.height, swapBytes, bgr);
        if (layout.shrink > 1) {
          tile = tile.scaled(layout.tileWidth, layout.tileHeight, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_RGB32);
        }
        if (tile.isNull()) {
          problem = QStringLiteral("out of memory for the sheet");
          return;
        }
        const QRect place = layout.Tile(index);
        for (int y = 0; y < place.height(); ++y) {
          std::memcpy(sheet.scanLine(place.top() + y) + std::size_t{4} * std::size_t(place.left()),
                      tile.constScanLine(y), std::size_t{4} * std::size_t(place.width()));
        }
        DrawNumber(sheet, layout.Label(index),
                   index < static_cast<int>(numbers.size())
                       ? numbers[std::size_t(index)]
                       : static_cast<std::uint32_t>(index + 1));
        ++index;
      },
      error);
  if (!read) return {};
  if (!problem.isEmpty()) {
    error = problem;
    return {};
  }
  if (index == 0 && !makeSheet()) {
    error = QStringLiteral("out of memory for the sheet");
    return {};
  }
  return sheet;
}

}  // namespace tessarin
