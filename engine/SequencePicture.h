#pragma once
// Several picture files as the frames of one animation: frame n of the sequence is the n-th
// frame of the files taken one after another, an animated file giving all its frames. Loaded
// by a name like a file (GdipCreateBitmapFromFile), so a conversion runs over it unchanged.

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "engine/Imaging.h"

namespace tessarin::imaging {

class SequencePicture {
 public:
  // Decodes every file once to learn its frames (several at a time); fails as the first file
  // that cannot be loaded fails (its reason kept), or when there is no file.
  static Status Open(const QStringList& files, std::shared_ptr<SequencePicture>& sequence);

  const QStringList& Files() const { return m_files; }
  std::uint32_t FrameCount() const { return m_frameCount; }
  std::uint32_t FramesOf(int file) const { return m_frames[static_cast<std::size_t>(file)]; }
  const QImage& FirstFrame() const { return m_first; }

  struct Position {
    int file = 0;
    std::uint32_t frame = 0;  // within the file
  };
  // Where frame `index` (below FrameCount()) comes from.
  Position Locate(std::uint32_t index) const;

  // Frame `index`, as loading its file and selecting its frame there gives it. Frames asked
  // for in order cost no wait for decoding: the next files are decoded side by side while the
  // last frame of a file is worked on.
  // damage: what the decoder could not find of the frame; empty when it is whole.
  Status Frame(std::uint32_t index, QImage& frame, QString& damage);

 private:
  struct Loaded {
    Status status = Ok;
    QString reason;
    BitmapPtr bitmap;
  };
  SequencePicture() = default;
  Loaded Load(int file);
  // Starts decoding the files from `file` on (none before it is ahead), up to `most` at a time.
  void LoadAhead(int file, std::size_t most);

  QStringList m_files;
  std::vector<std::uint32_t> m_frames;  // per file
  std::vector<std::uint32_t> m_starts;  // the sequence frame each file starts at
  std::uint32_t m_frameCount = 0;
  QImage m_first;  // kept: every load of the sequence starts with it
  struct Ahead {
    int file;
    std::future<Loaded> loaded;
  };
  std::deque<Ahead> m_ahead;  // in file order
  std::size_t m_aheadMax = 1;
};

// While it lives, GdipCreateBitmapFromFile(Name()) loads the sequence. The name is no path a
// file can have.
class SequenceName {
 public:
  explicit SequenceName(std::shared_ptr<SequencePicture> sequence);
  ~SequenceName();
  SequenceName(const SequenceName&) = delete;
  SequenceName& operator=(const SequenceName&) = delete;
  const QString& Name() const { return m_name; }

 private:
  QString m_name;
};

// The sequence registered under `name`; none for every other name.
std::shared_ptr<SequencePicture> FindSequence(const QString& name);

// The picture files directly in `folder` (by their suffixes; hidden files left out), as paths
// in natural order: digits compare as numbers, so 2.png comes before 10.png.
QStringList PictureFilesIn(const QString& folder);

// Natural order of file names, the same whatever the user's locale.
bool NaturalLess(const QString& a, const QString& b);

}  // namespace tessarin::imaging
