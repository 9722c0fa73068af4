#pragma once
// logo.c as a run writes it and the contact sheet reads it back:
//
//   #define LOGO_W\t<width>
//   #define LOGO_H\t<height>
//   #define FRAME_COUT\t\t<frame count>
//   uint16_t __devinitconst orb_animation_mask[] = {
//   then for every saved frame the separator line and, for 16-bit frame files, its words as
//   "0xHHLL," with a line end after every 16th of the frame (a frame's last line runs on into
//   what follows when its words do not fill it)
//   };
//
// The texts, the words' formatting, the exact sizes worked out before a run and the reader all
// live here, so that what is written, what is measured and what is read cannot drift apart.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/imaging/Imaging.h"
#include "engine/output/LogoStyle.h"

namespace tessarin {

inline constexpr char kLogoFrameSeparator[] =
    "/*************************************************************************************"
    "************************/\n";
inline constexpr char kLogoClosingLine[] = "};\n";
static_assert(sizeof kLogoFrameSeparator - 1 == 112,
              "109 asterisks between two slashes, then a line end");

// The four header lines: width, height, frame count, array opening; in `style`, which may name
// them otherwise, qualify and align the array, or include logo.h in place of the #define lines.
std::string LogoHeaderText(int width, int height, int frameCount, const LogoStyle& style = {});

// Bytes of a frame block of `words` words: seven a word, a line end after every 16th.
std::uint64_t LogoBlockSize(std::uint64_t words);

// Formats little-endian 5-6-5 words as a frame block. Into the frame's whole block when one is
// given (its size is known before it is formatted, so it is made off the thread that writes the
// stream); else through a buffer of its own to `sink`. One formatted write per word would cost
// several times the writing itself.
class LogoWordWriter {
 public:
  using Sink = void (*)(const char* text, std::size_t size);

  // Into `block`, which it grows to the whole block; unusable when memory runs out.
  LogoWordWriter(std::uint64_t words, std::vector<char>& block);
  // To `sink`, in large writes.
  LogoWordWriter(std::uint64_t words, Sink sink);
  ~LogoWordWriter();
  LogoWordWriter(const LogoWordWriter&) = delete;
  LogoWordWriter& operator=(const LogoWordWriter&) = delete;

  bool Usable() const { return m_start != nullptr; }

  // `count` words of `row`, two bytes each, low byte first.
  void PutRow(const std::uint8_t* row, int count);
  void Flush();

 private:
  static constexpr std::size_t kLine = 16 * 7 + 1;
  static constexpr std::size_t kMinCapacity = std::size_t{1} << 16;
  static constexpr std::size_t kMaxCapacity = std::size_t{16} << 20;
  std::vector<char>* m_block = nullptr;
  Sink m_sink = nullptr;
  std::unique_ptr<char[]> m_buffer;
  char* m_start = nullptr;
  char* m_end = nullptr;
  const char* m_flushAt = nullptr;
  int m_onLine = 0;  // words on the current line of this frame block, never above 16
};

// Exact sizes of what a run writes: one frame file of width x height in `format`, and logo.c
// with `frameCount` frames, every one saved.
std::uint64_t FrameFileSize(int width, int height, PixelFormat format);
std::uint64_t LogoFileSize(int width, int height, PixelFormat format, std::uint32_t frameCount,
                           const LogoStyle& style = {});
// All that such a run writes: its frame files and logo.c.
std::uint64_t RunFileSize(int width, int height, PixelFormat format, std::uint32_t frameCount,
                          const LogoStyle& style = {});

struct LogoHeader {
  int width = 0;       // LOGO_W
  int height = 0;      // LOGO_H
  int frameCount = 0;  // FRAME_COUT
};

// Reads a logo.c as the conversion writes it, one frame block at a time, so that no more than
// a frame's words are held: `onFrame` gets each block's words in order (none for a block the
// run left empty). Its macros are those `style` names; one that includes logo.h in their place
// keeps what `header` held on entry. False (with why) when the file is not such a logo.c.
bool ReadLogoFrames(const QString& logoPath, LogoHeader& header,
                    const std::function<void(const std::vector<std::uint16_t>&)>& onFrame,
                    QString& error, const LogoStyle& style = {});

}  // namespace tessarin
