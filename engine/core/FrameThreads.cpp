#include "engine/core/FrameThreads.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace tessarin::imaging {

void ForEachBand(int count, const std::function<void(int)>& work) {
  std::vector<std::thread> helpers;
  int started = 1;
  for (; started < count; ++started) {
    try {
      helpers.emplace_back(work, started);
    } catch (const std::system_error&) {
      break;
    }
  }
  work(0);
  for (int band = started; band < count; ++band) work(band);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace tessarin::imaging
