/* The spinner shown while the system starts: spinner/logo.c, from a folder of PNG frames. */
#include "animation.h"

#define __devinitconst const
#define orb_animation_mask spinner_words
#include "spinner/logo.c"

static int spinner_decode(unsigned frame, uint16_t *pixels)
{
    return copy_frame(spinner_words, LOGO_W * LOGO_H, FRAME_COUT, frame, pixels);
}

const struct animation spinner_animation = {
    "spinner", LOGO_W, LOGO_H, FRAME_COUT, 0, spinner_decode,
};
