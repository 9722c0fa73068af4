#pragma once
// logo.c of a run that compresses: the macros (or the include of logo.h), then the encoded
// frames as the bytes of NAME_data and their count NAME_data_size (the codec's text), written
// in parts: 105 MB of encoded frames are 530 MB of text.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/output/LogoStyle.h"

namespace tessarin {

// Writes that logo.c to `file`; false when a write fails.
bool WritePackedLogo(std::FILE* file, const LogoStyle& style, int width, int height,
                     std::uint32_t frames, const std::vector<std::uint8_t>& blob);

// How many of the first frames of `blob` (as EncodeAnimation lays it out, FrameCodec.h) fit in
// `budget` bytes as an animation of their own would take them: its header, palette and offsets,
// and their frames' bytes. About, as such an animation would be encoded afresh.
std::uint32_t FramesWithin(const std::vector<std::uint8_t>& blob, std::uint64_t budget);

// The most bytes that logo.c takes for `words` words in `frames` frames; also the most the
// encoded frames take, when `asText` is false.
std::uint64_t PackedSizeBound(std::uint64_t words, std::uint32_t frames, const LogoStyle& style,
                              bool asText);

}  // namespace tessarin
