#pragma once
// Frames' own work on threads of the run's own, finished in frame order on the thread that
// made the pipeline.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/FailureReason.h"
#include "engine/core/FrameThreads.h"
#include "engine/run/FrameWork.h"

namespace tessarin {

// Frames in flight hold at least this much between them when they need it.
constexpr std::uint64_t kFrameBytesInFlight = std::uint64_t{16} << 20;

// What frames in flight may hold between them, and so how many workers are started: room for
// every one of `workers` frames of `frameBytes` each, at least kFrameBytesInFlight, and never
// more than a sixteenth of the machine's memory (so that large frames still get more than one
// worker where memory allows, and a small machine is never crowded by them). Each worker's heap
// keeps what its frames used, so the peak grows with the workers started.
std::uint64_t FrameBytesInFlight(std::uint64_t frameBytes, unsigned workers);

// Frames' own work on threads of the run's own, finished in frame order on the thread that
// made the pipeline. With one thread everything happens in place, as each frame comes. At
// most `maxInFlight` frames are begun and not finished, so memory stays flat in frames.
class FramePipeline {
 public:
  using Finish = std::function<void(FrameDone&)>;

  // Up to `threads` workers, as many as can be started; with none, every frame is done in
  // place.
  FramePipeline(unsigned threads, std::size_t maxInFlight, Finish finish,
                std::uint64_t bytesInFlight = kFrameBytesInFlight);
  ~FramePipeline() {
    {
      const std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_queued.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // `bytes`: about what the frame holds until it is finished.
  void Add(std::function<FrameDone()> work, std::uint64_t bytes) {
    if (m_threads.empty()) {
      imaging::TakeFailureReason(Ok);  // as on a worker: an earlier reason is not this frame's
      FrameDone done = work();
      m_finish(done);
      return;
    }
    while (!m_order.empty() &&
           (m_order.size() >= m_maxInFlight || m_bytesInFlight + bytes > m_maxBytesInFlight))
      FinishFront();
    auto entry = std::make_shared<Entry>();
    entry->work = std::move(work);
    entry->bytes = bytes;
    m_bytesInFlight += bytes;
    {
      const std::lock_guard lock(m_mutex);
      m_queue.push_back(entry);
    }
    m_order.push_back(std::move(entry));
    m_queued.notify_one();
    FinishReady();
  }
  // A frame that needs no work of its own, in its place among the others.
  void AddDone(FrameDone done) {
    if (m_threads.empty()) {
      m_finish(done);
      return;
    }
    auto entry = std::make_shared<Entry>();
    entry->done = std::move(done);
    entry->ready = true;
    m_order.push_back(std::move(entry));
    FinishReady();
  }
  void FinishAll() {
    while (!m_order.empty()) FinishFront();
  }

 private:
  struct Entry {
    std::function<FrameDone()> work;
    FrameDone done;
    bool ready = false;  // guarded by m_mutex once queued
    std::uint64_t bytes = 0;
  };

  void Work() {
    for (;;) {
      std::shared_ptr<Entry> entry;
      {
        std::unique_lock lock(m_mutex);
        m_queued.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        entry = std::move(m_queue.front());
        m_queue.pop_front();
      }
      // A reason left on this thread by another frame's work is not this frame's.
      imaging::TakeFailureReason(Ok);
      FrameDone done = entry->work();
      entry->work = nullptr;
      {
        const std::lock_guard lock(m_mutex);
        entry->done = std::move(done);
        entry->ready = true;
      }
      m_readied.notify_all();
    }
  }

  void FinishFront() {
    std::shared_ptr<Entry> entry = std::move(m_order.front());
    m_order.pop_front();
    {
      std::unique_lock lock(m_mutex);
      m_readied.wait(lock, [&entry] { return entry->ready; });
    }
    m_bytesInFlight -= entry->bytes;
    m_finish(entry->done);
  }

  void FinishReady() {
    while (!m_order.empty()) {
      {
        const std::lock_guard lock(m_mutex);
        if (!m_order.front()->ready) return;
      }
      FinishFront();
    }
  }

  const std::size_t m_maxInFlight;
  const std::uint64_t m_maxBytesInFlight;
  Finish m_finish;
  std::deque<std::shared_ptr<Entry>> m_order;  // begun, not finished, in frame order
  std::uint64_t m_bytesInFlight = 0;
  std::mutex m_mutex;
  std::condition_variable m_queued;
  std::condition_variable m_readied;
  std::deque<std::shared_ptr<Entry>> m_queue;  // not yet taken by a thread
  bool m_stop = false;
  std::vector<std::thread> m_threads;
};

}  // namespace tessarin
