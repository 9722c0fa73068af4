/*
 * Converts a row word by word into the caller's buffer, leaving the source untouched.
 */
#include "engine/output/WordLayout.h"

#include <algorithm>
#include <cstddef>

namespace tessarin {

const std::uint8_t* DeviceRow(const std::uint8_t* row, int count, const WordLayout& layout,
                              std::vector<std::uint8_t>& deviceRow) {
  // A negative count gives an empty buffer.
  deviceRow.resize(2 * static_cast<std::size_t>(std::max(count, 0)));
  std::uint8_t* out = deviceRow.data();
  for (int x = 0; x < count; ++x, row += 2, out += 2) {
    // With both flags, bytes 00 F8 read as 0xF800, become 0x001F, then 0x1F00: stored 00 1F.
    const std::uint16_t word =
        DeviceWord(static_cast<std::uint16_t>(row[0] | row[1] << 8), layout.swapBytes, layout.bgr);
    out[0] = static_cast<std::uint8_t>(word);
    out[1] = static_cast<std::uint8_t>(word >> 8);
  }
  return deviceRow.data();
}

}  // namespace tessarin
