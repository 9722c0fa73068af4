/* The host's stand-in for the device: plays every frame of both animations through their
 * players and checks each against the frame BMP file tessarin-convert wrote beside its logo.c
 * (FRAMES_DIR/<name>/). On the device, panel_draw(pixels) would stand where the check is. */
#include <stdio.h>
#include <stdlib.h>

#include "boot/logo.h"
#include "boot/logo_player.h"
#include "spinner/logo.h"
#include "spinner/logo_player.h"

struct animation {
  const char* name;
  unsigned width, height, frames;
  const uint32_t* delay_ms; /* each frame's delay, or NULL */
  int (*decode)(unsigned frame, uint16_t* pixels);
};

static const struct animation animations[] = {
    {"boot", BOOT_W, BOOT_H, BOOT_FRAME_COUNT, boot_delay_ms, boot_decode},
    {"spinner", SPINNER_W, SPINNER_H, SPINNER_FRAME_COUNT, NULL, spinner_decode},
};

static unsigned long le(const unsigned char* p, int bytes) {
  unsigned long v = 0;
  while (bytes--) v = v << 8 | p[bytes];
  return v;
}

/* The number of pixels of `pixels` that differ from the 16-bit frame file, or -1. */
static long compare_with_frame_file(const struct animation* a, unsigned frame,
                                    const uint16_t* pixels) {
  char path[512];
  unsigned char header[54], row[2 * 8192];
  unsigned long offset, stride = (a->width * 2 + 3) / 4 * 4;
  long height, differ = 0, x, y;
  FILE* f;

  snprintf(path, sizeof path, "%s/%s/%04u.bmp", FRAMES_DIR, a->name, frame + 1);
  f = fopen(path, "rb");
  if (!f || fread(header, 1, sizeof header, f) != sizeof header || le(header + 18, 4) != a->width ||
      le(header + 28, 2) != 16 || stride > sizeof row) {
    if (f) fclose(f);
    return -1;
  }
  offset = le(header + 10, 4);
  height = (long)(int32_t)le(header + 22, 4);
  for (y = 0; y < (long)a->height; ++y) {
    /* Bottom-up unless the height is negative. */
    long stored = height > 0 ? (long)a->height - 1 - y : y;
    if (fseek(f, (long)offset + stored * (long)stride, SEEK_SET) != 0 ||
        fread(row, 1, stride, f) != stride)
      break;
    for (x = 0; x < (long)a->width; ++x)
      differ += le(row + 2 * x, 2) != pixels[y * (long)a->width + x];
  }
  fclose(f);
  return y == (long)a->height ? differ : -1;
}

static int play(const struct animation* a) {
  uint16_t* pixels = malloc(sizeof *pixels * a->width * a->height);
  unsigned frame, total_ms = 0;
  int failed = pixels == 0 || a->frames == 0;

  for (frame = 0; !failed && frame < a->frames; ++frame) {
    long differ;
    int status = a->decode(frame, pixels);
    if (status != 0) {
      fprintf(stderr, "%s: frame %u does not decode (%d)\n", a->name, frame + 1, status);
      failed = 1;
    } else if ((differ = compare_with_frame_file(a, frame, pixels)) != 0) {
      fprintf(stderr, "%s: frame %u: %ld pixels differ from its frame file\n", a->name, frame + 1,
              differ);
      failed = 1;
    }
    if (a->delay_ms) total_ms += a->delay_ms[frame];
  }
  if (!failed)
    printf("%s: %u frames of %ux%u played (%u ms of delays), each as its frame file\n", a->name,
           a->frames, a->width, a->height, total_ms);
  free(pixels);
  return failed;
}

int main(void) {
  unsigned i;
  int failed = 0;
  for (i = 0; i < sizeof animations / sizeof animations[0]; ++i) failed |= play(&animations[i]);
  return failed;
}
