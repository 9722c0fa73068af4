#pragma once
// The op stream that the player decodes in place (its layout is in player/tessarin_player.h):
// SKIP what the frame before already holds, LITERAL, RUN of one value, COPY from earlier in the
// frame. It needs no buffer beside the frame: every op reads only final words.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessarin {

// What a literal or a run holds: words, or palette indices at 1, 2, 4 or 8 bits.
struct OpsAlphabet {
  const std::vector<std::uint8_t>* indexOf = nullptr;  // word -> index; none: words
  unsigned bits = 0;
};

// `count` indices of `words` packed at `bits`, low bits first.
std::vector<std::uint8_t> PackIndices(const std::uint16_t* words, std::size_t count,
                                      const std::vector<std::uint8_t>& indexOf, unsigned bits);

// The frame's tag byte (`tag`, with the stands-alone bit when no SKIP was needed) and its ops.
// `before` is the frame before, or null for a frame that must stand alone.
std::vector<std::uint8_t> OpsFrame(const std::uint16_t* words, const std::uint16_t* before,
                                   std::size_t count, int width, const OpsAlphabet& alphabet,
                                   std::uint8_t tag);

}  // namespace tessarin
