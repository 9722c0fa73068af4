#pragma once
// Paths of the running program and the few file-system queries the engine makes.

#include <QString>

#include <cstddef>

namespace tessarin {

// The longest path, terminator included, that the C runtime's file functions take here.
inline constexpr std::size_t MAX_PATH = 4096;

// Full path of the running executable, from /proc/self/exe; empty when it cannot be read.
QString GetModuleFileName();

// The directory part of an executable's path with its trailing '/'; empty when the path
// holds no '/'.
QString ExeDirectoryOf(const QString& exePath);

bool PathIsDirectory(const QString& path);

// Creates one directory (not its parents). True when it was created.
bool CreateDirectory(const QString& path);

// False for a path that holds U+FFFD: Qt decodes bytes that are not UTF-8 into that character,
// so such a path names another file than the one it was read from.
bool IsFaithfulPath(const QString& path);

// False unless the bytes are valid UTF-8: the only file names that survive into a QString.
bool IsValidUtf8(const QByteArray& bytes);

// `text` with C0 controls and DEL as \xHH, for messages: a name with a line end in it cannot
// make a line (or a sentence) of its own.
QString EscapedControls(const QString& text);

}  // namespace tessarin
