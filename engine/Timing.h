#pragma once
// How long each frame of a picture stays on screen and how often the animation plays, as the
// picture says, and the C header that carries them beside logo.c.

#include <QString>

#include <cstdint>
#include <vector>

#include "engine/Imaging.h"

namespace tessarin {

// LOGO_LOOP_COUNT of an animation that plays for ever.
inline constexpr std::uint32_t kLoopForever = 0;

// One delay per frame of `image` (a picture loaded from a file, or a sequence of them), in
// milliseconds as the file gives them: 0 where it gives none (stills). loopCount: the loop
// count the picture states (a GIF's loop extension, an APNG's plays, a WebP's loop count),
// kLoopForever for ever, 1 when it states none. False when the image did not come from a file.
bool FrameTiming(GpImage* image, std::vector<std::uint32_t>& delaysMs, std::uint32_t& loopCount);

// The frames of `image` in its own dimension (time for animations, page for stills); 0 when
// it cannot tell.
std::uint32_t FrameCountOf(GpImage* image);

// Writes the timing header: LOGO_LOOP_COUNT and orb_animation_delay_ms[FRAME_COUT], in the
// style of logo.c, compiling with it in either order or on its own. False when the file could
// not be written whole; `error` then says why.
bool WriteTimingHeader(const QString& path, const std::vector<std::uint32_t>& delaysMs,
                       std::uint32_t loopCount, QString& error);

}  // namespace tessarin
