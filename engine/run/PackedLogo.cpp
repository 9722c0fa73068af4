#include "engine/run/PackedLogo.h"

#include <algorithm>

#include "engine/output/LogoFormat.h"

namespace tessarin {

namespace {

constexpr std::size_t kBytesPerLine = 16;
// Lines formatted at a time: a few hundred kilobytes of text.
constexpr std::size_t kLinesPerSlice = 4096;

bool Put(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

}  // namespace

bool WritePackedLogo(std::FILE* file, const LogoStyle& style, int width, int height,
                     std::uint32_t frames, const std::vector<std::uint8_t>& blob) {
  std::string head = LogoHeaderText(width, height, static_cast<int>(frames), style);
  // Everything but the opening of the words' array that it ends with.
  head.erase(head.rfind(style.Specifiers("uint16_t")));
  const std::string qualifier = style.BlobQualifier();
  const std::string size = std::to_string(blob.size());
  head += (qualifier.empty() ? std::string() : qualifier + ' ') + "const uint8_t " + style.name +
          "_data[" + size + ']' + style.Alignment() + " = {\n";
  if (!Put(file, head)) return false;

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string slice;
  slice.reserve(kLinesPerSlice * (kBytesPerLine * 5 + 1));
  for (std::size_t start = 0; start < blob.size();) {
    const std::size_t end = std::min(blob.size(), start + kLinesPerSlice * kBytesPerLine);
    slice.clear();
    for (std::size_t i = start; i < end; ++i) {
      const char text[] = {'0', 'x', kHex[blob[i] >> 4], kHex[blob[i] & 15], ','};
      slice.append(text, sizeof text);
      if (i % kBytesPerLine == kBytesPerLine - 1 || i + 1 == blob.size()) slice += '\n';
    }
    if (!Put(file, slice)) return false;
    start = end;
  }
  return Put(file, "};\nconst uint32_t " + style.name + "_data_size = " + size + ";\n");
}

std::uint32_t FramesWithin(const std::vector<std::uint8_t>& blob, std::uint64_t budget) {
  const auto u16 = [&blob](std::size_t at) -> std::uint64_t {
    return blob[at] | blob[at + 1] << 8;
  };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (blob.size() < 16) return 0;
  const std::uint64_t offsets = 16 + 2 * u16(6);
  const std::uint64_t frames = u32(12);
  if (offsets + 4 * (frames + 1) > blob.size()) return 0;
  std::uint32_t fit = 0;
  for (std::uint64_t k = 1; k <= frames; ++k) {
    const std::uint64_t bytes = offsets + 4 * (k + 1) + u32(offsets + 4 * k) - u32(offsets);
    if (bytes > budget) break;
    fit = static_cast<std::uint32_t>(k);
  }
  return fit;
}

std::uint64_t PackedSizeBound(std::uint64_t words, std::uint32_t frames, const LogoStyle& style,
                              bool asText) {
  // An LZ4 block may outgrow its input by 1/255; each frame has a header and an offset.
  const std::uint64_t packed = words * 2 + words * 2 / 255 + std::uint64_t{frames} * 40 + 4096;
  if (!asText) return packed;
  // Five characters a byte, a line end in every sixteen, and the lines around them.
  return packed * 5 + packed / 16 + 1024 + 4 * (style.name.size() + style.qualifier.size());
}

}  // namespace tessarin
