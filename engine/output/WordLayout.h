#pragma once
// How each 5-6-5 word of logo.c is laid out for the panel: its byte order and colour order;
// and what colour a word shows.

#include <cstdint>
#include <vector>

namespace tessarin {

struct WordLayout {
  bool swapBytes = false;  // each word's two bytes exchanged
  bool bgr = false;        // blue in the high five bits

  bool ChangesWords() const { return swapBytes || bgr; }
};

// A 5-6-5 word as the panel wants it, and back.
constexpr std::uint16_t DeviceWord(std::uint16_t word, bool swapBytes, bool bgr) {
  if (bgr) {
    word = static_cast<std::uint16_t>((word & 0x07E0) | (word >> 11) | ((word & 0x1F) << 11));
  }
  if (swapBytes) word = static_cast<std::uint16_t>((word >> 8) | (word << 8));
  return word;
}
constexpr std::uint16_t WordFromDevice(std::uint16_t word, bool swapBytes, bool bgr) {
  // Both steps are their own inverses; undone in the opposite order.
  if (swapBytes) word = static_cast<std::uint16_t>((word >> 8) | (word << 8));
  return DeviceWord(word, false, bgr);
}

// A 5-6-5 word's channels widened to 8 bits each by repeating their top bits, so that full
// intensity stays full: what the echo and the contact sheet show of a word.
struct Rgb888 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};
constexpr Rgb888 Widened565(std::uint16_t word) {
  const unsigned r = word >> 11;
  const unsigned g = (word >> 5) & 0x3F;
  const unsigned b = word & 0x1F;
  return {static_cast<std::uint8_t>(r << 3 | r >> 2), static_cast<std::uint8_t>(g << 2 | g >> 4),
          static_cast<std::uint8_t>(b << 3 | b >> 2)};
}

// `count` little-endian words of a stored frame row in the panel's order, written into
// `deviceRow` (resized as needed) in the same little-endian layout; returns its data.
const std::uint8_t* DeviceRow(const std::uint8_t* row, int count, const WordLayout& layout,
                              std::vector<std::uint8_t>& deviceRow);

}  // namespace tessarin
