#pragma once
// Threads for the engine's work beside a run's own: a still photo's bands, a run's workers, the
// files of a sequence read ahead. None of them is needed: where the system gives no thread,
// the work is done on the thread that asked.

#include <functional>
#include <thread>

namespace tessarin::imaging {

// Starts `thread` running `work`; false, with `thread` left empty, when the system (or a test)
// gives no more threads.
bool StartThread(std::thread& thread, std::function<void()> work);

// Whether one more thread may be started (and counts it as started): for what starts its
// threads through the standard library's own means (std::async).
bool MayStartThread();

// For tests: thread starts fail after this many more (none fail when negative, the default).
void FailThreadStartsAfterForTesting(int starts);

// work(0) .. work(count - 1), side by side: count - 1 threads and the calling one. Where no
// thread can be had, the rest are done on the calling thread.
void ForEachBand(int count, const std::function<void(int)>& work);

}  // namespace tessarin::imaging
