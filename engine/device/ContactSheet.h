#pragma once
// What the device will show: the frames decoded back from the words of logo.c as written,
// tiled in a grid, each with its frame number beneath it.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/output/LogoFormat.h"

namespace tessarin {

// Where each tile goes. Tiles keep the frame's size unless the sheet would grow past what a
// viewer opens comfortably; then every tile is shrunk by the same whole factor.
struct ContactSheetLayout {
  int columns = 1;
  int rows = 0;
  int tileWidth = 0;
  int tileHeight = 0;
  int shrink = 1;  // frame pixels per tile pixel, across and down

  static ContactSheetLayout For(int frameCount, int frameWidth, int frameHeight);
  QRect Tile(int index) const;
  QRect Label(int index) const;
  QSize SheetSize() const;
};

// The most bytes the sheet of `frameCount` frames takes as a PNG file.
std::uint64_t ContactSheetSizeBound(int frameCount, int frameWidth, int frameHeight);

// The sheet of the logo.c at logoPath: tile i shows its i-th frame block's words taken back
// from the panel's order (swapBytes, bgr), widened to 8 bits a channel by repeating their top
// bits, and is labelled numbers[i] (the frame's number; i + 1 where none is given). Its macros
// are those `style` names; `known` stands for them where logo.c includes logo.h instead. Null,
// with why, when the file cannot be read as a logo.c or the sheet cannot be made.
QImage MakeContactSheet(const QString& logoPath, const std::vector<std::uint32_t>& numbers,
                        bool swapBytes, bool bgr, QString& error, const LogoStyle& style = {},
                        const LogoHeader& known = {});

// The same of frames from elsewhere: `frames` fills in the header (when `header` does not
// hold it already) and gives each frame's words to its callback in order; false, with why,
// when it cannot.
using SheetFrame = std::function<void(const std::vector<std::uint16_t>&)>;
using SheetFrames = std::function<bool(LogoHeader&, const SheetFrame&, QString&)>;
QImage MakeContactSheet(const SheetFrames& frames, LogoHeader header,
                        const std::vector<std::uint32_t>& numbers, bool swapBytes, bool bgr,
                        QString& error);

}  // namespace tessarin
