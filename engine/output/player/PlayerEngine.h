#pragma once
// The player's C functions, exported from the C file that compiles it into the engine.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int tessarin_engine_play(const uint8_t* data, uint32_t size, unsigned frame, uint16_t* pixels,
                         uint32_t capacity_words);
int tessarin_engine_is_key(const uint8_t* data, uint32_t size, unsigned frame);

#ifdef __cplusplus
}
#endif
