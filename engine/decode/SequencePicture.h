#pragma once
// Several picture files as the frames of one animation: frame n of the sequence is the n-th
// frame of the files taken one after another, an animated file giving all its frames. Each
// file is read through its own decoder, held only while its frames are being taken.

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "engine/core/Status.h"
#include "engine/decode/Decoder.h"
#include "engine/decode/FrameSource.h"

namespace tessarin::imaging {

class SequencePicture {
 public:
  // Reads the header of every file to learn its frames, and decodes the first file's first
  // frame; fails as the first file that cannot be opened fails (its reason recorded), or when
  // there is no file. threads: what the decoders may use, and how many files may be decoded
  // ahead of the one being converted (none at one thread). options: how every file's frames
  // are shown (Decoder::Open).
  static Status Open(const QStringList& files, unsigned threads,
                     std::shared_ptr<SequencePicture>& sequence, const DecodeOptions& options = {});
  ~SequencePicture();
  SequencePicture(const SequencePicture&) = delete;
  SequencePicture& operator=(const SequencePicture&) = delete;

  const QStringList& Files() const { return m_files; }
  std::uint32_t FrameCount() const { return m_frameCount; }
  std::uint32_t FramesOf(int file) const { return m_frames[static_cast<std::size_t>(file)]; }
  // Delays and loop count of a file, as its decoder knows them (delays a format gives frame by
  // frame are there once its frames were taken).
  PictureInfo InfoOf(int file) const;
  // The size and Qt format of frame 0, known without holding it.
  QSize FirstSize() const { return m_firstSize; }
  QImage::Format FirstFormat() const { return m_firstFormat; }

  struct Position {
    int file = 0;
    std::uint32_t frame = 0;  // within the file
  };
  // Where frame `index` (below FrameCount()) comes from.
  Position Locate(std::uint32_t index) const;

  // Frame `index`, as loading its file and selecting its frame there gives it. Frames asked
  // for in order cost no wait for decoding where there are threads for it: the next files are
  // decoded side by side while the last frame of a file is worked on. A file that changed since
  // the sequence was opened fails, as a picture changed under a conversion does.
  // damage: what the decoder could not find of the frame; empty when it is whole.
  Status Frame(std::uint32_t index, QImage& frame, QString& damage);

  // Fails, with the reason recorded, when the file of frame `index` is no longer the one the
  // sequence was opened with (rewritten, replaced); Ok while it is, or when it is gone (its
  // frames then fail on their own).
  Status Check(std::uint32_t index) const;

 private:
  struct Opened {
    Status status = Ok;
    QString reason;
    std::shared_ptr<Decoder> decoder;
  };
  SequencePicture() = default;
  Opened OpenFile(int file) const;
  // The decoder of `file`, now the current one; the files before it are let go.
  Status Enter(int file);
  // Starts decoding the files after `file`, up to m_aheadMax at a time.
  void DecodeAhead(int file);

  QStringList m_files;
  std::vector<std::uint32_t> m_frames;  // per file
  std::vector<std::uint32_t> m_starts;  // the sequence frame each file starts at
  std::vector<FileIdentity> m_identities;
  std::vector<PictureInfo> m_infos;
  std::uint32_t m_frameCount = 0;
  unsigned m_threads = 1;
  DecodeOptions m_options;
  QSize m_firstSize;
  QImage::Format m_firstFormat = QImage::Format_Invalid;
  std::shared_ptr<Decoder> m_current;  // the file frames are taken from now, or none
  int m_currentFile = -1;
  struct Ahead {
    int file;
    std::future<Opened> opened;
  };
  std::deque<Ahead> m_ahead;  // in file order
  std::size_t m_aheadMax = 0;
};

}  // namespace tessarin::imaging
