/* The boot logo: the words tessarin-convert wrote to boot/logo.c, with each frame's delay.
 * Both animations' files use the same names: each is included in a file of its own, its
 * arrays renamed there. */
#include "animation.h"

#define __devinitconst const
#define orb_animation_mask boot_words
#define orb_animation_delay_ms boot_delay_ms
#include "boot/logo.c"
#include "boot/logo_timing.h"

static int boot_decode(unsigned frame, uint16_t *pixels)
{
    return copy_frame(boot_words, LOGO_W * LOGO_H, FRAME_COUT, frame, pixels);
}

const struct animation boot_animation = {
    "boot", LOGO_W, LOGO_H, FRAME_COUT, boot_delay_ms, boot_decode,
};
