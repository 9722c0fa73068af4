// What tessarin-convert writes for a firmware to link: compressed frames played back by the
// player through the host C compiler against the words of the uncompressed logo.c, two
// animations of their own names in one program, and the options that would break the C.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

#include "tests/support/CCompile.h"
#include "tests/support/Process.h"
#include "tests/support/TestSupport.h"

namespace tessarin {
namespace {

using testing::CliRun;
using testing::ReadWholeFile;
using testing::RunConverter;
using testing::RunProgram;
using testing::WriteWholeFile;

// TESSARIN_SOURCE_DIR has to be a string literal, since the compiler joins it to the rest of the
// path. The tests run the converter against a temporary folder, so the sample is named from the
// source tree and not relative to that folder.
const QString kSample = QStringLiteral(TESSARIN_SOURCE_DIR "/samples/bounce.gif");

// GoogleTest builds a new fixture for each test, so folder names such as "work" can repeat between
// tests without one seeing another's files. Within one test the folder is shared, and several
// tests rely on that.
class DeviceOutputs : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test writes to a folder that
  // could not be created.
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString Path(const QString& name) const { return m_dir.filePath(name); }

  // `workDir` and other relative names in `args` land under m_dir, which is why the tests find
  // "plain.png" again through Path(). The picture has to come last in `args`, as callers pass it.
  CliRun Convert(const QString& workDir, const QStringList& args) const {
    return RunConverter(QStringList{QStringLiteral("-q"), QStringLiteral("-o"), workDir} + args,
                        m_dir.path());
  }

  // Frames of `width` x `height` drawn by `draw` (frame index, x, y), as a folder of PNGs.
  template <typename Draw>
  QString WriteFrames(const QString& folder, int frames, int width, int height, Draw draw) const {
    // The ASSERT macros return without a value, so they don't compile in a function that returns a
    // QString. EXPECT records the failure and goes on.
    EXPECT_TRUE(QDir().mkpath(Path(folder)));
    for (int f = 0; f < frames; ++f) {
      // A new QImage holds uninitialised pixels; the loops below set them all.
      QImage image(width, height, QImage::Format_RGB32);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, draw(f, x, y));
      // Numbering starts at 1, so frame 0 becomes 1.png. Text order and number order agree for the
      // at most six frames drawn here; from ten on, 10.png would sort before 2.png as text.
      EXPECT_TRUE(image.save(Path(folder + QStringLiteral("/%1.png").arg(f + 1)), "PNG"));
    }
    return Path(folder);
  }

  QTemporaryDir m_dir;
};

TEST_F(DeviceOutputs, ThePlayerGivesBackEveryWordOfTheUncompressedLogo) {
  // A gradient of thousands of colours; a sprite over a background that never changes.
  const QString gradient =
      WriteFrames(QStringLiteral("gradient"), 2, 48, 32,
                  [](int f, int x, int y) { return qRgb(x * 5 + f, y * 7, (x * y) & 0xFF); });
  const QString sprite = WriteFrames(QStringLiteral("sprite"), 6, 40, 30, [](int f, int x, int y) {
    // An 8x8 square that moves 4 pixels a frame: columns 0 to 7 in frame 0, 4 to 11 in frame 1, 20
    // to 27 in frame 5, still inside the 40 columns. From one frame to the next, 4 columns uncover
    // background and 4 new ones turn yellow, so 64 of 1200 pixels change.
    const bool inside = x >= 4 * f && x < 4 * f + 8 && y >= 10 && y < 18;
    return inside ? qRgb(255, 255, 0) : qRgb(x * 6, 40, y * 8);
  });
  const QString still = WriteFrames(QStringLiteral("still"), 1, 30, 20,
                                    [](int, int x, int y) { return qRgb(x * 8, y * 12, 90); });
  const struct {
    const char* what;
    QString picture;
    // Options that alter the pixels belong here. Given to one run alone, they would make the words
    // differ for reasons unrelated to compression.
    QStringList args;     // for both runs
    // These may change how frames are stored, but never the words that come back.
    QStringList packing;  // for the compressed run
  } cases[] = {
      {"a still", still, {}, {"--compress", "auto"}},
      {"a short GIF with a palette", kSample, {"-W", "40", "-H", "30"}, {"--compress", "auto"}},
      {"lz4 alone", kSample, {"-W", "40", "-H", "30"}, {"--compress", "lz4"}},
      {"delta with a key every third",
       kSample,
       {"-W", "40", "-H", "30"},
       {"--compress", "delta", "--key-every", "3"}},
      {"every frame a key", sprite, {}, {"--compress", "auto", "--key-every", "1"}},
      {"a static background", sprite, {}, {"--compress", "auto"}},
      {"swapped BGR words",
       kSample,
       {"-W", "40", "-H", "30", "--swap-bytes", "--bgr"},
       {"--compress", "auto"}},
      {"ordered dither", gradient, {"--dither", "ordered"}, {"--compress", "auto"}},
      {"more than 256 colours", gradient, {"-W", "48", "-H", "32"}, {"--compress", "auto"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases that don't name a size get 40x30, the size the sprite is drawn at. The last gradient
    // case asks for its own 48x32, which keeps the 1536 distinct colours of a frame from being
    // scaled.
    const QStringList sizes = c.args.contains(QStringLiteral("-W"))
                                  ? QStringList{}
                                  : QStringList{QStringLiteral("-W"), QStringLiteral("40"),
                                                QStringLiteral("-H"), QStringLiteral("30")};
    const CliRun plain = Convert(
        QStringLiteral("plain"),
        sizes + c.args +
            QStringList{QStringLiteral("--contact-sheet"), QStringLiteral("plain.png"), c.picture});
    // The cases reuse the same two folders, so a failed run has to end the test here; going on
    // could compare files left by the case before.
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    const CliRun packed =
        Convert(QStringLiteral("packed"), sizes + c.args + c.packing +
                                              QStringList{QStringLiteral("--contact-sheet"),
                                                          QStringLiteral("packed.png"), c.picture});
    ASSERT_EQ(packed.status, 0) << packed.err.toStdString();

    const testing::LogoDump words =
        testing::DumpLogo(Path(QStringLiteral("plain/logo.c")), m_dir.path());
    const testing::LogoDump played =
        testing::PlayLogo(Path(QStringLiteral("packed")), m_dir.path());
    // Both programs must have built before their results mean anything: two dumps that failed
    // could otherwise match by being equally empty.
    ASSERT_TRUE(words.compile.ok) << words.compile.output.toStdString();
    ASSERT_TRUE(played.compile.ok) << played.compile.output.toStdString();
    EXPECT_EQ(played.frameCount, words.frameCount);
    // Compared as a plain condition, so a failure does not print the words, of which one 40x30
    // frame alone has 1200.
    EXPECT_TRUE(played.words == words.words);
    // The sheet decodes through the player too, and shows what the words show.
    EXPECT_EQ(QImage(Path(QStringLiteral("packed.png"))),
              QImage(Path(QStringLiteral("plain.png"))));
    // The frame files are the same either way.
    EXPECT_EQ(ReadWholeFile(Path(QStringLiteral("packed/0001.bmp"))),
              ReadWholeFile(Path(QStringLiteral("plain/0001.bmp"))));
  }
}

TEST_F(DeviceOutputs, TwoAnimationsOfTheirOwnNamesLinkIntoOneProgram) {
  // The boot animation stays uncompressed, so its words can be read straight from boot_mask. The
  // 64 given to --align is what main.c tests on the array's address.
  const CliRun boot = Convert(
      QStringLiteral("boot"),
      {"-W", "20", "-H", "10", "--name", "boot", "--qualifier", "const", "--align", "64",
       "--header", "--timing", "boot/boot_timing.c", "--contact-sheet", "boot.png", kSample});
  ASSERT_EQ(boot.status, 0) << boot.err.toStdString();
  const CliRun splash =
      Convert(QStringLiteral("splash"), {"-W", "16", "-H", "8", "--name", "splash", "--qualifier",
                                         "const __attribute__((section(\".rodata.splash\")))",
                                         "--header", "--compress", "auto", kSample});
  ASSERT_EQ(splash.status, 0) << splash.err.toStdString();

  // Two files use both animations; each logo.c and the delays are defined once.
  const QByteArray uses =
      "#include \"boot/logo.h\"\n#include \"splash/logo.h\"\n#include \"splash/logo_player.h\"\n";
  // With 20x10 frames the index is 200, the first word of the second frame, so the sample needs at
  // least two frames. Including the splash headers here as well as in main.c makes the link fail
  // if they define anything with external linkage.
  ASSERT_TRUE(WriteWholeFile(Path(QStringLiteral("first.c")),
                             uses + "int first(void) { return boot_mask[BOOT_W * BOOT_H] + "
                                    "(int)boot_delay_ms[BOOT_FRAME_COUNT - 1]; }\n"));
  // The exit code tells which check failed: 1 for the array's size (400 bytes a frame), 2 for
  // alignment or loop count, 3 for a frame the player could not decode. `sizeof` works only
  // because the header declares the array with its full length.
  ASSERT_TRUE(WriteWholeFile(
      Path(QStringLiteral("main.c")),
      uses + "#include <stdio.h>\nint first(void);\n"
             "static uint16_t pixels[SPLASH_W * SPLASH_H];\n"
             "int main(void) {\n"
             "  unsigned f;\n"
             "  if (sizeof boot_mask != 2u * BOOT_W * BOOT_H * BOOT_FRAME_COUNT) return 1;\n"
             "  if ((uintptr_t)boot_mask % 64 != 0 || BOOT_LOOP_COUNT != 0) return 2;\n"
             "  for (f = 0; f < SPLASH_FRAME_COUNT; ++f)\n"
             "    if (splash_decode(f, pixels) != 0) return 3;\n"
             "  printf(\"%d\\n\", first());\n"
             "  return 0;\n"
             "}\n"));
  const QString program = Path(QStringLiteral("two"));
  const CliRun built = RunProgram(
      QStringLiteral("cc"),
      testing::StrictCFlags() + QStringList{"-I", m_dir.path(), Path("main.c"), Path("first.c"),
                                            Path("boot/logo.c"), Path("boot/boot_timing.c"),
                                            Path("splash/logo.c"), "-o", program});
  ASSERT_EQ(built.status, 0) << built.err.toStdString() << built.out.toStdString();
  const CliRun ran = RunProgram(program, {});
  EXPECT_EQ(ran.status, 0) << ran.err.toStdString();

  // As a Cortex-M0 firmware builds them, the pixels in the section the qualifier names.
  for (const char* unit : {"boot/logo.c", "splash/logo.c", "main.c"}) {
    SCOPED_TRACE(unit);
    const QString object = Path(QStringLiteral("unit.o"));
    // Compiled with -c and not linked, so main.c may call first() without its definition. Nothing
    // here skips the test when the ARM toolchain is absent.
    const CliRun cross = RunProgram(
        QStringLiteral("arm-none-eabi-gcc"),
        testing::StrictCFlags() + QStringList{"-mcpu=cortex-m0", "-mthumb", "-Os", "-I",
                                              m_dir.path(), "-c", Path(unit), "-o", object});
    ASSERT_EQ(cross.status, 0) << cross.err.toStdString();
    if (QByteArray(unit) == "splash/logo.c") {
      // `size -A` lists an object's sections by name, so the qualifier's section shows up in its
      // output.
      const CliRun sections = RunProgram(QStringLiteral("arm-none-eabi-size"), {"-A", object});
      EXPECT_TRUE(sections.out.contains(QStringLiteral(".rodata.splash")))
          << sections.out.toStdString();
    }
  }
}

TEST_F(DeviceOutputs, OptionsThatWouldBreakTheGeneratedCAreUsageErrors) {
  const QString picture = kSample;
  const struct {
    QStringList args;
    // A fragment of the expected message, chosen to show which check refused the options. 131072
    // is itself a power of two (2 to the 17th), so its case covers an upper limit that shares the
    // wording with 3 and 0.
    const char* message;
  } cases[] = {
      {{"--name", "9lives"}, "--name"},
      {{"--name", "static"}, "C keyword"},
      {{"--name", "boot-logo"}, "--name"},
      {{"--name", "__boot"}, "reserved"},
      {{"--qualifier", "const\nint x;"}, "--qualifier"},
      {{"--qualifier", "const */ int x; /*"}, "comment"},
      {{"--qualifier", "const; int x"}, "--qualifier"},
      {{"--qualifier", "static const"}, "storage class"},
      {{"--qualifier", "__attribute__((section(\".x\"))"}, "bracket"},
      {{"--align", "3"}, "power of two"},
      {{"--align", "0"}, "power of two"},
      {{"--align", "131072"}, "power of two"},
      {{"--raw", "frames.bin"}, "--compress"},
      {{"--key-every", "4"}, "--compress"},
      {{"--compress", "zip"}, "unknown mode"},
      {{"--compress", "auto", "-f", "rgb888"}, "only rgb565"},
      {{"--header", "-f", "argb8888"}, "only rgb565"},
      {{"--compress", "auto", "--raw", "work/logo.c"}, "logo.c"},
      {{"--compress", "auto", "--raw", "work/logo_player.h"}, "logo_player.h"},
      {{"--header", "--timing", "work/logo.h"}, "logo.h"},
      {{"--compress", "auto", "--raw", "t.h", "--timing", "t.h"}, "--raw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const CliRun run = Convert(QStringLiteral("work"), c.args + QStringList{picture});
    EXPECT_EQ(run.status, 2) << run.err.toStdString();
    EXPECT_TRUE(run.Messages().contains(QLatin1String(c.message))) << run.err.toStdString();
    // The cases share one work folder, so a run that did write logo.c would also fail this check
    // in the cases after it.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("work/logo.c"))));
  }
}

TEST_F(DeviceOutputs, EncodedFramesOverTheBudgetReplaceNothing) {
  ASSERT_EQ(Convert(QStringLiteral("work"), {"-W", "40", "-H", "30", kSample}).status, 0);
  // Taken after a good run, so there is an earlier result that the refused run could damage.
  const testing::Files before = testing::FilesIn(Path(QStringLiteral("work")));
  // Within the budget uncompressed words would need many times over, not within a few bytes.
  const CliRun over =
      Convert(QStringLiteral("work"), {"-W", "40", "-H", "30", "--compress", "auto", "--max-bytes",
                                       "64", "--raw", "frames.bin", kSample});
  // Going over the budget has its own exit status, apart from the 2 of a usage error.
  EXPECT_EQ(over.status, 5) << over.err.toStdString();
  EXPECT_TRUE(over.Messages().contains(QLatin1String("more than --max-bytes 64; about 0 frames")));
  EXPECT_EQ(testing::FilesIn(Path(QStringLiteral("work"))), before);
  // The raw file lies beside the work folder, so the comparison above does not cover it.
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("frames.bin"))));

  // Uncompressed, a 40x30 frame takes 2400 bytes, so 40000 would hold 16 such frames.
  const CliRun within =
      Convert(QStringLiteral("work"), {"-W", "40", "-H", "30", "--compress", "auto", "--max-bytes",
                                       "40000", "--raw", "frames.bin", kSample});
  EXPECT_EQ(within.status, 0) << within.err.toStdString();
  // The raw file is the very bytes logo.c holds.
  const QByteArray raw = ReadWholeFile(Path(QStringLiteral("frames.bin")));
  // Stops here if the file is missing or too short, before its size is used to build the expected
  // text below.
  ASSERT_GT(raw.size(), 16);
  EXPECT_LT(raw.size(), 40000);
  EXPECT_TRUE(raw.startsWith("TSNA"));
  // Without --name the array is called orb_animation_data. Its declared length has to equal the
  // file's size: 1234 bytes would need `orb_animation_data[1234]`.
  EXPECT_TRUE(ReadWholeFile(Path(QStringLiteral("work/logo.c")))
                  .contains("orb_animation_data[" + QByteArray::number(raw.size()) + "]"));
}

TEST_F(DeviceOutputs, ARunWithoutHeadersTakesAwayThoseAnEarlierRunWrote) {
  const QStringList small{"-W", "20", "-H", "10", kSample};
  ASSERT_EQ(
      Convert(QStringLiteral("work"), QStringList{"--header", "--compress", "lz4"} + small).status,
      0);
  // Without these two checks, finding the headers gone later would prove nothing.
  ASSERT_TRUE(QFileInfo::exists(Path(QStringLiteral("work/logo.h"))));
  ASSERT_TRUE(QFileInfo::exists(Path(QStringLiteral("work/logo_player.h"))));
  ASSERT_EQ(Convert(QStringLiteral("work"), small).status, 0);
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("work/logo.h"))));
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("work/logo_player.h"))));

  // A logo.h of the user's own is no earlier result: it stays.
  ASSERT_TRUE(WriteWholeFile(Path(QStringLiteral("work/logo.h")), "#define MY_OWN 1\n"));
  // The options are the same as in the run that removed the headers, so what differs is the logo.h
  // it finds. Comparing the content below also catches a file that was rewritten and not just one
  // that was deleted.
  ASSERT_EQ(Convert(QStringLiteral("work"), small).status, 0);
  EXPECT_EQ(ReadWholeFile(Path(QStringLiteral("work/logo.h"))), "#define MY_OWN 1\n");
}

}  // namespace
}  // namespace tessarin
