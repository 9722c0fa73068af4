/*
 * Builds a preview image from 16-bit frame words: a near-square grid of tiles with a number under
 * each. A frame source pushes blocks of words into a callback; the first block fixes the grid, so
 * the header must be filled in by then, and each block is then decoded, shrunk if need be, copied
 * to its tile and numbered. The callback returns nothing, so a failure inside it is kept aside and
 * becomes the error once the source has finished.
 */
#include "engine/device/ContactSheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/output/LogoFormat.h"
#include "engine/output/PngFile.h"
#include "engine/output/WordLayout.h"

namespace tessarin {

namespace {

constexpr int kMargin = 4;
constexpr int kGap = 4;
constexpr int kGlyphScale = 2;
constexpr int kGlyphWidth = 3;
constexpr int kGlyphHeight = 5;
// 14 pixels: ten for the digits and two clear above and below them.
constexpr int kLabelHeight = kGlyphHeight * kGlyphScale + 4;
// A sheet larger than this in either direction, or in all, has its tiles shrunk.
constexpr std::int64_t kMaxSide = 16384;
// 67,108,864 pixels, which is 256 MiB at RGB32's four bytes a pixel.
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
  // Adding kGlyphScale gives back the space after the last digit, so the ink itself is centred: 12
  // in a label 80 wide is 14 pixels of ink starting (80 - 16 + 2) / 2 = 33 in, with 33 left on the
  // right.
  int x =
      label.left() + (label.width() - static_cast<int>(digits.size()) * advance + kGlyphScale) / 2;
  const int top = label.top() + (label.height() - kGlyphHeight * kGlyphScale) / 2;
  for (const char digit : digits) {
    const std::uint16_t glyph = kDigits[digit - '0'];
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
      for (int gx = 0; gx < kGlyphWidth; ++gx) {
        // Bit 14 is the glyph's top left pixel and bit 0 its bottom right.
        if (((glyph >> ((kGlyphHeight - 1 - gy) * kGlyphWidth + (kGlyphWidth - 1 - gx))) & 1) == 0)
          continue;
        for (int sy = 0; sy < kGlyphScale; ++sy) {
          for (int sx = 0; sx < kGlyphScale; ++sx) {
            const QPoint p(x + gx * kGlyphScale + sx, top + gy * kGlyphScale + sy);
            // A number wider than a shrunken tile is cut at the label's edge; otherwise it would
            // run into the next label or off the sheet.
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
  // A block too short for the frame gives a plain tile instead of a read past its end; surplus
  // words are ignored.
  if (words.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    frame.fill(kMissingColour);
    return frame;
  }
  const std::uint16_t* word = words.data();
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const Rgb888 colour = Widened565(WordFromDevice(*word++, swapBytes, bgr));
      line[x] = qRgb(colour.r, colour.g, colour.b);
    }
  }
  return frame;
}

}  // namespace

ContactSheetLayout ContactSheetLayout::For(int frameCount, int frameWidth, int frameHeight) {
  ContactSheetLayout layout;
  const int count = std::max(frameCount, 1);
  // Ten frames give ceil(3.16) = 4 columns and (10 + 3) / 4 = 3 rows.
  layout.columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  layout.rows = (count + layout.columns - 1) / layout.columns;
  // A hundred frames of 1920 x 1080 make a sheet 19244 wide at full size, which is too much; at
  // shrink 2 it is 9644 x 5584 and passes. Tiles stop at one pixel a side, and that is accepted
  // whatever the sheet measures, so the loop ends.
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
  return QSize(2 * kMargin + columns * (tileWidth + kGap) - kGap,
               2 * kMargin + rows * (tileHeight + kLabelHeight + kGap) - kGap);
}

std::uint64_t ContactSheetSizeBound(int frameCount, int frameWidth, int frameHeight) {
  return PngSizeBound(ContactSheetLayout::For(frameCount, frameWidth, frameHeight).SheetSize());
}

QImage MakeContactSheet(const QString& logoPath, const std::vector<std::uint32_t>& numbers,
                        bool swapBytes, bool bgr, QString& error, const LogoStyle& style,
                        const LogoHeader& known) {
  // Without style.header the reader starts from a blank header, and `known` is ignored.
  return MakeContactSheet(
      [&](LogoHeader& header, const SheetFrame& onFrame, QString& why) {
        return ReadLogoFrames(logoPath, header, onFrame, why, style);
      },
      style.header ? known : LogoHeader{}, numbers, swapBytes, bgr, error);
}

QImage MakeContactSheet(const SheetFrames& frames, LogoHeader header,
                        const std::vector<std::uint32_t>& numbers, bool swapBytes, bool bgr,
                        QString& error) {
  ContactSheetLayout layout;
  QImage sheet;
  int count = 0;
  // Made once the header is known, before the first frame.
  const auto makeSheet = [&] {
    // The given numbers, if any, set the size of the grid in place of the header's count; tiles
    // that no block reaches stay background.
    count = numbers.empty() ? header.frameCount : static_cast<int>(numbers.size());
    layout = ContactSheetLayout::For(count, header.width, header.height);
    sheet = QImage(layout.SheetSize(), QImage::Format_RGB32);
    if (!sheet.isNull()) sheet.fill(kSheetColour);
    return !sheet.isNull();
  };
  int index = 0;
  QString problem;
  const bool read = frames(
      header,
      [&](const std::vector<std::uint16_t>& words) {
        // index stays 0 until a tile is finished, so the sheet is made on the first block. Once a
        // problem is set, later blocks stop here and the first reason is kept.
        if (!problem.isEmpty() || (index == 0 && !makeSheet())) {
          if (problem.isEmpty()) problem = QStringLiteral("out of memory for the sheet");
          return;
        }
        if (index >= count) {
          problem = QStringLiteral("holds more frame blocks than frames");
          return;
        }
        QImage tile = DecodedFrame(words, header.width, header.height, swapBytes, bgr);
        if (layout.shrink > 1) {
          // Smooth scaling may hand back another pixel format, and the copy below counts on four
          // bytes a pixel.
          tile = tile.scaled(layout.tileWidth, layout.tileHeight, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_RGB32);
        }
        if (tile.isNull()) {
          problem = QStringLiteral("out of memory for the sheet");
          return;
        }
        const QRect place = layout.Tile(index);
        // Copied row by row, as the lines of tile and sheet differ in length; the tile has exactly
        // the size of `place`, shrunk or not.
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
  // No block came: the sheet is still made, blank and unlabelled, with room for at least one tile.
  if (index == 0 && !makeSheet()) {
    error = QStringLiteral("out of memory for the sheet");
    return {};
  }
  return sheet;
}

}  // namespace tessarin
