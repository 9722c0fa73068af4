/*
 * Checks the frame text in one forward pass with a running word count: a '0' must begin a whole
 * seven-byte word, a line end must close a full row of sixteen, and any other byte ends the block
 * without an error.
 */
#include "fuzz/entries/FrameText.h"

namespace tessarin::fuzzing {

namespace {

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

long long ReadFrameBlock(const QByteArray& text, qsizetype& pos, std::string& error) {
  long long words = 0;
  while (pos < text.size()) {
    if (text[pos] == '\n') {
      // The look back catches a second line end after one row, where the count still divides by
      // 16.
      if (words == 0 || words % 16 != 0 || (pos > 0 && text[pos - 1] == '\n')) {
        error = "line end after word " + std::to_string(words);
        return -1;
      }
      ++pos;
      continue;
    }
    if (text[pos] != '0') break;
    // The length is tested first, so the bytes up to pos + 6 exist.
    if (text.size() - pos < 7 || text[pos + 1] != 'x' || text[pos + 6] != ',') {
      error = "malformed word at byte " + std::to_string(pos);
      return -1;
    }
    for (int i = 2; i < 6; ++i) {
      if (!IsUpperHex(text[pos + i])) {
        error = "malformed hex digit at byte " + std::to_string(pos + i);
        return -1;
      }
    }
    pos += 7;
    ++words;
    // A full row needs its line end even when the text stops there.
    if (words % 16 == 0 && (pos >= text.size() || text[pos] != '\n')) {
      error = "no line end after word " + std::to_string(words);
      return -1;
    }
  }
  return words;
}

}  // namespace tessarin::fuzzing
