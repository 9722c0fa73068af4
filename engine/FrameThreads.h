#pragma once
// Threads for the pixels of one large frame: a still photo's decoding and its first pass
// over its pixels, done in bands side by side. The frames of an animation overlap instead, so
// their work stays on one thread each.

#include <functional>

namespace tessarin::imaging {

// The threads one frame's work may use on the calling thread: 1 unless a scope there says
// more (a run sets it for its duration, on its own thread).
unsigned FrameThreads();
class FrameThreadsScope {
 public:
  explicit FrameThreadsScope(unsigned threads);
  ~FrameThreadsScope();
  FrameThreadsScope(const FrameThreadsScope&) = delete;
  FrameThreadsScope& operator=(const FrameThreadsScope&) = delete;

 private:
  unsigned m_before;
};

// work(0) .. work(count - 1), side by side: count - 1 threads and the calling one. Where no
// thread can be had, the rest are done on the calling thread.
void ForEachBand(int count, const std::function<void(int)>& work);

}  // namespace tessarin::imaging
