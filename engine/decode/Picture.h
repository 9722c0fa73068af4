#pragma once
// What a conversion converts: one picture file, or several files as one animation.

#include <QString>

#include <memory>
#include <utility>

#include "engine/decode/SequencePicture.h"

namespace tessarin::imaging {

class Picture {
 public:
  Picture() = default;
  // A file, as the dialog names it.
  Picture(QString path) : m_path(std::move(path)) {}  // NOLINT(google-explicit-constructor)
  explicit Picture(std::shared_ptr<SequencePicture> sequence) : m_sequence(std::move(sequence)) {}

  // The file; empty for a sequence.
  const QString& Path() const { return m_path; }
  // The files; none for one file.
  const std::shared_ptr<SequencePicture>& Sequence() const { return m_sequence; }

 private:
  QString m_path;
  std::shared_ptr<SequencePicture> m_sequence;
};

}  // namespace tessarin::imaging
