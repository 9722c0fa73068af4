// logo.c's names and the compressed logo.c: the default style is the historic text, a name of
// its own renames everything, and the compressed logo.c written in slices holds exactly the
// text the codec gives for its frames.
#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/output/FrameCodec.h"
#include "engine/output/LogoFormat.h"
#include "engine/run/PackedLogo.h"
#include "tests/support/TestSupport.h"

namespace tessarin {
namespace {

TEST(LogoStyle, NamesTheMacrosAndArraysByItsName) {
  EXPECT_EQ(LogoHeaderText(200, 100, 3),
            "#define LOGO_W\t200\n#define LOGO_H\t100\n#define FRAME_COUT\t\t3\n"
            "uint16_t __devinitconst orb_animation_mask[] = {\n");
  LogoStyle boot;
  boot.name = "boot";
  boot.qualifier = "const";
  boot.align = 16;
  EXPECT_EQ(LogoHeaderText(8, 4, 2, boot),
            "#define BOOT_W\t8\n#define BOOT_H\t4\n#define BOOT_FRAME_COUNT\t\t2\n"
            "uint16_t const boot_mask[] __attribute__((aligned(16))) = {\n");
  boot.header = true;
  boot.qualifier.clear();
  EXPECT_EQ(LogoHeaderText(8, 4, 2, boot),
            "#include \"logo.h\"\nuint16_t boot_mask[] __attribute__((aligned(16))) = {\n");
}

TEST(LogoStyle, CompressedLogoHoldsTheCodecsTextOfItsFrames) {
  LogoStyle plain;
  LogoStyle boot;
  boot.name = "boot";
  boot.qualifier = "const PROGMEM";
  boot.align = 8;
  const struct {
    const LogoStyle& style;
    const char* blobQualifier;
    const char* alignment;
  } styles[] = {{plain, "__devinitconst", ""}, {boot, "PROGMEM", "__attribute__((aligned(8)))"}};
  // Sizes around a line and past one slice of the writer.
  for (const std::size_t size : {0, 1, 16, 17, 70001}) {
    std::vector<std::uint8_t> blob(size);
    for (std::size_t i = 0; i < size; ++i) blob[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (const auto& s : styles) {
      SCOPED_TRACE(s.style.name + " " + std::to_string(size));
      QTemporaryFile file;
      ASSERT_TRUE(file.open());
      std::FILE* out = std::fopen(QFile::encodeName(file.fileName()).constData(), "wb");
      ASSERT_NE(out, nullptr);
      EXPECT_TRUE(WritePackedLogo(out, s.style, 8, 4, 2, blob));
      ASSERT_EQ(std::fclose(out), 0);
      std::string head = LogoHeaderText(8, 4, 2, s.style);
      head.erase(head.rfind("uint16_t"));
      EXPECT_EQ(testing::ReadWholeFile(file.fileName()).toStdString(),
                head + BlobArrayText(blob, s.style.name, s.blobQualifier, s.alignment));
    }
  }
}

TEST(LogoStyle, FramesWithinABudgetCountTheFirstFramesAsAnAnimationOfTheirOwn) {
  // Frames that compress differently, with and without a palette.
  std::vector<std::vector<std::uint16_t>> frames(5, std::vector<std::uint16_t>(64));
  for (std::size_t f = 0; f < frames.size(); ++f)
    for (std::size_t i = 0; i < 64; ++i) frames[f][i] = static_cast<std::uint16_t>(i * f * 977);
  for (const CompressMode mode : {CompressMode::Lz4, CompressMode::Auto}) {
    const EncodedAnimation encoded = EncodeAnimation(
        8, 8, 5, [&frames](std::uint32_t f) { return frames[f].data(); }, {mode, 0}, 1);
    const std::uint64_t size = encoded.blob.size();
    // All of them take the whole blob, so exactly its size holds them and a byte less does not.
    EXPECT_EQ(FramesWithin(encoded.blob, size), 5u);
    EXPECT_EQ(FramesWithin(encoded.blob, size - 1), 4u);
    EXPECT_EQ(FramesWithin(encoded.blob, 16), 0u);
  }
}

}  // namespace
}  // namespace tessarin
