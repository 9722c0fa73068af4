#pragma once
// What a process that converts pictures sets once at its start, before any picture is read.

namespace tessarin {

// Raises the decoders' allocation limit to 1 GiB, so that large photos decode while headers
// that declare absurd sizes still fail like undecodable files; and keeps frame-sized blocks in
// the C library's heap when they are freed, so that the next frame reuses them instead of
// faulting fresh pages in; and holds Qt's thread pool to the cores the process may use.
void TuneProcess();

}  // namespace tessarin
