#pragma once
// The real consumer of logo.c: the system C compiler. The file is compiled as it stands on
// disk, included by a small wrapper that gives it what the device's build gives it
// (uint16_t from <stdint.h>, __devinitconst defined empty) and asserts at compile time that
// the array holds LOGO_W * LOGO_H * FRAME_COUT words.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace tessarin::testing {

struct CompileResult {
  bool ok = false;  // the compiler (and, for a dump, the program) succeeded
  QString output;   // everything the compiler and the program said on stderr
};

// Compiles logoPath to an object file in scratchDir with `cc -std=c11 -Wall -Wextra -Werror`.
// With checkWordCount, a _Static_assert fails the compile unless the array has
// LOGO_W * LOGO_H * FRAME_COUT elements.
CompileResult CompileLogo(const QString& logoPath, const QString& scratchDir,
                          bool checkWordCount = true);

struct LogoDump {
  CompileResult compile;
  int width = 0;                     // LOGO_W
  int height = 0;                    // LOGO_H
  int frameCount = 0;                // FRAME_COUT
  std::vector<std::uint16_t> words;  // orb_animation_mask, in order
};

// Compiles logoPath into a small program in scratchDir, runs it, and reads back the three
// macros and every word of the array as the compiler understood them. The word-count
// assertion is not made here, so files that fail it can still be looked into.
LogoDump DumpLogo(const QString& logoPath, const QString& scratchDir);

// The flags firmware builds are held to: C99, every warning an error, pedantic.
QStringList StrictCFlags();

// Compiles the compressed logo.c of workDir with its logo_player.h into a program (with
// StrictCFlags), which decodes every frame in order through NAME_decode; the words are every
// frame's, as the player gave them. Its macros are the default name's.
LogoDump PlayLogo(const QString& workDir, const QString& scratchDir);

}  // namespace tessarin::testing
