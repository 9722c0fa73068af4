// logo_player.h as firmware builds it: the host C compiler, strict, with the data as logo.c
// holds it, playing every frame back against the words; and the Cortex-M0 cross compiler,
// whose code size is what the player costs in flash.

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include "engine/output/FrameCodec.h"
#include "tests/support/CodecAnimations.h"
#include "tests/support/Process.h"
#include "tests/support/TestSupport.h"

namespace tessarin {
namespace {

using testing::Animation;

// Writes C sources around the generated player header, compiles them with real compilers and
// judges the result. For the host, DataFile supplies the blob and the expected words, PlayText a C
// function that compares them, and the program's exit status tells which animation failed at which
// step. For the Cortex-M0 nothing is run; the size of the object's code section is read instead.
// Both builds share these strict flags, so a single warning from the header fails them.
const QStringList kStrict = {"-std=c99", "-Wall", "-Wextra", "-Werror", "-pedantic"};

// The name becomes a folder and the prefix of C symbols, so it must be a valid identifier and
// unique within the program. Qualifier and alignment are pasted into the array's declaration and
// may be empty.
struct Played {
  Animation animation;
  CompressMode mode;
  unsigned keyEvery;
  std::string name;
  std::string qualifier;
  std::string alignment;
};

// data.c: the blob as logo.c holds it, and the words it must give, as C arrays.
QByteArray DataFile(const Played& p) {
  const Animation& a = p.animation;
  const EncodedAnimation e = EncodeAnimation(
      a.width, a.height, static_cast<std::uint32_t>(a.frames.size()),
      [&a](std::uint32_t f) { return a.frames[f].data(); }, CodecOptions{p.mode, p.keyEvery}, 2);
  std::string text = "#include <stdint.h>\n" +
                     BlobArrayText(e.blob, p.name, p.qualifier, p.alignment) + "const uint16_t " +
                     p.name + "_expected[] = {\n";
  // Frames are laid end to end, so word i of frame f stands at f * n + i, where the generated
  // player looks for it. This needs all frames to be the same size.
  for (const std::vector<std::uint16_t>& frame : a.frames)
    for (std::uint16_t w : frame) text += std::to_string(w) + ",";
  text += "\n};\n";
  return QByteArray::fromStdString(text);
}

// Plays every frame in order, then every frame that stands alone over a spoilt buffer, then
// one past the end.
std::string PlayText(const Played& p) {
  const std::string n = p.name, w = std::to_string(p.animation.width),
                    h = std::to_string(p.animation.height),
                    count = std::to_string(p.animation.frames.size());
  // Each step has its own return value: 1 and 2 for a refused frame or a wrong word in ordered
  // play, 3 and 4 for the same over a spoilt buffer, 5 if the frame past the end is accepted. The
  // pixel array is static to keep it off the stack.
  return "int play_" + n + "(void) {\n  static uint16_t pixels[" + w + " * " + h +
         "];\n  unsigned f, i, n = " + w + " * " + h + ";\n  for (f = 0; f < " + count +
         "; ++f) {\n    if (" + n + "_decode(f, pixels) != 0) return 1;\n" +
         "    for (i = 0; i < n; ++i) if (pixels[i] != " + n +
         "_expected[f * n + i]) return 2;\n  }\n  for (f = 0; f < " + count + "; ++f) {\n    if (" +
         n + "_is_key(f) != 1) continue;\n" + "    memset(pixels, 0x5A, sizeof pixels);\n    if (" +
         n +
         "_decode(f, pixels) != 0) return 3;\n    for (i = 0; i < n; ++i) if (pixels[i] != " + n +
         "_expected[f * n + i]) return 4;\n  }\n  return " + n + "_decode(" + count +
         ", pixels) < 0 ? 0 : 5;\n}\n";
}

TEST(PlayerBuild, HostCompilerPlaysEveryFrameOfTwoAnimationsInOneProgram) {
  const std::vector<Played> played = {
      {testing::BootScreen(80, 60, 10), CompressMode::Auto, 4, "orb_animation", "", ""},
      {testing::FewColours(37, 23, 9, 3), CompressMode::Auto, 0, "spinner", "__devinitconst",
       "__attribute__((aligned(4)))"},
      {testing::FullMotion(48, 30, 6), CompressMode::Lz4, 0, "motion", "", ""},
      {testing::MovingSquare(64, 40, 12), CompressMode::Delta, 5, "square", "", ""},
      {testing::ColourTiles(41, 23, 3), CompressMode::Auto, 0, "tiles", "", ""}};
  QDir dir(testing::TestOutputDir() + "/player-host");
  // Clears what an earlier run left, so a stale header or program cannot stand in for one that
  // failed to be made.
  dir.removeRecursively();
  ASSERT_TRUE(QDir().mkpath(dir.path()));
  QByteArray includes = "#include <stdint.h>\n#include <string.h>\n";
  QByteArray mainText, secondText;
  QStringList sources;
  for (const Played& p : played) {
    const QString name = QString::fromStdString(p.name);
    // Every header has the same file name, so each goes into a folder named after its animation
    // and is included by that path.
    ASSERT_TRUE(dir.mkpath(name));
    ASSERT_TRUE(testing::WriteWholeFile(dir.filePath(name + "/logo_player.h"),
                                        QByteArray::fromStdString(PlayerHeaderText(p.name))));
    ASSERT_TRUE(testing::WriteWholeFile(dir.filePath(name + "/data.c"), DataFile(p)));
    // Added before the size is tested below, so the count starts at 1: the first, third and fifth
    // players go to main.c, the second and fourth to second.c.
    sources << dir.filePath(name + "/data.c");
    includes += "#include \"" + name.toUtf8() + "/logo_player.h\"\n";
    includes += "extern const uint16_t " + name.toUtf8() + "_expected[];\n";
    // Half the players live in a second file that includes the same headers.
    (sources.size() % 2 ? mainText : secondText) += QByteArray::fromStdString(PlayText(p));
    // Prototypes go in front of the text so that main can call the players defined in second.c as
    // well.
    mainText = "int play_" + name.toUtf8() + "(void);\n" + mainText;
  }
  mainText += "int main(void) {\n  int status = 0;\n";
  // The exit status joins the animation's index and the failed step: 12 means the second animation
  // gave a wrong word in ordered play. The largest, 45, still fits an exit status.
  for (const Played& p : played)
    mainText += "  if (!status) status = play_" + QByteArray::fromStdString(p.name) + "();\n" +
                "  if (status) return 10 * " + QByteArray::number(&p - played.data()) +
                " + status;\n";
  mainText += "  return status;\n}\n";
  ASSERT_TRUE(testing::WriteWholeFile(dir.filePath("main.c"), includes + mainText));
  // Both files include all five headers but call only some of the players, so header functions
  // left unused must not raise a warning.
  ASSERT_TRUE(testing::WriteWholeFile(dir.filePath("second.c"), includes + secondText));
  sources << dir.filePath("main.c") << dir.filePath("second.c");

  const QString program = dir.filePath("play");
  // The empty definition removes __devinitconst, which the host compiler does not know.
  const testing::CliRun build = testing::RunProgram(
      "cc", kStrict + QStringList{"-D__devinitconst=", "-I", dir.path(), "-o", program} + sources);
  ASSERT_TRUE(build.finished && build.status == 0) << build.err.toStdString();
  const testing::CliRun run = testing::RunProgram(program, {});
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.status, 0) << "10 * animation + failed step";
}

// The player's whole decoder for a Cortex-M0, as firmware builds it: at most 2 KiB of code.
TEST(PlayerBuild, FitsInTwoKibibytesOfCortexM0Code) {
  QDir dir(testing::TestOutputDir() + "/player-m0");
  dir.removeRecursively();
  ASSERT_TRUE(QDir().mkpath(dir.path()));
  ASSERT_TRUE(testing::WriteWholeFile(
      dir.filePath("logo_player.h"), QByteArray::fromStdString(PlayerHeaderText("orb_animation"))));
  // These two functions have external linkage, so the compiler must keep the decoder and the key
  // test; without callers, static functions could be dropped and the size would mean nothing.
  ASSERT_TRUE(testing::WriteWholeFile(
      dir.filePath("player.c"),
      "#include \"logo_player.h\"\n"
      "int play(unsigned frame, uint16_t *pixels) { return orb_animation_decode(frame, pixels); }\n"
      "int key(unsigned frame) { return orb_animation_is_key(frame); }\n"));
  const QString object = dir.filePath("player.o");
  // Compiles without linking, so the figure covers this object alone; a library helper it called
  // would not be counted.
  const testing::CliRun build = testing::RunProgram(
      "arm-none-eabi-gcc", QStringList{"-mcpu=cortex-m0", "-mthumb", "-Os", "-ffreestanding"} +
                               kStrict + QStringList{"-c", dir.filePath("player.c"), "-o", object});
  ASSERT_TRUE(build.finished && build.status == 0) << build.err.toStdString();
  const testing::CliRun size = testing::RunProgram("arm-none-eabi-size", {"-A", object});
  ASSERT_EQ(size.status, 0) << size.err.toStdString();
  // The multiline option lets the anchor match at each line of the section table, and the space
  // required after .text keeps out sections whose names merely begin with it.
  const QRegularExpressionMatch text =
      QRegularExpression(R"(^\.text\s+(\d+))", QRegularExpression::MultilineOption).match(size.out);
  ASSERT_TRUE(text.hasMatch()) << size.out.toStdString();
  const int bytes = text.captured(1).toInt();
  std::printf("player .text for a Cortex-M0: %d bytes\n", bytes);
  // The lower bound catches an object from which the decoder has gone missing, which would
  // otherwise pass the size limit easily.
  EXPECT_GT(bytes, 200);
  EXPECT_LE(bytes, 2048);
}

}  // namespace
}  // namespace tessarin
