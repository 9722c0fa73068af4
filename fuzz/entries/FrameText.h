#pragma once
// Checks on the text the frame reader appends to logo.c, for the fuzz entries.

#include <QByteArray>

#include <cstddef>
#include <string>

namespace tessarin::fuzzing {

// Reads one frame block from text at pos: words "0xHHHH," (uppercase hex), a line end after
// every 16th and nowhere else. Stops at the first byte that does not continue the block and
// leaves pos there. Returns the number of words, or -1 with why in error when the block is
// malformed (a line end out of place, lowercase digits, a word cut short).
long long ReadFrameBlock(const QByteArray& text, qsizetype& pos, std::string& error);

}  // namespace tessarin::fuzzing
