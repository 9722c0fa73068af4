#pragma once
// The output source file, logo.c in the work directory: one process-wide stream that the
// conversion run opens, the run and the frame reader write, and the caller closes.

#include <QString>

#include <cstdio>

namespace tessarin {

// Opens "logo.c" in workDir (which ends in '/') for writing, emptying it, unless the stream is
// already open, in which case it is left alone. True when the stream is open afterwards.
bool OpenOutputStream(const QString& workDir);

// The four header lines: width, height, frame count, array opening.
void WriteSourceHeader(int width, int height, int frameCount);

// The comment line that opens every frame block.
void WriteFrameSeparator();

// Writes the closing line and closes the stream, if it is open. False when the stream was
// open and anything written to it since it was opened failed to reach the file (a full disk);
// true otherwise. The dialog ignores the result; the command line reports it.
bool CloseOutputStream();

// The open stream, or null. For the frame reader, which appends the words.
std::FILE* OutputStream();

// Appends raw text to the open stream; nothing when none is open.
void WriteOutput(const char* text, std::size_t size);

}  // namespace tessarin
