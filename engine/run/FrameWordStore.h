#pragma once
// Every frame's words as logo.c would hold them, kept while the frames are made so that they
// can be encoded together at the end. 240 frames at 800 x 600 are 230 MB: they go to a file
// with no name in the folder the run stages its result in, where the page cache holds what
// memory allows and the disk the rest; nothing of it outlives the run, however it ends.

#include <QString>

#include <cstddef>
#include <cstdint>

#include "engine/output/FrameBmp.h"
#include "engine/output/WordLayout.h"

namespace tessarin {

class FrameWordStore {
 public:
  FrameWordStore() = default;
  ~FrameWordStore();
  FrameWordStore(const FrameWordStore&) = delete;
  FrameWordStore& operator=(const FrameWordStore&) = delete;

  // Room for `frameCount` frames of `frameWords` words in `folder`; false, with why, when the
  // file cannot be made.
  bool Open(const QString& folder, std::uint64_t frameWords, std::uint32_t frameCount,
            QString& reason);
  bool IsOpen() const { return m_fd >= 0; }
  // Frame `number` (1-based) from its frame file's pixels, laid out as the panel wants. Any
  // thread may put any frame; false, with why, when they cannot be kept.
  bool Put(std::uint32_t number, const FrameBmpPixels& frame, const WordLayout& layout,
           QString& reason) const;
  // Once every frame is put: maps the words for reading; false, with why, when it cannot.
  bool Map(QString& reason);
  // Frame `index` (0-based), after Map.
  const std::uint16_t* Frame(std::uint32_t index) const {
    return m_words + static_cast<std::size_t>(index) * static_cast<std::size_t>(m_frameWords);
  }
  std::uint64_t Bytes() const { return m_frameWords * 2 * m_frameCount; }
  // Lets the words go once they are encoded: the mapping and the file.
  void Close();

 private:
  int m_fd = -1;
  std::uint64_t m_frameWords = 0;
  std::uint32_t m_frameCount = 0;
  const std::uint16_t* m_words = nullptr;
};

}  // namespace tessarin
