#include "engine/run/PackedLogo.h"

#include "engine/output/FrameCodec.h"
#include "engine/output/LogoFormat.h"

namespace tessarin {

bool WritePackedLogo(std::FILE* file, const LogoStyle& style, int width, int height,
                     std::uint32_t frames, const std::vector<std::uint8_t>& blob) {
  std::string head = LogoHeaderText(width, height, static_cast<int>(frames), style);
  // Everything but the opening of the words' array that it ends with.
  head.erase(head.rfind(style.Specifiers("uint16_t")));
  bool written = std::fwrite(head.data(), 1, head.size(), file) == head.size();
  WriteBlobArray(blob, style.name, style.BlobQualifier(), style.AlignmentAttribute(),
                 [&](const char* text, std::size_t size) {
                   written = written && std::fwrite(text, 1, size, file) == size;
                 });
  return written;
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
