/*
 * Checks logo sources by generating C programs around them and handing those to the system's cc.
 * Wrapper or PlayLogo makes the C text, CompileLogo or DumpProgram writes it into scratchDir, and
 * Run starts the compiler and, for a dump, the compiled program, whose printed numbers are parsed
 * into a LogoDump. Failures come back through ok and output. The file names in scratchDir are
 * fixed for each kind of call, so overlapping calls of one kind need separate directories.
 */
#include "tests/support/CCompile.h"

#include <QDir>
#include <QFileInfo>

#include "tests/support/Process.h"
#include "tests/support/TestSupport.h"

namespace tessarin::testing {

namespace {

// The logo is included by absolute path because the wrapper may lie in another directory, and the
// defines must come before that include. CompileLogo asks for the optional assertion without main,
// DumpLogo for main without the assertion.
QByteArray Wrapper(const QString& logoPath, bool checkWordCount, bool withMain) {
  QByteArray text =
      "#include <stdint.h>\n"
      "#define __devinitconst\n"
      "#include \"" +
      QFileInfo(logoPath).absoluteFilePath().toUtf8() + "\"\n";
  if (checkWordCount) {
    text +=
        "_Static_assert(sizeof orb_animation_mask / sizeof orb_animation_mask[0] == "
        "LOGO_W * LOGO_H * FRAME_COUT, \"orb_animation_mask does not hold "
        "LOGO_W * LOGO_H * FRAME_COUT words\");\n";
  }
  if (withMain) {
    text +=
        "#include <stdio.h>\n"
        "int main(void) {\n"
        "  size_t n = sizeof orb_animation_mask / sizeof orb_animation_mask[0];\n"
        "  printf(\"%d %d %d %zu\\n\", LOGO_W, LOGO_H, FRAME_COUT, n);\n"
        "  for (size_t i = 0; i < n; ++i) printf(\"%u\\n\", (unsigned)orb_animation_mask[i]);\n"
        "  return 0;\n"
        "}\n";
  }
  return text;
}

// Runs a program to its end; false when it could not start, crashed or exited non-zero.
bool Run(const QString& program, const QStringList& arguments, QString& errors,
         QByteArray* standardOutput = nullptr) {
  const CliRun run = RunProgram(program, arguments);
  // Messages are appended on success too, so those of the compiler and of the compiled program
  // gather in one string. Stdout joins them unless the caller takes it separately, as DumpProgram
  // does to read the words.
  errors += run.err;
  if (standardOutput != nullptr) {
    *standardOutput = run.out.toUtf8();
  } else {
    errors += run.out;
  }
  return run.finished && run.status == 0;
}

// -Werror makes a warning fail the compile, which Run sees as a non-zero exit, and C11 is the
// standard that brings _Static_assert.
const QStringList kFlags = {QStringLiteral("-std=c11"), QStringLiteral("-Wall"),
                            QStringLiteral("-Wextra"), QStringLiteral("-Werror")};

}  // namespace

CompileResult CompileLogo(const QString& logoPath, const QString& scratchDir, bool checkWordCount) {
  CompileResult result;
  const QDir dir(scratchDir);
  const QString source = dir.filePath(QStringLiteral("logo_check.c"));
  if (!WriteWholeFile(source, Wrapper(logoPath, checkWordCount, false))) {
    result.output = QStringLiteral("cannot write ") + source;
    return result;
  }
  // -c stops before linking, so the wrapper needs no main here.
  result.ok = Run(QStringLiteral("cc"),
                  kFlags + QStringList{QStringLiteral("-c"), source, QStringLiteral("-o"),
                                       dir.filePath(QStringLiteral("logo_check.o"))},
                  result.output);
  return result;
}

QStringList StrictCFlags() {
  return {QStringLiteral("-std=c99"), QStringLiteral("-Wall"), QStringLiteral("-Wextra"),
          QStringLiteral("-Werror"), QStringLiteral("-pedantic")};
}

namespace {

// Compiles `text` into a program that prints the three macros and the count of words on its
// first line, then one word a line, runs it and reads that back.
LogoDump DumpProgram(const QByteArray& text, const QStringList& flags, const QString& scratchDir,
                     const QString& name) {
  LogoDump dump;
  const QDir dir(scratchDir);
  const QString source = dir.filePath(name + QStringLiteral(".c"));
  const QString program = dir.filePath(name);
  if (!WriteWholeFile(source, text)) {
    dump.compile.output = QStringLiteral("cannot write ") + source;
    return dump;
  }
  if (!Run(QStringLiteral("cc"), flags + QStringList{source, QStringLiteral("-o"), program},
           dump.compile.output)) {
    return dump;
  }
  QByteArray out;
  // A non-zero exit ends here with ok still false, which is how PlayLogo's program reports a frame
  // that did not decode.
  if (!Run(program, {}, dump.compile.output, &out)) return dump;

  const QList<QByteArray> lines = out.split('\n');
  const QList<QByteArray> head = lines.value(0).split(' ');
  // A first line such as 80 60 10 48000 splits into the four parts expected here.
  if (head.size() != 4) {
    dump.compile.output += QStringLiteral("unexpected output of the dump program\n");
    return dump;
  }
  dump.width = head[0].toInt();
  dump.height = head[1].toInt();
  dump.frameCount = head[2].toInt();
  const qsizetype count = head[3].toLongLong();
  // The header is at index 0 and the last word at index count, so the loop below needs count + 1
  // entries.
  if (lines.size() < count + 1) {
    dump.compile.output += QStringLiteral("the dump program stopped early\n");
    return dump;
  }
  dump.words.reserve(static_cast<std::size_t>(count));
  for (qsizetype i = 1; i <= count; ++i) {
    dump.words.push_back(static_cast<std::uint16_t>(lines[i].toUInt()));
  }
  // Set last, so an early return leaves ok false even when the compile succeeded or the dimensions
  // are already filled in.
  dump.compile.ok = true;
  return dump;
}

}  // namespace

LogoDump DumpLogo(const QString& logoPath, const QString& scratchDir) {
  return DumpProgram(Wrapper(logoPath, false, true), kFlags, scratchDir,
                     QStringLiteral("logo_dump"));
}

LogoDump PlayLogo(const QString& workDir, const QString& scratchDir) {
  const QByteArray dir = QDir(workDir).absolutePath().toUtf8();
  // The decoder writes into one static buffer, which keeps its contents from frame to frame. The
  // word count is worked out from the macros, and pixel i of frame f ends up at index f * LOGO_W *
  // LOGO_H + i of the words.
  const QByteArray text =
      "#include <stdint.h>\n#include <stdio.h>\n#define __devinitconst\n"
      "#include \"" +
      dir + "/logo.c\"\n#include \"" + dir +
      "/logo_player.h\"\n"
      "static uint16_t pixels[LOGO_W * LOGO_H];\n"
      "int main(void) {\n"
      "  unsigned f, i;\n"
      "  printf(\"%d %d %d %lu\\n\", LOGO_W, LOGO_H, FRAME_COUT,\n"
      "         (unsigned long)LOGO_W * LOGO_H * FRAME_COUT);\n"
      "  for (f = 0; f < FRAME_COUT; ++f) {\n"
      "    if (orb_animation_decode(f, pixels) != 0) return 1;\n"
      "    for (i = 0; i < LOGO_W * LOGO_H; ++i) printf(\"%u\\n\", (unsigned)pixels[i]);\n"
      "  }\n"
      "  return 0;\n"
      "}\n";
  return DumpProgram(text, StrictCFlags(), scratchDir, QStringLiteral("logo_play"));
}

}  // namespace tessarin::testing
