#pragma once
// The output source file, logo.c in the work directory: one process-wide stream that the
// conversion run opens, the run and the frame reader write, and the caller closes.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/output/LogoStyle.h"

namespace tessarin {

// Opens fileName in workDir (which ends in '/') for writing, emptying it. A stream that is
// still open is never reused, since its file belongs to another run (perhaps in another
// folder): the call then fails and leaves that stream alone. True when this call opened it.
bool OpenOutputStream(const QString& workDir, const QString& fileName = QStringLiteral("logo.c"));

// The four header lines: width, height, frame count, array opening (LogoHeaderText).
void WriteSourceHeader(int width, int height, int frameCount, const LogoStyle& style = {});

// The comment line that opens every frame block.
void WriteFrameSeparator();

// Writes the closing line and closes the stream, if it is open. False when the stream was
// open and anything written to it since it was opened failed to reach the file (a full disk);
// true otherwise. The dialog ignores the result; the command line reports it.
bool CloseOutputStream();

// The output stream of one run, closed when the run's scope ends however the run ends, so that
// no stream outlives the run that opened it.
class OutputStreamScope {
 public:
  OutputStreamScope() = default;
  OutputStreamScope(const OutputStreamScope&) = delete;
  OutputStreamScope& operator=(const OutputStreamScope&) = delete;
  ~OutputStreamScope() { Close(); }

  // As OpenOutputStream.
  bool Open(const QString& workDir, const QString& fileName);
  // CloseOutputStream, for the stream this scope opened; true when nothing is open.
  bool Close();

 private:
  bool m_opened = false;
};

// The open stream, or null. For the frame reader, which appends the words.
std::FILE* OutputStream();

// Appends raw text to the open stream; nothing when none is open.
void WriteOutput(const char* text, std::size_t size);

// Where a frame's block goes when its offset is known before it is made (every block before it
// of a known size): written there by whichever thread formats it, so that no copy of it waits
// for the stream's turn. Valid while the stream is open.
struct BlockPlace {
  int fd = -1;  // none
  std::uint64_t offset = 0;
};
// The open stream's file at `offset`; fd -1 when none is open or the file cannot take writes at
// offsets (not a regular file).
BlockPlace OutputBlockPlace(std::uint64_t offset);
// Writes all `size` bytes into `fd` at `offset`, through short writes and interruptions; 0, or
// the errno of the write that failed (ENOSPC for one that wrote nothing).
int WriteWholeAt(int fd, const char* data, std::size_t size, std::uint64_t offset);
// Writes at the place and moves it on, from any thread. A failure is kept, and makes
// CloseOutputStream fail with its errno.
void WriteOutputAt(BlockPlace& place, const char* text, std::size_t size);
// The stream goes on at `offset`: past the blocks written at their places.
void SeekOutput(std::uint64_t offset);

}  // namespace tessarin
