#pragma once
// Threads for the pixels of one large frame: a still photo's decoding and its first pass
// over its pixels, done in bands side by side. The frames of an animation overlap instead, so
// their work stays on one thread each.

#include <functional>

namespace tessarin::imaging {

// work(0) .. work(count - 1), side by side: count - 1 threads and the calling one. Where no
// thread can be had, the rest are done on the calling thread.
void ForEachBand(int count, const std::function<void(int)>& work);

}  // namespace tessarin::imaging
