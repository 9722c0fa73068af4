// The codec's round trip through the player's own C code, for every mode and key interval, and
// the player's safety on broken data.

#include <gtest/gtest.h>

#include <random>

#include "engine/output/FrameCodec.h"
#include "tests/support/CodecAnimations.h"

namespace tessarin {
namespace {

using testing::Animation;

// Encodes generated animations and holds what the player gives back against the source words.
// Encode is the way in for nearly every test, and ExpectPlaysBack then decodes the blob in
// ascending frame order into one buffer, because a frame may be coded against the one before it.
// Other tests look at the encoder's choices, sizes, errors and text output. The Player tests hand
// damaged blobs or wrong arguments straight to DecodeFrame, where a negative result means refusal.
EncodedAnimation Encode(const Animation& a, CompressMode mode, unsigned keyEvery,
                        unsigned threads = 3) {
  // The callback hands out pointers into the caller's animation, so that must stay alive and
  // unchanged while the encoding threads read it.
  return EncodeAnimation(
      a.width, a.height, static_cast<std::uint32_t>(a.frames.size()),
      [&a](std::uint32_t f) { return a.frames[f].data(); }, CodecOptions{mode, keyEvery}, threads);
}

// Decodes every frame in order into one buffer with guard words behind it.
void ExpectPlaysBack(const Animation& a, const EncodedAnimation& e) {
  const std::size_t n = a.frames[0].size();
  std::vector<std::uint16_t> buffer(n + 8, 0xA5A5);
  // The buffer is deliberately not cleared between frames: a frame coded as changes needs its
  // predecessor's words still in place.
  for (std::size_t f = 0; f < a.frames.size(); ++f) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next mode or
    // interval.
    ASSERT_EQ(DecodeFrame(e.blob, static_cast<std::uint32_t>(f), buffer.data(), n), 0) << f;
    ASSERT_TRUE(std::equal(a.frames[f].begin(), a.frames[f].end(), buffer.begin())) << f;
    ASSERT_EQ(std::count(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), 0xA5A5), 8);
  }
}

TEST(FrameCodec, EveryModeAndKeyIntervalPlaysBackExactly) {
  for (const Animation& a : testing::CodecCases()) {
    for (CompressMode mode : {CompressMode::Auto, CompressMode::Lz4, CompressMode::Delta}) {
      // An interval of 0 asks for no repeated key frames, 1 makes every frame stand alone, and 4
      // does so for frames 0, 4, 8 and so on.
      for (unsigned keyEvery : {0u, 1u, 4u}) {
        SCOPED_TRACE(a.name + " " + CompressModeName(mode) + " key every " +
                     std::to_string(keyEvery));
        const EncodedAnimation e = Encode(a, mode, keyEvery);
        EXPECT_EQ(e.frameBytes, e.blob.size());
        ExpectPlaysBack(a, e);
        for (std::uint32_t f = 0; f < a.frames.size(); ++f) {
          // Testing keyEvery first avoids a remainder by zero. The check runs one way only: a
          // frame between keys may stand alone too if the encoder chose so.
          if (f == 0 || (keyEvery && f % keyEvery == 0)) {
            EXPECT_TRUE(FrameStandsAlone(e.blob, f)) << f;
          }
        }
      }
    }
  }
}

// The cases reach every decoder of the player: LZ4 of words, LZ4 of packed indices, ops over
// words and over indices.
TEST(FrameCodec, CasesReachEveryEncoding) {
  // Summed over all the cases, as no single animation has to reach every encoding. opFrames does
  // not tell words from indices, so paletteColours decides which sum it joins.
  std::uint32_t lz4 = 0, paletteLz4 = 0, wordOps = 0, indexOps = 0;
  for (const Animation& a : testing::CodecCases()) {
    const EncodedAnimation e = Encode(a, CompressMode::Auto, 0);
    lz4 += e.lz4Frames;
    paletteLz4 += e.paletteLz4Frames;
    (e.paletteColours ? indexOps : wordOps) += e.opFrames;
  }
  EXPECT_GT(lz4, 0u);
  EXPECT_GT(paletteLz4, 0u);
  EXPECT_GT(wordOps, 0u);
  EXPECT_GT(indexOps, 0u);
}

TEST(FrameCodec, FramesThatStandAloneDecodeOverAnyBuffer) {
  std::mt19937 random(3);
  for (const Animation& a : testing::CodecCases()) {
    SCOPED_TRACE(a.name);
    const EncodedAnimation e = Encode(a, CompressMode::Auto, 3);
    // Counts down without the unsigned index wrapping: three frames give 2, 1, 0. Going backwards
    // also means no frame finds its predecessor in the buffer.
    for (std::uint32_t f = static_cast<std::uint32_t>(a.frames.size()); f-- > 0;) {
      if (!FrameStandsAlone(e.blob, f)) continue;
      std::vector<std::uint16_t> buffer(a.frames[f].size());
      // Random words make any pixel the decoder leaves unwritten show up as a difference; a zeroed
      // buffer could hide it where the frame is black.
      for (std::uint16_t& w : buffer) w = static_cast<std::uint16_t>(random());
      ASSERT_EQ(DecodeFrame(e.blob, f, buffer.data(), buffer.size()), 0);
      EXPECT_EQ(buffer, a.frames[f]) << f;
    }
  }
}

TEST(FrameCodec, PaletteOnlyWhereFewColoursAndFewerBitsForFewer) {
  // The expected colours are the palette's size, with 0 for an animation that should get no
  // palette.
  struct Case {
    Animation animation;
    unsigned colours;
  };
  const Case cases[] = {{testing::FewColours(37, 23, 9, 3), 3},
                        {testing::FewColours(64, 40, 5, 200), 200},
                        {testing::FullMotion(48, 30, 6), 0},
                        {testing::BootScreen(80, 60, 4), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.animation.name);
    EXPECT_EQ(Encode(c.animation, CompressMode::Auto, 0).paletteColours, c.colours);
    EXPECT_EQ(Encode(c.animation, CompressMode::Lz4, 0).paletteColours, 0u);
  }
  // Two colours take a bit a pixel: the still's packed indices are an eighth of a byte each.
  const Animation two = testing::FewColours(64, 64, 1, 2);
  EXPECT_EQ(two.frames.size(), 1u);
  // Byte 5 is expected to give the bits per index, so this check must follow any change to the
  // blob's header layout.
  EXPECT_EQ(Encode(two, CompressMode::Auto, 0).blob[5], 1);
}

// Auto holds LZ4 per frame among its choices, so it is never bigger; where little moves,
// coding against the frame before takes under half of it.
TEST(FrameCodec, AutoIsNeverBiggerThanLz4AndHalvesItWhereLittleMoves) {
  for (const Animation& a : testing::CodecCases()) {
    SCOPED_TRACE(a.name);
    EXPECT_LE(Encode(a, CompressMode::Auto, 0).blob.size(),
              Encode(a, CompressMode::Lz4, 0).blob.size());
  }
  for (const Animation& a :
       {testing::BootScreen(120, 120, 24), testing::MovingSquare(96, 64, 20)}) {
    SCOPED_TRACE(a.name);
    EXPECT_LE(2 * Encode(a, CompressMode::Auto, 0).blob.size(),
              Encode(a, CompressMode::Lz4, 0).blob.size());
  }
}

TEST(FrameCodec, OutputIsTheSameOnAnyNumberOfThreads) {
  const Animation a = testing::MovingSquare(64, 40, 12);
  // One thread sets the reference; with eight, frames may finish in another order, which must not
  // show in the bytes.
  const std::vector<std::uint8_t> one = Encode(a, CompressMode::Auto, 5, 1).blob;
  EXPECT_EQ(Encode(a, CompressMode::Auto, 5, 8).blob, one);
}

// Memory running out on one of the encoding threads reaches the caller, not std::terminate.
TEST(FrameCodec, WhatAFrameThrowsReachesTheCaller) {
  const Animation a = testing::MovingSquare(32, 16, 24);
  auto frameWords = [&a](std::uint32_t f) -> const std::uint16_t* {
    // Frame 17 of 24 throws, so the failure comes in the middle of the work. The exception's type
    // must survive the way back, as the test accepts only bad_alloc.
    if (f == 17) throw std::bad_alloc();
    return a.frames[f].data();
  };
  for (CompressMode mode : {CompressMode::Auto, CompressMode::Lz4}) {
    EXPECT_THROW(EncodeAnimation(a.width, a.height, 24, frameWords, CodecOptions{mode, 0}, 4),
                 std::bad_alloc);
  }
}

TEST(FrameCodec, ModesByName) {
  for (std::string_view name : CompressModeNames()) {
    // Has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(CompressModeOf(name).has_value());
    EXPECT_EQ(CompressModeName(*CompressModeOf(name)), name);
  }
  EXPECT_FALSE(CompressModeOf("lz5").has_value());
  EXPECT_TRUE(Encode(testing::Still(8, 8), CompressMode::None, 0).blob.empty());
}

TEST(FrameCodec, SummaryNamesEncodingsAndPalette) {
  // All nine frames count as delta, the first included, although it has no frame before it.
  const EncodedAnimation e = Encode(testing::FewColours(37, 23, 9, 16), CompressMode::Delta, 0);
  EXPECT_EQ(e.Summary(), "delta 9, palette of 16 colours");
  EXPECT_EQ(Encode(testing::MovingSquare(64, 40, 3), CompressMode::Lz4, 0).Summary(), "lz4 3");
}

TEST(FrameCodec, BlobArrayTextIsTheBytesSixteenALineOfTheSizeForetold) {
  // Nineteen bytes give one full line of 16 and a rest of 3. The values cover zero padding,
  // capital hex digits and the comma after the last byte.
  const std::vector<std::uint8_t> blob = {0x54, 0x53, 0x00, 0xFF, 1,  2,  3,  4,  5, 6,
                                          7,    8,    9,    10,   11, 12, 13, 14, 15};
  const std::string text =
      BlobArrayText(blob, "boot", "__devinitconst", "__attribute__((aligned(4)))");
  EXPECT_EQ(text,
            "__devinitconst const uint8_t boot_data[19] __attribute__((aligned(4))) = {\n"
            "0x54,0x53,0x00,0xFF,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0A,0x0B,0x0C,\n"
            "0x0D,0x0E,0x0F,\n"
            "};\nconst uint32_t boot_data_size = 19;\n");
  // A single byte, exactly one full line, which must not be followed by an empty one, and enough
  // data to be written in several parts.
  for (std::size_t size : {std::size_t{1}, std::size_t{16}, std::size_t{70000}}) {
    const std::vector<std::uint8_t> bytes(size, 0xAB);
    std::string streamed;
    std::size_t parts = 0;
    WriteBlobArray(bytes, "orb_animation", "", "", [&](const char* part, std::size_t n) {
      streamed.append(part, n);
      ++parts;
    });
    EXPECT_EQ(streamed, BlobArrayText(bytes, "orb_animation", "", ""));
    EXPECT_EQ(streamed.size(), BlobArrayTextSize(size, "orb_animation", "", ""));
    // The 70000 bytes come to 350000 characters plus 4375 line ends and must arrive in pieces; the
    // two small arrays must come in one. For these sizes any limit from 16 up to 69999 would test
    // the same.
    EXPECT_EQ(parts > 1, size > 16000) << size;
  }
}

TEST(Player, RefusesWhatItCannotDecode) {
  const Animation a = testing::MovingSquare(16, 8, 3);
  const EncodedAnimation e = Encode(a, CompressMode::Auto, 0);
  std::vector<std::uint16_t> buffer(16 * 8);
  EXPECT_LT(DecodeFrame(e.blob, 3, buffer.data(), buffer.size()), 0);      // past the end
  EXPECT_LT(DecodeFrame(e.blob, 0, buffer.data(), buffer.size() - 1), 0);  // buffer too small
  std::vector<std::uint8_t> wrongMagic = e.blob;
  // Only the first byte changes, so nothing but the magic can be the reason for refusing.
  wrongMagic[0] = 'X';
  EXPECT_LT(DecodeFrame(wrongMagic, 0, buffer.data(), buffer.size()), 0);
  EXPECT_LT(DecodeFrame({}, 0, buffer.data(), buffer.size()), 0);
}

// Every truncation and many byte changes of real blobs: never out of bounds (the sanitizer
// builds check the reads), never a write past the frame, and no crash.
TEST(Player, BrokenDataStaysInsideTheBuffer) {
  std::mt19937 random(11);
  for (const Animation& a : testing::CodecCases()) {
    SCOPED_TRACE(a.name);
    for (CompressMode mode : {CompressMode::Lz4, CompressMode::Delta, CompressMode::Auto}) {
      const std::vector<std::uint8_t> blob = Encode(a, mode, 2).blob;
      const std::size_t n = a.frames[0].size();
      std::vector<std::uint16_t> buffer(n + 4);
      auto play = [&](const std::vector<std::uint8_t>& data) {
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), 0x5A5A);
        // Goes one frame past the end as well. The results are ignored on purpose: damaged data
        // may be refused or decode to wrong pixels, and only the guard words behind the frame
        // decide.
        for (std::uint32_t f = 0; f <= a.frames.size(); ++f) DecodeFrame(data, f, buffer.data(), n);
        ASSERT_EQ(std::count(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), 0x5A5A),
                  4);
      };
      // The step grows with the length to keep long blobs quick: every length up to 64 is tried,
      // then 66, 68 and so on, and around 6400 about every hundredth.
      for (std::size_t size = 0; size < blob.size(); size += 1 + size / 64)
        play(std::vector<std::uint8_t>(blob.begin(),
                                       blob.begin() + static_cast<std::ptrdiff_t>(size)));
      for (int trial = 0; trial < 200; ++trial) {
        std::vector<std::uint8_t> broken = blob;
        // Up to three bytes change, as positions can repeat and a new value can equal the old. The
        // fixed seed makes a failing trial come back on the next run.
        for (int k = 0; k < 3; ++k)
          broken[random() % broken.size()] = static_cast<std::uint8_t>(random());
        play(broken);
      }
    }
  }
}

}  // namespace
}  // namespace tessarin
