#pragma once
// The decoders a conversion (or any other user of pictures) keeps between loads of the same
// file: a conversion loads its picture once per frame and selects the next frame each time, so
// the decoders of the last two files loaded are kept, each positioned after the frame it
// decoded last, for as long as its file is unchanged. The cache belongs to what uses it: a
// run's goes when the run ends.

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/Status.h"
#include "engine/decode/Decoder.h"

namespace tessarin::imaging {

class DecoderCache {
 public:
  // threads, options: what each decoder it opens may use for one frame, and how it shows its
  // frames (Decoder::Open).
  explicit DecoderCache(unsigned threads = 1, const DecodeOptions& options = {})
      : m_threads(threads > 0 ? threads : 1), m_options(options) {}
  DecoderCache(const DecoderCache&) = delete;
  DecoderCache& operator=(const DecoderCache&) = delete;

  unsigned Threads() const { return m_threads; }

  // The decoder for the file at `path`: a kept one when the file is the same and unchanged,
  // else a new one (which is then kept in place of the least recently used). Fails like a
  // fresh load, with the reason recorded. Safe from any thread.
  Status Acquire(const QString& path, std::shared_ptr<Decoder>& decoder);
  // Drops the kept decoders.
  void Clear();

 private:
  const unsigned m_threads;
  const DecodeOptions m_options;
  std::mutex m_mutex;
  std::vector<std::shared_ptr<Decoder>> m_kept;  // most recently used first
};

// Why the file at `path` cannot be a picture before anything is read (missing, a directory,
// a device), recorded as the reason; Ok for a regular file, whose identity is then `identity`.
Status RegularFile(const QString& path, FileIdentity& identity);

}  // namespace tessarin::imaging
