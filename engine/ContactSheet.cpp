/*
 * Parses the text of a written logo.c back into 16-bit words and paints them as one picture of
 * numbered tiles. ReadLogoFrames fills a LogoFrames, which MakeContactSheet turns into the sheet.
 * ContactSheetLayout::For fixes the grid and tile size first, and Tile, Label and SheetSize all
 * derive from those fields, so they agree on every position. Each frame is decoded at full size,
 * shrunk if the layout asks for it, copied into its tile and numbered.
 */
#include "engine/ContactSheet.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/FrameOptions.h"

namespace tessarin {

namespace {

constexpr int kMargin = 4;
constexpr int kGap = 4;
constexpr int kGlyphScale = 2;
constexpr int kGlyphWidth = 3;
constexpr int kGlyphHeight = 5;
// 5 * 2 + 4 = 14 pixels, which leaves two free rows above and below the digits.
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
  // The gap after the last digit is added back so that only visible pixels are centred: "12" in a
  // label 40 wide starts at (40 - 16 + 2) / 2 = 13 and covers 14 pixels, leaving 13 on either
  // side.
  int x =
      label.left() + (label.width() - static_cast<int>(digits.size()) * advance + kGlyphScale) / 2;
  const int top = label.top() + (label.height() - kGlyphHeight * kGlyphScale) / 2;
  for (const char digit : digits) {
    const std::uint16_t glyph = kDigits[digit - '0'];
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
      for (int gx = 0; gx < kGlyphWidth; ++gx) {
        // The top left pixel is bit 14 and the bottom right one bit 0.
        if (((glyph >> ((kGlyphHeight - 1 - gy) * kGlyphWidth + (kGlyphWidth - 1 - gx))) & 1) == 0)
          continue;
        for (int sy = 0; sy < kGlyphScale; ++sy) {
          for (int sx = 0; sx < kGlyphScale; ++sx) {
            const QPoint p(x + gx * kGlyphScale + sx, top + gy * kGlyphScale + sy);
            // A number wider than its label starts left of it; clipping keeps it off the
            // neighbouring labels and inside the sheet.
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
  // The loop below advances through the words unchecked, so a short frame must stop here. Surplus
  // words are ignored.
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
      // Repeating the top bits makes full intensity reach 255: red 31 gives 248 | 7 = 255, 16
      // gives 128 | 4 = 132, and 0 stays 0.
      line[x] = qRgb(static_cast<int>(r << 3 | r >> 2), static_cast<int>(g << 2 | g >> 4),
                     static_cast<int>(b << 3 | b >> 2));
    }
  }
  return frame;
}

}  // namespace

// On failure `logo` may hold part of the file, so use it only after true. The number of words per
// frame is not checked here; DecodedFrame deals with short frames.
bool ReadLogoFrames(const QString& logoPath, LogoFrames& logo, QString& error) {
  logo = {};
  QFile file(logoPath);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("%1: cannot be read (%2)").arg(logoPath, file.errorString());
    return false;
  }
  const QByteArray text = file.readAll();
  const auto incomplete = [&] {
    error = QStringLiteral("%1: not a complete logo.c").arg(logoPath);
    return false;
  };
  const qsizetype open = text.indexOf('{');
  if (open < 0) return incomplete();
  for (const QByteArray& line : text.left(open).split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // Exactly three fields are needed, so a define with anything after its value is skipped. A
    // value that is no number becomes 0 and is rejected below.
    if (fields.size() != 3 || fields[0] != "#define") continue;
    if (fields[1] == "LOGO_W") logo.width = fields[2].toInt();
    if (fields[1] == "LOGO_H") logo.height = fields[2].toInt();
  }
  if (logo.width <= 0 || logo.height <= 0) return incomplete();

  // A frame's last line runs on into the next separator when its words do not fill it.
  for (qsizetype i = open + 1; i < text.size();) {
    const char c = text[i];
    if (c == '/' && text.mid(i, 2) == "/*") {
      const qsizetype close = text.indexOf("*/", i + 2);
      if (close < 0) return incomplete();
      // The comment itself starts the frame, so two in a row leave an empty one and later frames
      // keep their positions.
      logo.frames.emplace_back();
      i = close + 2;
    } else if (c == '0' && text.mid(i, 2) == "0x") {
      qsizetype end = i + 2;
      while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
      bool ok = false;
      const uint value = text.mid(i + 2, end - i - 2).toUInt(&ok, 16);
      // `ok` is false for a bare "0x" and for more than 32 bits. A word before the first separator
      // has no frame to go to.
      if (!ok || value > 0xFFFF || logo.frames.empty()) {
        error = QStringLiteral("%1: '%2' is not a word of a frame")
                    .arg(logoPath, QString::fromLatin1(text.mid(i, end - i)));
        return false;
      }
      logo.frames.back().push_back(static_cast<std::uint16_t>(value));
      i = end;
    } else if (c == '}') {
      return true;
    } else {
      ++i;
    }
  }
  // The text ended before the closing brace, as in a file cut short.
  return incomplete();
}

ContactSheetLayout ContactSheetLayout::For(int frameCount, int frameWidth, int frameHeight) {
  ContactSheetLayout layout;
  // No frames count as one, which keeps `columns` from becoming 0 and being divided by. Five
  // frames give 3 columns and (5 + 2) / 3 = 2 rows.
  const int count = std::max(frameCount, 1);
  layout.columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  layout.rows = (count + layout.columns - 1) / layout.columns;
  // Takes the smallest factor that fits. For 100 frames of 1920x1080, factor 1 is 19244 wide, too
  // much; factor 2 gives 9644x5584, within all limits. Tiles of 1x1 are accepted whatever the
  // sheet's size, so the loop ends.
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
  // QRect::bottom() is the last row inside the tile, hence the + 1.
  return QRect(tile.left(), tile.bottom() + 1, tile.width(), kLabelHeight);
}

QSize ContactSheetLayout::SheetSize() const {
  // The last column has no gap after it: three tiles of 100 take 8 + 3 * 104 - 4 = 316.
  return QSize(2 * kMargin + columns * (tileWidth + kGap) - kGap,
               2 * kMargin + rows * (tileHeight + kLabelHeight + kGap) - kGap);
}

// Returns a null image if the sheet cannot be allocated. With no frames the sheet is a single cell
// of background.
QImage MakeContactSheet(const LogoFrames& logo, const std::vector<std::uint32_t>& numbers,
                        bool swapBytes, bool bgr) {
  const int count = static_cast<int>(logo.frames.size());
  const ContactSheetLayout layout = ContactSheetLayout::For(count, logo.width, logo.height);
  QImage sheet(layout.SheetSize(), QImage::Format_RGB32);
  if (sheet.isNull()) return sheet;
  sheet.fill(kSheetColour);
  for (int i = 0; i < count; ++i) {
    QImage tile = DecodedFrame(logo.frames[static_cast<std::size_t>(i)], logo.width, logo.height,
                               swapBytes, bgr);
    if (layout.shrink > 1) {
      // Smooth scaling may change the pixel format, while the copy below relies on four bytes per
      // pixel in the sheet's own format.
      tile = tile.scaled(layout.tileWidth, layout.tileHeight, Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation)
                 .convertToFormat(QImage::Format_RGB32);
    }
    const QRect place = layout.Tile(i);
    for (int y = 0; y < place.height(); ++y) {
      // Copied row by row because the sheet's rows are longer than the tile's.
      std::memcpy(
          sheet.scanLine(place.top() + y) + std::size_t{4} * static_cast<std::size_t>(place.left()),
          tile.constScanLine(y), std::size_t{4} * static_cast<std::size_t>(place.width()));
    }
    // Frames beyond the end of `numbers` are labelled with their 1-based position.
    DrawNumber(sheet, layout.Label(i),
               i < static_cast<int>(numbers.size()) ? numbers[static_cast<std::size_t>(i)]
                                                    : static_cast<std::uint32_t>(i + 1));
  }
  return sheet;
}

}  // namespace tessarin
