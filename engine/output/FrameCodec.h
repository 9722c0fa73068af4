#pragma once
// The frame codec: an animation's words (exactly as logo.c holds them) packed into one
// self-describing blob that firmware plays back in place, and the player that does it.
//
// The blob is what --raw writes and what a compressed logo.c holds as a byte array. Its layout,
// all fields little-endian, read byte by byte (so it may sit at any address):
//
//   0  'T' 'S' 'N' 'A'     magic
//   4  u8  version         1
//   5  u8  index bits      0: frames hold words; 1, 2, 4 or 8: frames hold palette indices
//   6  u16 palette size    0..256 words, following the header
//   8  u16 width, u16 height, u32 frame count
//   16 u16 palette[palette size]
//      u32 offset[frame count + 1], from the blob's start: frame i is offset[i] .. offset[i+1]
//
// Each frame opens with one byte: its encoding (low 7 bits) and, in bit 7, whether it stands
// alone (decodes without the frame before). The encodings:
//   1 LZ4 block of the frame's words as little-endian bytes
//   2 LZ4 block of the frame's palette indices, packed at the index bits, low bits first
//   3 an op stream over the frame's pixels: SKIP (as the frame before), LITERAL, RUN, COPY
//     (from earlier in this frame); a frame with no SKIP stands alone
// The player (engine/output/player/tessarin_player.h, C99) documents the op stream.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

// None: no blob; the caller writes today's uncompressed logo.c.
// Auto: each frame the smallest of every encoding (all lossless), a palette where at most 256
//   words occur in the whole animation.
// Lz4: LZ4 per frame, every frame stands alone (the smallest player: NO_OPS).
// Delta: the op stream against the frame before (palette indices where auto would use them).
enum class CompressMode { None, Auto, Lz4, Delta };

// "none", "auto", "lz4", "delta"; nullopt for any other name.
std::optional<CompressMode> CompressModeOf(std::string_view name);
const char* CompressModeName(CompressMode mode);
// Every mode's name in the order above, for --help.
const std::vector<std::string_view>& CompressModeNames();

struct CodecOptions {
  CompressMode mode = CompressMode::None;
  // A frame that stands alone at least every keyEvery frames (frames 0, N, 2N, ...);
  // 0: frame 0 only.
  unsigned keyEvery = 0;
};

struct EncodedAnimation {
  // The whole self-describing blob; empty for CompressMode::None.
  std::vector<std::uint8_t> blob;
  // What --max-bytes counts: the blob's size, all that goes into flash besides the player.
  std::uint64_t frameBytes = 0;
  // Frames per encoding and the palette, for the run's summary.
  std::uint32_t lz4Frames = 0;
  std::uint32_t paletteLz4Frames = 0;
  std::uint32_t opFrames = 0;
  std::uint32_t keyFrames = 0;
  unsigned paletteColours = 0;  // 0 when the frames hold words
  // e.g. "lz4 12, delta 36, palette of 16 colours"
  std::string Summary() const;
};

// Frame i's width * height words exactly as logo.c holds them (the value printed as 0xHHLL).
// Called from several threads at once; each pointer stays valid for the whole call of
// EncodeAnimation.
using FrameWords = std::function<const std::uint16_t*(std::uint32_t frame)>;

// Encodes every frame, `threads` at a time (0 or 1: on the calling thread). Width and height
// are 1..65535. Throws std::bad_alloc when memory runs out (on the calling thread, whichever
// thread ran short), std::length_error for a size the blob cannot describe.
EncodedAnimation EncodeAnimation(int width, int height, std::uint32_t frameCount,
                                 const FrameWords& frameWords, const CodecOptions& options,
                                 unsigned threads);

// Decodes frame i of `blob` into `pixels` through the player's own C code (the very code
// logo_player.h holds): 0, or the player's negative error. Frames other than those that stand
// alone need the frame before in `pixels`.
int DecodeFrame(const std::vector<std::uint8_t>& blob, std::uint32_t frame, std::uint16_t* pixels,
                std::size_t capacityWords);

// Whether frame i of `blob` decodes without the frame before it.
bool FrameStandsAlone(const std::vector<std::uint8_t>& blob, std::uint32_t frame);

// logo_player.h for an animation named `name` ("orb_animation" by default): the player and
// `int NAME_decode(unsigned frame, uint16_t *pixels)` over the data that BlobArrayText
// defines.
std::string PlayerHeaderText(std::string_view name);

// The blob as C text for logo.c:
//   <qualifier> const uint8_t NAME_data[<size>] <alignment> = {
//   0x54,0x53,... (16 bytes a line)
//   };
//   const uint32_t NAME_data_size = <size>;
// `qualifier` (e.g. "__devinitconst") and `alignment` (e.g. "__attribute__((aligned(4)))")
// may be empty.
std::string BlobArrayText(const std::vector<std::uint8_t>& blob, std::string_view name,
                          std::string_view qualifier, std::string_view alignment);
// The same text in parts of about 64 KiB to `sink`, for a blob too big to format whole; and its
// exact size, known before it is written (for the free-space check).
void WriteBlobArray(const std::vector<std::uint8_t>& blob, std::string_view name,
                    std::string_view qualifier, std::string_view alignment,
                    const std::function<void(const char* text, std::size_t size)>& sink);
std::uint64_t BlobArrayTextSize(std::uint64_t blobSize, std::string_view name,
                                std::string_view qualifier, std::string_view alignment);

}  // namespace tessarin
