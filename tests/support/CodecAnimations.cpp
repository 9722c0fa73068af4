/*
 * Builds repeatable RGB565 animations for the codec's tests. Each builder fills frames of width *
 * height words, top row first, and CodecCases gathers them into one table. Gradient and FillRect
 * do drawing that several builders share, and Rgb packs their colours. Random numbers come from
 * generators with a fixed seed created inside the builder, so the same arguments give the same
 * frames on each run. Sizes must be positive, since the drawing divides by them.
 */
#include "tests/support/CodecAnimations.h"

#include <random>

namespace tessarin::testing {

namespace {

// Channels are masked, not clamped, so values past the top wrap: red 31 gives 0xF800 and red 32
// gives 0. Gradient leans on this when shift carries it out of range.
std::uint16_t Rgb(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>((r & 31) << 11 | (g & 63) << 5 | (b & 31));
}

std::vector<std::uint16_t> Gradient(int width, int height, int shift) {
  std::vector<std::uint16_t> words(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      words[y * width + x] = Rgb((x + shift) * 31 / width, (y + shift) * 63 / height,
                                 (x + y + shift) * 31 / (width + height));
  return words;
}

// Clips the rectangle to the picture, so callers may place it partly or wholly outside. The height
// is derived from the word count, so words must hold whole rows.
void FillRect(std::vector<std::uint16_t>& words, int width, int x0, int y0, int w, int h,
              std::uint16_t value) {
  const int height = static_cast<int>(words.size()) / width;
  for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x) words[y * width + x] = value;
}

}  // namespace

Animation MovingSquare(int width, int height, int frames) {
  Animation a{"moving square", width, height, {}};
  const std::vector<std::uint16_t> background = Gradient(width, height, 0);
  for (int f = 0; f < frames; ++f) {
    a.frames.push_back(background);
    // Three pixels to the right a frame, wrapping at the width. At 64 by 40 the square is 11 by 7,
    // and frame 11 has it at x = 33.
    FillRect(a.frames.back(), width, f * 3 % width, height / 3, width / 6 + 1, height / 6 + 1,
             Rgb(31, 0, 0));
  }
  return a;
}

Animation Still(int width, int height) {
  return Animation{"still", width, height, {Gradient(width, height, 0)}};
}

Animation FullMotion(int width, int height, int frames) {
  Animation a{"full motion", width, height, {}};
  std::mt19937 random(7);
  for (int f = 0; f < frames; ++f) {
    a.frames.push_back(Gradient(width, height, f * 5));
    // 0x0821 holds the lowest bit of blue, green and red (bits 0, 5 and 11), so the noise moves a
    // channel by one step at most.
    for (std::uint16_t& w : a.frames.back()) w ^= static_cast<std::uint16_t>(random() & 0x0821);
  }
  return a;
}

Animation FewColours(int width, int height, int frames, int colours) {
  Animation a{"few colours (" + std::to_string(colours) + ")", width, height, {}};
  std::vector<std::uint16_t> palette;
  // The step of 257 keeps the entries distinct: with 200 colours the last is 4660 + 199 * 257 =
  // 55803, still within 16 bits.
  for (int c = 0; c < colours; ++c) palette.push_back(static_cast<std::uint16_t>(0x1234 + c * 257));
  for (int f = 0; f < frames; ++f) {
    std::vector<std::uint16_t> words(static_cast<std::size_t>(width) * height);
    // Blocks of 2 by 2 pixels share an index, which moves on by one a frame. With 16 colours, x =
    // 4, y = 2, f = 1 gives (2 + 31 + 1) % 16 = 2. The modulo needs colours to be at least 1.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        words[y * width + x] =
            palette[static_cast<std::size_t>((x / 2 + y / 2 * 31 + f) % colours)];
    // Drawn with palette[0] so that the block adds no colour beyond the number asked for.
    FillRect(words, width, f * 2, f, width / 4, height / 4, palette[0]);
    a.frames.push_back(std::move(words));
  }
  return a;
}

Animation BootScreen(int width, int height, int frames) {
  Animation a{"boot screen", width, height, {}};
  std::vector<std::uint16_t> background(static_cast<std::size_t>(width) * height, Rgb(1, 2, 3));
  // The logo: a few hundred shades, as an anti-aliased picture has.
  for (int y = height / 4; y < height / 2; ++y)
    for (int x = width / 4; x < width * 3 / 4; ++x)
      background[y * width + x] = Rgb(x * 31 / width, 40 + (x ^ y) % 24, y * 31 / height);
  const int cx = width / 2, cy = height * 3 / 4, r = std::max(2, width / 16);
  for (int f = 0; f < frames; ++f) {
    a.frames.push_back(background);
    for (int dot = 0; dot < 8; ++dot) {
      static const int kDx[] = {0, 7, 10, 7, 0, -7, -10, -7}, kDy[] = {-10, -7, 0, 7, 10, 7, 0, -7};
      // A dot takes the shade the dot before it had one frame earlier, so the ring repeats after 8
      // frames. The 64 keeps the remainder from going negative while f is at most 64.
      const unsigned shade = static_cast<unsigned>((dot - f + 64) % 8) * 4;
      FillRect(a.frames.back(), width, cx + kDx[dot] * r / 10 - 1, cy + kDy[dot] * r / 10 - 1, 3, 3,
               Rgb(shade, shade * 2, shade));
    }
  }
  return a;
}

Animation WordTiles(int width, int height, int frames) {
  Animation a{"word tiles", width, height, {}};
  std::mt19937 random(5);
  // Drawn once, before the frames, so the same tiles come back in later frames too.
  std::vector<std::vector<std::uint16_t>> tiles(32, std::vector<std::uint16_t>(3));
  for (std::vector<std::uint16_t>& tile : tiles)
    for (std::uint16_t& w : tile) w = static_cast<std::uint16_t>(random());
  const std::size_t count = static_cast<std::size_t>(width) * height;
  for (int f = 0; f < frames; ++f) {
    std::vector<std::uint16_t> words;
    while (words.size() < count) {
      words.push_back(static_cast<std::uint16_t>(random()));
      const std::vector<std::uint16_t>& tile = tiles[random() % tiles.size()];
      words.insert(words.end(), tile.begin(), tile.end());
    }
    // The last group of four words may overshoot the frame by up to three.
    words.resize(count);
    a.frames.push_back(std::move(words));
  }
  return a;
}

Animation ColourTiles(int width, int height, int frames) {
  Animation a{"colour tiles", width, height, {}};
  static const std::uint16_t kTiles[4][4] = {{0x1000, 0x1111, 0x1222, 0x1333},
                                             {0x1333, 0x1333, 0x1222, 0x1222},
                                             {0x1000, 0x1000, 0x1000, 0x1111},
                                             {0x1111, 0x1222, 0x1111, 0x1222}};
  std::mt19937 random(5);
  const std::size_t count = static_cast<std::size_t>(width) * height;
  for (int f = 0; f < frames; ++f) {
    std::vector<std::uint16_t> words(count);
    for (std::size_t i = 0; i < count; i += 4) {
      const std::uint16_t* tile = kTiles[random() % 4];
      // The last tile is cut short when count is no multiple of 4: 41 * 23 = 943 takes only 3 of
      // its words.
      for (std::size_t k = 0; k < 4 && i + k < count; ++k) words[i + k] = tile[k];
    }
    a.frames.push_back(std::move(words));
  }
  return a;
}

std::vector<Animation> CodecCases() {
  std::vector<Animation> cases{Still(37, 23),
                               MovingSquare(64, 40, 12),
                               FullMotion(48, 30, 6),
                               FewColours(37, 23, 9, 2),
                               FewColours(37, 23, 9, 3),
                               FewColours(41, 19, 7, 16),
                               FewColours(64, 40, 5, 200),
                               BootScreen(80, 60, 10)};
  cases.push_back(WordTiles(40, 24, 3));
  cases.push_back(ColourTiles(41, 23, 3));
  cases.push_back(FewColours(33, 9, 4, 1));
  // Replaces the name FewColours made from the colour count.
  cases.back().name = "one colour";
  return cases;
}

}  // namespace tessarin::testing
