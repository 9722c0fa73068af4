#pragma once
// What the device will show: the frames decoded back from the words of logo.c as written,
// tiled in a grid, each with its frame number beneath it.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

namespace tessarin {

struct LogoFrames {
  int width = 0;   // LOGO_W
  int height = 0;  // LOGO_H
  // The words of each frame block in order; a block the run left empty holds none.
  std::vector<std::vector<std::uint16_t>> frames;
};

// Reads a logo.c as the conversion writes it. False (with why) when it is not one.
bool ReadLogoFrames(const QString& logoPath, LogoFrames& logo, QString& error);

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

// The sheet: tile i shows frames[i]'s words taken back from the panel's order (swapBytes,
// bgr), widened to 8 bits a channel by repeating their top bits; labelled numbers[i].
QImage MakeContactSheet(const LogoFrames& logo, const std::vector<std::uint32_t>& numbers,
                        bool swapBytes, bool bgr);

}  // namespace tessarin
