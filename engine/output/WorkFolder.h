#pragma once
// The work folder as one run holds it: for that run alone, cleared of what runs that never
// finished left there, measured for room, and written through temporary files that take the
// places of their names only once the whole result stands, so that a run that fails or is
// killed leaves the earlier result as it was.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessarin {

// Every temporary's name begins with this, then the writing process's id and a '-'.
inline constexpr char kTemporaryPrefix[] = ".tessarin-";

class WorkFolder {
 public:
  // folder: a directory, without a trailing '/'.
  explicit WorkFolder(QString folder);
  // Removes the temporaries still there, then lets the folder go.
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // False, with errno set, when the folder cannot be opened.
  bool Open();
  // Waits while another run holds the folder; `onWait` is called once, before waiting. A file
  // system without locks is used unlocked.
  void Lock(const std::function<void()>& onWait);
  // Removes what runs that ended before putting their files in place left behind.
  void RemoveLeftovers();
  // What the file system holds free for the folder; none when it does not tell.
  std::optional<std::uint64_t> FreeBytes() const;

  // The file that stands for `name` (directly in the folder) until Commit. When the name is a
  // link to a file, the file it names is the one replaced, its temporary beside it. Empty,
  // with the reason, when what stands there cannot be replaced by a file (a directory).
  QString Temporary(const QString& name, QString& reason);
  // Puts every temporary in its place, in the order they were made but `last` after all
  // others. When one cannot be moved, those moved before it are put back where the file
  // system allows it, and the reason says what could not be undone.
  bool Commit(const QString& last, QString& reason);
  // Removes the temporaries and lets the folder go now, before the end of its scope.
  void Release();

 private:
  struct Slot {
    QString name;
    QByteArray target;
    QByteArray temporary;
    std::optional<unsigned> mode;  // the permissions of the file it replaces
  };

  QString m_folder;
  QByteArray m_prefix;  // kTemporaryPrefix, the process id, '-'
  int m_fd = -1;
  bool m_locked = false;
  std::vector<Slot> m_slots;
};

}  // namespace tessarin
