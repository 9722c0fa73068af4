#pragma once
// A picture file as the decoders read it: through a buffer, and closed between frames.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Status.h"

struct stat;

namespace tessarin::imaging {

// What tells one state of a file from another without reading it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  std::int64_t mtimeNanoseconds = 0;
  std::int64_t ctimeSeconds = 0;
  std::int64_t ctimeNanoseconds = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
FileIdentity IdentityOf(const struct stat& st);

// A picture file read through a buffer. Between frames it is parked: closed, so that a kept
// decoder holds no file open (a removable disk can be unmounted), and read on afterwards only
// while it is the very file first opened.
class ParkedFile {
 public:
  ~ParkedFile();
  ParkedFile(const ParkedFile&) = delete;
  ParkedFile& operator=(const ParkedFile&) = delete;

  // Opens a regular file; fails with its reason recorded.
  static Status Open(const QString& path, std::unique_ptr<ParkedFile>& file);

  const QString& Path() const { return m_path; }
  const FileIdentity& Identity() const { return m_identity; }
  std::int64_t Size() const { return m_identity.size; }

  // Up to `length` bytes from the current position; fewer at the end of the file or when it
  // cannot be read (AtEnd, Failed tell which).
  std::size_t Read(void* into, std::size_t length);
  void Seek(std::int64_t position);
  std::int64_t Position() const { return m_position; }
  std::int64_t Left() const { return m_identity.size - m_position; }
  // The last read stopped at the end of the file.
  bool AtEnd() const { return m_atEnd; }
  // A read failed, or the file changed or vanished while parked.
  bool Failed() const { return m_failed; }

  void Park();
  // False when the file is no longer the one first opened.
  bool Resume();

 private:
  ParkedFile() = default;
  bool Fill(std::int64_t at);

  QString m_path;
  QByteArray m_native;
  int m_fd = -1;
  FileIdentity m_identity;
  std::int64_t m_position = 0;
  std::vector<std::uint8_t> m_buffer;
  std::int64_t m_bufferAt = 0;  // file offset of m_buffer[0]
  std::size_t m_buffered = 0;
  bool m_atEnd = false;
  bool m_failed = false;
};

}  // namespace tessarin::imaging
