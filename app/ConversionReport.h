#pragma once
// What one conversion came to, as the main dialog tells it: its title names what was written
// and where, and a message box names each failure with its reason.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/run/Conversion.h"

namespace tessarin {

class ConversionReport {
 public:
  ConversionReport() = default;
  // picture: how messages name what is converted, at the start of a sentence. label: how the
  // title names it while it runs.
  ConversionReport(QString picture, QString label, QString workFolder, int width, int height,
                   std::uint8_t pixelFormatChoice = 0);

  // The run's observers.
  void OnFrameDone(std::uint32_t frameNumber, FrameResult result, const QString& reason);
  void OnRunDone(RunResult result, const QString& reason);
  void SetFrameCount(std::uint32_t frameCount) { m_nFrameCount = frameCount; }
  // The frames went into logo.c encoded, in `bytes` of `rawBytes`.
  void SetEncoded(std::uint64_t bytes, std::uint64_t rawBytes) {
    m_nEncodedBytes = bytes;
    m_nRawBytes = rawBytes;
  }
  // The conversion was refused before it began, for `reason`: nothing was written.
  void Refuse(const QString& reason) { m_strRefusal = reason; }

  // One sentence for each thing that went wrong, naming the picture and the reason, the worst
  // first; empty when every frame was written.
  QStringList Failures() const;
  // The dialog's title after the run: what was written and where, or that it failed.
  QString Title(const QString& caption) const;
  // The dialog's title while the run goes on: before its first frame, and after frame
  // `frameNumber` of `frameCount`.
  QString StartTitle(const QString& caption) const;
  QString ProgressTitle(const QString& caption, std::uint32_t frameNumber,
                        std::uint32_t frameCount) const;

 private:
  struct FrameProblem {
    std::uint32_t frame;
    FrameResult result;
    QString reason;
  };
  QString FrameSentence(FrameResult result) const;

  QString m_strPicture;
  QString m_strLabel;
  QString m_strWorkFolder;
  int m_nWidth = 0;
  int m_nHeight = 0;
  std::uint8_t m_nFormatChoice = 0;
  std::uint64_t m_nEncodedBytes = 0;  // 0: the words as they are
  std::uint64_t m_nRawBytes = 0;
  std::uint32_t m_nFrameCount = 0;
  std::optional<RunResult> m_run;
  QString m_strRunReason;
  QString m_strRefusal;
  std::vector<FrameProblem> m_problems;
};

}  // namespace tessarin
