#pragma once
// How long each frame of a picture stays on screen and how often the animation plays, as the
// picture's decoders know it, and the C header that carries them beside logo.c.

#include <QString>

#include <cstdint>
#include <vector>

#include "engine/decode/DecoderCache.h"
#include "engine/decode/FrameSource.h"
#include "engine/decode/Picture.h"
#include "engine/output/LogoStyle.h"

namespace tessarin {

// LOGO_LOOP_COUNT of an animation that plays for ever.
inline constexpr std::uint32_t kLoopForever = 0;

// One file's timing: `frameCount` delays in milliseconds as the file gives them, 0 where it
// gives none (stills). loopCount: the loop count the file states (a GIF's loop extension, an
// APNG's plays, a WebP's loop count), kLoopForever for ever, 1 when it states none.
void FileTiming(const imaging::PictureInfo& info, std::uint32_t frameCount,
                std::vector<std::uint32_t>& delaysMs, std::uint32_t& loopCount);

// The picture's timing, one delay per frame (a sequence's files one after another, playing as
// the first says), from the decoders `cache` keeps, or the sequence's own. Best after the
// conversion: some formats tell a frame's delay only once it was decoded. False when the file
// cannot be decoded.
bool FrameTiming(const imaging::Picture& picture, imaging::DecoderCache& cache,
                 std::vector<std::uint32_t>& delaysMs, std::uint32_t& loopCount);

// Writes the timing header: LOGO_LOOP_COUNT and orb_animation_delay_ms[FRAME_COUT] (as `style`
// names, qualifies and aligns them), in the style of logo.c, compiling with it in either order
// or on its own, into `path` as it stands. With style.header the loop count is logo.h's and the
// file holds the delays' definition alone, including logo.h. False when the file could not be
// written whole; `error` then says why.
bool WriteTimingHeader(const QString& path, const std::vector<std::uint32_t>& delaysMs,
                       std::uint32_t loopCount, QString& error, const LogoStyle& style = {});
// The most bytes that header takes for `frameCount` frames.
std::uint64_t TimingHeaderSizeBound(std::uint32_t frameCount, const LogoStyle& style = {});

}  // namespace tessarin
