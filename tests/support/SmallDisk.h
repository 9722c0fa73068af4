#pragma once
// A disk that fills up: a tmpfs of a given size of its own, mounted while the object lives.

#include <QString>

#include <string>

namespace tessarin::testing {

class SmallDisk {
 public:
  // Makes mountPoint when missing and mounts a tmpfs of `size` ("100k") there. Mounting needs
  // the right to (root); Mounted says whether it worked, Error why not.
  SmallDisk(const QString& mountPoint, const char* size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return m_mounted; }
  std::string Error() const { return m_error.toStdString(); }
  const QString& Path() const { return m_mountPoint; }
  // Empties it for the next run.
  void Clear() const;

 private:
  QString m_mountPoint;
  bool m_mounted = false;
  QString m_error;
};

}  // namespace tessarin::testing
