#pragma once
// Reads a frame BMP file back: echoes its pixels onto the echo window and, for 16-bit 5-6-5
// files, appends its words to the output stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/output/WordLayout.h"
#include "platform/DeviceContext.h"

namespace tessarin {

// What frames are echoed onto and how their words are laid out: the side of the main dialog
// (or of the command line) a conversion works on.
class EchoHost {
 public:
  virtual ~EchoHost() = default;
  // The window the frames are echoed onto; null for none.
  virtual HWND GetEchoWindow() = 0;
  // How each word goes into logo.c; the default is the dialog's.
  virtual WordLayout GetWordLayout() const { return {}; }
};

// path: narrow, zero-terminated. True once the file has passed the "BM" check.
bool EmitFrameBmp(const char* path, EchoHost& dialog);

// The pixels of a frame BMP file as stored; none when there is nothing to draw or write.
struct FrameBmpPixels {
  std::unique_ptr<std::uint8_t[]> pixels;
  std::size_t stride = 0;
  int width = 0;
  int rows = 0;
  bool bottomUp = false;
  int bitCount = 0;  // 16, 24 or 32 once read; 0 for nothing to draw or write
  // Picture row of stored row r.
  int PictureRow(int r) const { return bottomUp ? rows - 1 - r : r; }
  const std::uint8_t* StoredRow(int r) const {
    return pixels.get() + static_cast<std::size_t>(r) * stride;
  }
};

// EmitFrameBmp in two halves: reading the file and formatting its words touch neither the
// window nor the stream, so any thread may do it; putting it on the window and the stream is
// the run's own thread's, in frame order.
struct FrameBmpReadBack {
  bool begunWithBM = false;
  FrameBmpPixels frame;     // kept for the echo when asked for
  std::vector<char> block;  // a 16-bit file's words, as they go to the stream
  bool blockMade = false;
};
// Without forBlock the words are not formatted and the pixels stay for whoever takes them.
FrameBmpReadBack ReadFrameBmp(const char* path, const WordLayout& layout, bool forEcho,
                              bool forBlock = true);
// Draws and writes what was read; EmitFrameBmp's result.
bool PutFrameBmp(const FrameBmpReadBack& readBack, EchoHost& dialog);

}  // namespace tessarin
