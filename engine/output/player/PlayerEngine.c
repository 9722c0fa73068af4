/* The engine decodes through the very player that logo_player.h holds. */
#include "PlayerEngine.h"

#include "tessarin_player.h"

int tessarin_engine_play(const uint8_t* data, uint32_t size, unsigned frame, uint16_t* pixels,
                         uint32_t capacity_words) {
  return tessarin_play(data, size, frame, pixels, capacity_words);
}

int tessarin_engine_is_key(const uint8_t* data, uint32_t size, unsigned frame) {
  return tessarin_is_key(data, size, frame);
}
