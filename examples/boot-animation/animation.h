/* One boot animation as the display code sees it. */
#ifndef ANIMATION_H
#define ANIMATION_H

#include <stdint.h>

struct animation {
    const char *name;
    unsigned width, height, frames;
    const uint32_t *delay_ms; /* each frame's delay, or NULL */
    /* Writes frame `frame` as width * height RGB565 words, top row first; 0 when written. */
    int (*decode)(unsigned frame, uint16_t *pixels);
};

extern const struct animation boot_animation;
extern const struct animation spinner_animation;

/* Frame `frame` of an array of `count` frames of `words_per_frame` words each. */
static inline int copy_frame(const uint16_t *words, unsigned words_per_frame, unsigned count,
                             unsigned frame, uint16_t *pixels)
{
    unsigned i;
    if (frame >= count)
        return -1;
    for (i = 0; i < words_per_frame; ++i)
        pixels[i] = words[(unsigned long)frame * words_per_frame + i];
    return 0;
}

#endif
