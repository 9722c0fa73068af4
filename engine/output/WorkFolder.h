#pragma once
// The work folder as one run holds it: for that run alone, cleared of what runs that never
// finished left there, measured for room, and written through temporary files that take the
// places of their names only once the whole result stands, so that a run that fails or is
// killed leaves the earlier result as it was.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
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
  // system without locks is used unlocked. The folder locked is the one at its path then:
  // a run that put its result in place while this one waited left another folder there.
  void Lock(const std::function<void()>& onWait);
  // Removes what runs that ended before putting their files in place left behind, then
  // chooses where this run's files are made (see Temporary).
  void RemoveLeftovers();
  // What the file system holds free for the folder; none when it does not tell.
  std::optional<std::uint64_t> FreeBytes() const;
  // The file system the folder is on.
  dev_t Device() const;

  // The file that stands for `name` (directly in the folder) until Commit. When the name is a
  // link to a file, the file it names is the one replaced, its temporary beside it. Empty,
  // with the reason, when what stands there cannot be replaced by a file (a directory).
  QString Temporary(const QString& name, QString& reason);
  // The file to write for `target`, a file anywhere that goes with the run's result: a
  // temporary in the target's own folder (or the folder's when it is there), put in place by
  // Commit before the folder's files; the target itself when it is not a file that can be
  // replaced (a device, a pipe), which is written through. Empty, with the reason, when it
  // cannot be written (a directory, a missing folder).
  QString SideTemporary(const QString& target, QString& reason);
  // Takes `name` (directly in the folder) out of the result when it is a file whose first
  // bytes hold `mark`, that is one an earlier run wrote and this one does not: it goes with the
  // earlier result when the new one takes its place, and stays when that fails. A name this run
  // writes, or a file of the user's, stays.
  void Withdraw(const QString& name, const QByteArray& mark);
  // Puts every temporary in its place: the side files, then the folder's, in the order they
  // were made but `last` after all others. When the folder allows it (see the .cpp), its
  // files take their places all at once; else one by one. When one cannot be moved, those
  // moved before it are put back where the file system allows it, and the reason says what
  // could not be undone.
  bool Commit(const QString& last, QString& reason);
  // Removes the temporaries and lets the folder go now, before the end of its scope.
  void Release();

  // For tests only: the process ends (_exit(kCommitStopStatus)) right before the n-th step of
  // putting files in place (a rename, a link, the exchange of the folders); 0: never.
  static void FailCommitAfterRenamesForTesting(unsigned n);
  static constexpr int kCommitStopStatus = 86;

 private:
  struct Slot {
    QString name;
    QByteArray target;
    QByteArray temporary;
    std::optional<unsigned> mode;  // the permissions of the file it replaces
    bool through = false;          // written in place: nothing to move or remove
  };

  enum class Exchanged { Yes, Failed, CannotBe };

  // After the exchange: empties the earlier folder (under the staging name) and removes it.
  void LeaveEarlierFolder();
  bool ChooseStaging();
  // The staged folder in the work folder's place, in one step.
  Exchanged Exchange(const std::vector<const Slot*>& order, int& failure);

  QString m_folder;
  QByteArray m_prefix;  // kTemporaryPrefix, the process id, '-'
  int m_fd = -1;
  bool m_locked = false;
  // The folder the whole new result is made in, beside the work folder; empty: the files are
  // made beside their targets and put in place one by one.
  QByteArray m_staging;
  int m_stagingFd = -1;
  std::vector<Slot> m_slots;
  std::vector<Slot> m_sideSlots;
  std::vector<QString> m_withdrawn;
};

// What the file system holds free for the file `path` would be made in, and which file system
// that is; none when it does not tell. False for a path that names something else than a file
// (a device, a pipe: written through, it takes no room) or lies in no folder.
bool RoomBeside(const QString& path, dev_t& device, std::optional<std::uint64_t>& free);

// What a host writes into a run's result: files beside the run's own that take their places
// with them, or not at all.
class SideOutputSink {
 public:
  SideOutputSink(WorkFolder& folder, QString logoPath)
      : m_folder(folder), m_logoPath(std::move(logoPath)) {}
  // Where to write `target` (see WorkFolder::SideTemporary).
  QString Place(const QString& target, QString& reason) {
    return m_folder.SideTemporary(target, reason);
  }
  // The run's logo.c as written, before it takes its place.
  const QString& LogoPath() const { return m_logoPath; }

 private:
  WorkFolder& m_folder;
  QString m_logoPath;
};

}  // namespace tessarin
