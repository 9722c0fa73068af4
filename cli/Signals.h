#pragma once
// Ctrl-C and SIGTERM for tessarin-convert. While the run works, the first of them asks it to
// stop: it finishes the frames in flight and removes its temporaries before it returns. At any
// other time (before the run holds the work folder, while it waits for it, after it ended), and
// on a second one, the process exits at once: then nothing of its own is in the work folder, or
// the next run there removes it.

namespace tessarin::cli {

// Blocks SIGINT and SIGTERM in the calling thread, so in every thread started after it, and
// starts the one thread that takes them. First thing in main(), before any other thread. A
// signal the process was started with ignored (a job in the background of a script) stays
// ignored.
void TakeStopSignals();

// Where the run stands, as its host learns it. Working: from the first time the run asks
// whether to stop, which it does only once it holds the work folder. Waiting: the run waits for
// another one to let go of the folder and holds nothing there. Ended: the run returned.
void RunWorking();
void RunWaiting();
void RunEnded();

// The signal that asked the run to stop; 0 when none did.
int StopSignal();

}  // namespace tessarin::cli
