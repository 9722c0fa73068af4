/*
 * Collects what a conversion reports about itself and turns it into sentences and window titles.
 * OnFrameDone and OnRunDone store the outcomes, the setters add frame and byte counts, and
 * Failures builds its list afresh from them at each call, so it should be asked once the run has
 * ended or been refused. Title asks Failures first, which keeps the title and the list of failures
 * in agreement. Names and reasons can hold control characters, so both escape them before they are
 * shown.
 */
#include "app/ConversionReport.h"

#include <algorithm>
#include <utility>

#include "platform/Paths.h"

namespace tessarin {

namespace {

// A reason that starts with the picture's own path says it once only.
QString Reason(const QString& reason, const QString& picture) {
  // The sentences have a fixed place for the reason, which would otherwise stand empty.
  if (reason.isEmpty()) return QStringLiteral("no reason was given");
  // For the picture a.gif, the reason "a.gif: bad header" becomes "bad header"; a reason that
  // names another file is kept whole.
  const QString prefix = picture + QStringLiteral(": ");
  return reason.startsWith(prefix) ? reason.mid(prefix.size()) : reason;
}

// "frame 3", "frames 3 and 5", "frames 3, 5, 7, 9, 11 and 4 more"; then " of 16".
QString FrameList(const std::vector<std::uint32_t>& frames, std::uint32_t frameCount) {
  // Limits the length of the sentence: with six frames the first five are named and the sixth
  // becomes "and 1 more".
  constexpr std::size_t kNamed = 5;
  QStringList named;
  for (std::size_t i = 0; i < frames.size() && i < kNamed; ++i) named << QString::number(frames[i]);
  QString list;
  if (frames.size() > kNamed) {
    list = named.join(QStringLiteral(", ")) +
           QStringLiteral(" and %1 more").arg(frames.size() - kNamed);
  } else if (named.size() > 1) {
    // All but the last name are joined by commas and the last by "and", so two names get no comma.
    list = named.mid(0, named.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           named.back();
  } else {
    // value(0) gives an empty string for an empty list, where an index would be out of range.
    list = named.value(0);
  }
  // The noun follows the number of frames listed, not the total: one frame of sixteen is "frame 3
  // of 16".
  const QString noun = frames.size() == 1 ? QStringLiteral("frame") : QStringLiteral("frames");
  return QStringLiteral("%1 %2 of %3").arg(noun, list, QString::number(frameCount));
}

}  // namespace

// A format choice of 0 is RGB565, 1 is 24-bit, and Title takes anything else as 32-bit.
ConversionReport::ConversionReport(QString picture, QString label, QString workFolder, int width,
                                   int height, std::uint8_t pixelFormatChoice)
    : m_strPicture(std::move(picture)),
      m_strLabel(std::move(label)),
      m_strWorkFolder(std::move(workFolder)),
      m_nWidth(width),
      m_nHeight(height),
      m_nFormatChoice(pixelFormatChoice) {}

// Saved frames leave no trace, so m_problems holds just the frames that went wrong, in the order
// they were reported.
void ConversionReport::OnFrameDone(std::uint32_t frameNumber, FrameResult result,
                                   const QString& reason) {
  if (result != FrameResult::Saved) m_problems.push_back({frameNumber, result, reason});
}

// Until this is called m_run stays empty, which Failures reports as a failure of its own. A second
// call replaces the first.
void ConversionReport::OnRunDone(RunResult result, const QString& reason) {
  m_run = result;
  m_strRunReason = reason;
}

// Gathers the frames that ended with one result into a single sentence, or gives an empty string
// when there are none. The total it names comes from SetFrameCount, so that has to be set before.
QString ConversionReport::FrameSentence(FrameResult result) const {
  std::vector<std::uint32_t> frames;
  QString reason;
  for (const FrameProblem& problem : m_problems) {
    if (problem.result != result) continue;
    // The first frame's reason speaks for the whole group; the reasons of later frames are not
    // told.
    if (frames.empty()) reason = Reason(problem.reason, m_strPicture);
    frames.push_back(problem.frame);
  }
  if (frames.empty()) return {};
  const QString list = FrameList(frames, m_nFrameCount);
  const QString were = frames.size() == 1 ? QStringLiteral("was") : QStringLiteral("were");
  switch (result) {
    case FrameResult::Saved:
      return {};
    case FrameResult::NotSaved:
      // The strings go into one arg call, which fills the places in a single pass, so a "%2"
      // inside a file name is not taken for a place to fill. The other sentences here rely on the
      // same.
      return QStringLiteral("%1: %2 could not be saved in %3 (%4).")
          .arg(m_strPicture, list, m_strWorkFolder, reason);
    case FrameResult::SavedNotReadBack:
      return QStringLiteral("%1: %2 %3 saved but could not be read back into logo.c (%4).")
          .arg(m_strPicture, list, were, reason);
    case FrameResult::Damaged:
      return QStringLiteral("%1 is damaged: %2 %3 written as far as it holds them (%4).")
          .arg(m_strPicture, list, were, reason);
    case FrameResult::LoadFailed:
      return QStringLiteral(
                 "%1 could not be loaded again for %2 (%3); the frames from there on were not "
                 "converted.")
          .arg(m_strPicture, list, reason);
  }
  return {};  // every result is one of the above
}

// Puts the sentences in order: what stopped the run early, then the frame problems, then what
// became of the files. A refusal stands alone, since no run followed it.
QStringList ConversionReport::Failures() const {
  if (!m_strRefusal.isEmpty()) {
    return {EscapedControls(QStringLiteral("%1 was not converted: %2; nothing was written.")
                                .arg(m_strPicture, m_strRefusal))};
  }
  const QString runReason = Reason(m_strRunReason, m_strPicture);
  // What the run said of itself: before the frames when it ended before them, after them when
  // it sums them up.
  QStringList first, last;
  if (!m_run) {
    first << QStringLiteral("%1 was not converted: the conversion did not say how it ended.")
                 .arg(m_strPicture);
  } else {
    // There is no default case: a new RunResult has to be given its own sentence here, or it would
    // add nothing to the list and Title could announce success.
    switch (*m_run) {
      case RunResult::Completed:
        // A run can complete without a single frame, and that is told as a failure.
        if (m_nFrameCount == 0)
          first << QStringLiteral("%1 was not converted: it holds no frames.").arg(m_strPicture);
        break;
      case RunResult::PictureUnreadable:
      case RunResult::OutputUnopenable:
      case RunResult::NotEnoughSpace:
      case RunResult::PathNotUtf8:
        first << QStringLiteral("%1 was not converted: %2; nothing was written.")
                     .arg(m_strPicture, runReason);
        break;
      case RunResult::ReloadFailed: {
        const QString sentence = FrameSentence(FrameResult::LoadFailed);
        // The frame's own sentence names where loading stopped. The run's reason is used only when
        // no frame was reported as LoadFailed.
        first << (!sentence.isEmpty()
                      ? sentence
                      : QStringLiteral("%1 could not be loaded again (%2); the frames from "
                                       "there on were not converted.")
                            .arg(m_strPicture, runReason));
        last << QStringLiteral("The files in %1 were left as they were.").arg(m_strWorkFolder);
        break;
      }
      case RunResult::FramesMissing:
        last << QStringLiteral(
                    "%1 was not converted: %2, so the files in %3 were left as they "
                    "were.")
                    .arg(m_strPicture, runReason, m_strWorkFolder);
        break;
      case RunResult::OutputIncomplete:
      case RunResult::OverBudget:
        last << QStringLiteral("%1 was not converted: %2; the files in %3 were left as they were.")
                    .arg(m_strPicture, runReason, m_strWorkFolder);
        break;
      // Here the conversion itself succeeded and only the final naming failed, so the sentence
      // does not say "was not converted".
      case RunResult::NotPutInPlace:
        last << QStringLiteral(
                    "%1 was converted, but the files could not take their names in "
                    "%2: %3.")
                    .arg(m_strPicture, m_strWorkFolder, runReason);
        break;
      case RunResult::Stopped:  // this dialog never asks for it
        first << QStringLiteral("%1 was not converted: %2; the files in %3 were left as they were.")
                     .arg(m_strPicture, runReason, m_strWorkFolder);
        break;
    }
  }
  QStringList failures = first;
  // LoadFailed is left out because the ReloadFailed case above has already told it; listing it
  // here would say it twice.
  for (FrameResult result :
       {FrameResult::NotSaved, FrameResult::SavedNotReadBack, FrameResult::Damaged}) {
    if (QString sentence = FrameSentence(result); !sentence.isEmpty()) failures << sentence;
  }
  failures << last;
  // The sentences' own words hold no controls: whatever is there came with a name.
  for (QString& sentence : failures) sentence = EscapedControls(sentence);
  return failures;
}

// Any entry in Failures makes this the failure title, even a damaged picture whose frames were all
// written. Otherwise the wording depends on the pixel format and on whether SetEncoded gave a
// size.
QString ConversionReport::Title(const QString& caption) const {
  if (!Failures().isEmpty()) return caption + QStringLiteral(" — the last conversion failed");
  const QString frames = m_nFrameCount == 1 ? QStringLiteral("1 frame")
                                            : QStringLiteral("%1 frames").arg(m_nFrameCount);
  const QString size = QStringLiteral("%1 × %2").arg(m_nWidth).arg(m_nHeight);
  const QString folder = EscapedControls(m_strWorkFolder);
  // The percentage is encoded over raw size: 38400 of 153600 bytes reads as 25.0%. Raw bytes are
  // taken as at least 1, so a count of zero cannot divide by zero.
  if (m_nFormatChoice == 0 && m_nEncodedBytes > 0) {
    // What goes into flash is the point of encoding them: the title says how much.
    return caption + QStringLiteral(" — %1, %2, encoded in %3 bytes (%4% of %5), in %6")
                         .arg(frames, size, QString::number(m_nEncodedBytes),
                              QString::number(100.0 * double(m_nEncodedBytes) /
                                                  double(std::max<std::uint64_t>(m_nRawBytes, 1)),
                                              'f', 1),
                              QString::number(m_nRawBytes), folder);
  }
  if (m_nFormatChoice == 0)
    return caption + QStringLiteral(" — %1, %2, in %3").arg(frames, size, folder);
  // Only RGB565 frames become words: logo.c has its defines and an empty array.
  const int bits = m_nFormatChoice == 1 ? 24 : 32;
  // The bit count appears twice in the text, and one argument fills both places.
  return caption + QStringLiteral(
                       " — %1, %2, saved as %3-bit BMP files in %4; logo.c holds no pixel words "
                       "for %3-bit pixels")
                       .arg(frames, size, QString::number(bits), folder);
}

QString ConversionReport::StartTitle(const QString& caption) const {
  return caption + QStringLiteral(" — converting %1, %2 × %3")
                       .arg(EscapedControls(m_strLabel))
                       .arg(m_nWidth)
                       .arg(m_nHeight);
}

// The frame count comes in as an argument, so this does not depend on SetFrameCount having been
// called.
QString ConversionReport::ProgressTitle(const QString& caption, std::uint32_t frameNumber,
                                        std::uint32_t frameCount) const {
  return caption + QStringLiteral(" — frame %1 of %2, %3 × %4")
                       .arg(frameNumber)
                       .arg(frameCount)
                       .arg(m_nWidth)
                       .arg(m_nHeight);
}

}  // namespace tessarin
