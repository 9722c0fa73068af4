#pragma once
// Pictures for the imaging tests, made in code: files Qt writes itself, and GIFs from our writer.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <vector>

#include "engine/imaging/Imaging.h"
#include "tools/GifFrames.h"

namespace tessarin::testing {

// A fresh temporary folder per test.
class TempFolder {
 public:
  QString File(const QString& name) const { return m_dir.filePath(name); }

 private:
  QTemporaryDir m_dir;
};

// The colour of frame i of an animation whose frames each fill the screen with one colour.
QRgb FrameColour(int i);

// `frames` frames of w x h, frame i all FrameColour(i).
GifPicture SolidFrames(int frames, int w, int h);

// `frames` frames of w x h in 200 colours scattered so that they compress badly: files of many
// read chunks.
GifPicture NoisyFrames(int frames, int w, int h);

// Frames that exercise keep, restore-to-background and restore-to-previous disposal with
// transparent pixels, on a 4 x 3 screen.
GifPicture MixedDisposal();

// The frames of `gif` as browsers show them, by the GIF89a rules written out plainly: the
// screen starts transparent; each frame is drawn over what the one before it left after its
// disposal (0 and 1 keep it, 2 clears its rectangle to transparent, 3 puts back what it
// covered); transparent pixels, the transparent index and indices past the colour table draw
// nothing; what falls outside the screen is cut off. ARGB32, transparent pixels all 0.
std::vector<QImage> ComposeGif(const GifPicture& gif);

// The RGB565 words of a frame as the run writes them, row by row: transparent is black.
std::vector<quint16> Words565(const QImage& frame);

// A frame as ARGB32 with every transparent pixel 0, whatever colour it kept.
QImage Normalised(const QImage& frame);

// Every frame of the file as Qt's reader gives them, in order.
// A frame as ARGB32 with every pixel Qt cleared transparent, whatever its format.
QImage VisibleFrame(const QImage& frame);
std::vector<QImage> ReadAllFrames(const QString& path);

// A bitmap holding `image` exactly, as decoded from a PNG file written in `folder`.
BitmapPtr BitmapOf(const QImage& image, const TempFolder& folder);

// The pixel at (x, y) as ARGB, whatever the image's format.
QRgb PixelAt(const QImage& image, int x, int y);

// The 16-bit word at (x, y) of an RGB16 image.
quint16 WordAt(const QImage& image, int x, int y);

// A PNG file's chunks, taken apart and put together again.
struct PngChunk {
  QByteArray type;
  QByteArray data;
};
std::vector<PngChunk> ChunksOf(const QByteArray& png);
// One chunk as the file holds it: length, type, data and CRC (a wrong one unless soundCrc).
QByteArray ChunkBytes(const PngChunk& chunk, bool soundCrc = true);
// The signature and the chunks.
QByteArray PngOf(const std::vector<PngChunk>& chunks);

}  // namespace tessarin::testing
