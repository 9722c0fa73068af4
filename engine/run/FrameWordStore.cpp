/*
 * Keeps the 16-bit words of a run's frames in an unnamed file, each frame at a fixed offset, and
 * later maps them all for reading. Open makes the file and sets the frame size and count that Put
 * checks against and Map takes its length from. Put changes no member and writes at an offset of
 * its own, so threads putting different frames share only the descriptor.
 */
#include "engine/run/FrameWordStore.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/FailureReason.h"
#include "engine/output/OutputStream.h"
#include "engine/output/WorkFolder.h"

namespace tessarin {

FrameWordStore::~FrameWordStore() { Close(); }

// Harmless when repeated, since both members are reset. The frame size and count stay, as munmap
// needs the length that Map used.
void FrameWordStore::Close() {
  if (m_words != nullptr) ::munmap(const_cast<std::uint16_t*>(m_words), Bytes());
  m_words = nullptr;
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool FrameWordStore::Open(const QString& folder, std::uint64_t frameWords, std::uint32_t frameCount,
                          QString& reason) {
  const QByteArray path = QFile::encodeName(folder);
  m_fd = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (m_fd < 0) {
    // A file system without unnamed files: a name of the run's, gone at once.
    QByteArray name =
        path + '/' + kTemporaryPrefix + QByteArray::number(::getpid()) + "-words-XXXXXX";
    // mkostemp fills in the X's within `name` itself, so the unlink below removes the very file
    // made; its data lasts until the descriptor is closed.
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd >= 0) ::unlink(name.constData());
  }
  if (m_fd < 0) {
    reason = QStringLiteral("%1: no room for the frames' words (%2)")
                 .arg(folder, imaging::SystemError(errno));
    return false;
  }
  m_frameWords = frameWords;
  m_frameCount = frameCount;
  return true;
}

bool FrameWordStore::Put(std::uint32_t number, const FrameBmpPixels& frame,
                         const WordLayout& layout, QString& reason) const {
  // Number 0 would wrap around in `number - 1` below, and a frame of another size would spill into
  // its neighbour's place or leave a gap.
  if (frame.bitCount != 16 || !frame.pixels || number == 0 || number > m_frameCount ||
      std::uint64_t(frame.width) * std::uint64_t(frame.rows) != m_frameWords) {
    reason = QStringLiteral("its words could not be read back");
    return false;
  }
  std::vector<std::uint16_t> words;
  std::vector<std::uint8_t> deviceRow;
  try {
    words.resize(static_cast<std::size_t>(m_frameWords));
  } catch (const std::bad_alloc&) {
    reason = QStringLiteral("out of memory for its words");
    return false;
  }
  std::uint16_t* out = words.data();
  for (int y = 0; y < frame.rows; ++y) {
    const std::uint8_t* row =
        DeviceRow(frame.StoredRow(frame.PictureRow(y)), frame.width, layout, deviceRow);
    // Low byte first whatever the host: the bytes 0x34 0x12 make the word 0x1234.
    for (int x = 0; x < frame.width; ++x, row += 2)
      *out++ = static_cast<std::uint16_t>(row[0] | row[1] << 8);
  }
  // Frame 3 at 800 x 600 starts at byte 2 * 480000 * 2 = 1920000; the 64-bit m_frameWords keeps
  // the product from overflowing.
  if (const int failed = WriteWholeAt(m_fd, reinterpret_cast<const char*>(words.data()),
                                      words.size() * 2, (number - 1) * m_frameWords * 2);
      failed != 0) {
    reason = QStringLiteral("its words could not be kept (%1)").arg(imaging::SystemError(failed));
    return false;
  }
  return true;
}

bool FrameWordStore::Map(QString& reason) {
  // mmap refuses a length of zero, so an empty store succeeds with nothing mapped.
  if (Bytes() == 0) return true;
  void* mapped = ::mmap(nullptr, Bytes(), PROT_READ, MAP_SHARED, m_fd, 0);
  if (mapped == MAP_FAILED) {
    reason = QStringLiteral("the frames' words cannot be read again (%1)")
                 .arg(imaging::SystemError(errno));
    return false;
  }
  // Encoding reads each frame once, from several threads, frame by frame.
  ::madvise(mapped, Bytes(), MADV_WILLNEED);
  m_words = static_cast<const std::uint16_t*>(mapped);
  return true;
}

}  // namespace tessarin
