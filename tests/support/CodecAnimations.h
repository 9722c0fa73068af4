#pragma once
// Animations made in code for the codec's tests and benchmark: each one the shape of a case
// the encodings must get right (a still, a static background with a moving part, full-screen
// motion, few colours, many).

#include <cstdint>
#include <string>
#include <vector>

namespace tessarin::testing {

struct Animation {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<std::vector<std::uint16_t>> frames;
};

// A gradient with a square moving across it.
Animation MovingSquare(int width, int height, int frames);
// One gradient picture.
Animation Still(int width, int height);
// Every pixel changes every frame: a gradient scrolling diagonally, with noise.
Animation FullMotion(int width, int height, int frames);
// `colours` colours only, in stripes that shift and a block that moves.
Animation FewColours(int width, int height, int frames, int colours);
// A boot screen: a still logo on a plain background and a small spinner that turns.
Animation BootScreen(int width, int height, int frames);

// Texture where LZ4's short matches win: a random word, then one of 32 random three-word
// tiles, over and over.
Animation WordTiles(int width, int height, int frames);
// The same with four colours: one of four four-pixel tiles after another, where LZ4 over the
// packed indices wins.
Animation ColourTiles(int width, int height, int frames);

// The table the codec's tests run: every shape above, at odd sizes, covering every encoding.
std::vector<Animation> CodecCases();

}  // namespace tessarin::testing
