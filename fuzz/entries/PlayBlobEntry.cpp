#include <cstring>
#include <memory>
#include <vector>

#include "engine/output/FrameCodec.h"
#include "fuzz/entries/FuzzEntries.h"

namespace tessarin::fuzzing {

namespace {

constexpr std::uint16_t kGuard = 0xC3A5;
constexpr std::size_t kGuardWords = 16;
constexpr std::uint32_t kMostFrames = 64;
constexpr std::size_t kMostWords = std::size_t{1} << 20;

std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }

}  // namespace

std::string PlayBlobOnce(const std::uint8_t* data, std::size_t size) {
  // An exact copy, so that a read past the data's end is one past an allocation.
  const std::vector<std::uint8_t> blob(data, data + size);
  std::size_t words = 64;
  if (size >= 12) words = std::max<std::size_t>(1, Le16(data + 8) * Le16(data + 10));
  if (words > kMostWords) words = 64;
  std::vector<std::uint16_t> pixels(words + kGuardWords, kGuard);
  std::vector<std::uint16_t> again(words + kGuardWords, kGuard);
  for (std::uint32_t frame = 0; frame < kMostFrames; ++frame) {
    const int status = DecodeFrame(blob, frame, pixels.data(), words);
    if (status > 0 || status < -5) return "a status outside the player's errors";
    for (std::size_t i = words; i < pixels.size(); ++i)
      if (pixels[i] != kGuard) return "a write past the frame";
    if (status == -2) break;  // past the end
    if (status != 0 || !FrameStandsAlone(blob, frame)) continue;
    // A frame that stands alone owes nothing to what the buffer held.
    std::memset(again.data(), 0x5A, words * 2);
    if (DecodeFrame(blob, frame, again.data(), words) != 0 ||
        std::memcmp(again.data(), pixels.data(), words * 2) != 0)
      return "a frame that stands alone decoded differently over another buffer";
  }
  return {};
}

}  // namespace tessarin::fuzzing
