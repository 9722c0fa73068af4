/*
 * Runs a whole conversion on arbitrary bytes and checks that the result it reports agrees with
 * what it left in memory and on disk. An earlier run's files are planted first, so that a run
 * which replaces nothing can be shown to have left them intact. The reported result then selects
 * the checks: some results are complaints in themselves, and only a completed run goes on to the
 * frame log, the frame files and logo.c, which is parsed block by block up to its last byte.
 */
#include <QDir>
#include <QFile>

#include <vector>

#include "engine/output/OutputStream.h"
#include "engine/run/Conversion.h"
#include "fuzz/entries/FrameText.h"
#include "fuzz/entries/FuzzEntries.h"
#include "platform/DeviceContext.h"
#include "tests/support/RecordingHost.h"

namespace tessarin::fuzzing {

namespace {

using testing::RecordingHost;

const QByteArray kSeparator = testing::SeparatorLine();

// A file that cannot be opened reads as empty, which CheckLogo then refuses for want of the
// closing line.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// logo.c after a run that got past opening it, once closed.
std::string CheckLogo(const QByteArray& text, const RecordingHost& host, std::uint8_t choice) {
  const ConversionState& state = host.m_conversion;
  if (!text.endsWith("};\n")) return "logo.c does not end with the closing line";
  // With no frame processed, the header lines must be absent too.
  if (host.m_frames.empty()) {
    return text == "};\n" ? std::string() : "logo.c holds more than the closing line";
  }
  // Compared byte for byte, tabs included. The count here is the run's own m_nFrameCount, while
  // the number of blocks below comes from the results the host recorded, so each is checked
  // separately.
  const QByteArray header = "#define LOGO_W\t" + QByteArray::number(kFuzzTargetWidth) +
                            "\n#define LOGO_H\t" + QByteArray::number(kFuzzTargetHeight) +
                            "\n#define FRAME_COUT\t\t" + QByteArray::number(state.m_nFrameCount) +
                            "\nuint16_t __devinitconst orb_animation_mask[] = {\n";
  if (!text.startsWith(header)) return "logo.c does not begin with the header lines";

  // A damaged frame has a block in logo.c just as a saved one does; frames with other results are
  // not expected to have one.
  const auto saved =
      static_cast<std::size_t>(host.Count(FrameResult::Saved) + host.Count(FrameResult::Damaged));
  qsizetype pos = header.size();
  // Choice 0 gives 16 x 8 = 128 words, eight full lines. For the other two choices a block is its
  // separator line with no words after it.
  const long long wordsPerFrame = choice == 0 ? kFuzzTargetWidth * kFuzzTargetHeight : 0;
  for (std::size_t i = 0; i < saved; ++i) {
    // mid stops at the end of the text, so a file cut short compares unequal here instead of being
    // read past its end.
    if (text.mid(pos, kSeparator.size()) != kSeparator)
      return "separator line missing before block " + std::to_string(i + 1);
    pos += kSeparator.size();
    std::string error;
    const long long words = ReadFrameBlock(text, pos, error);
    if (words < 0) return error;
    if (words != wordsPerFrame)
      return "block " + std::to_string(i + 1) + " has " + std::to_string(words) + " words";
  }
  // ReadFrameBlock leaves pos at the first byte it did not take, so after the last block only the
  // 3 bytes of the closing line may remain.
  if (pos != text.size() - 3) return "logo.c holds more than its saved frames";
  return {};
}

// A run leaves no temporary behind, whatever became of it.
bool TemporariesLeft(const QString& workDir) {
  // The names begin with a dot, so they are listed only with QDir::Hidden; AllEntries takes in
  // folders as well as files.
  return !QDir(workDir)
              .entryList({QStringLiteral(".tessarin-*")}, QDir::AllEntries | QDir::Hidden)
              .isEmpty();
}

}  // namespace

std::string RunConversionOnce(const std::uint8_t* data, std::size_t size) {
  // The run works in a subfolder, apart from the input picture, so the folder can be emptied for
  // each input and searched for leftovers without touching the picture.
  static RecordingHost host(ScratchDir() + QStringLiteral("/work"),
                            QSize(2 * kFuzzTargetWidth, 2 * kFuzzTargetHeight));
  host.Clear();

  // An earlier run's output, which an unreadable picture must leave alone.
  QDir(host.m_workDir).removeRecursively();
  if (!testing::PlantEarlierRun(host.m_workDir)) return "cannot write the earlier run's files";
  const QString workDir = host.m_workDir + u'/';
  const QString logoPath = workDir + QStringLiteral("logo.c");

  const QString picture = ScratchDir() + QStringLiteral("/picture");
  if (!WriteInputFile(picture, data, size)) return "cannot write the input file";
  if (OutputStream() != nullptr) return "output stream left open before the run";

  // The size decides, not the content: 10 bytes give choice 1, and changing bytes without changing
  // the length keeps the same format.
  const auto choice = static_cast<std::uint8_t>(size % 3);
  RunConversion(host, picture, kFuzzTargetWidth, kFuzzTargetHeight, choice);
  // Noted before the close, which would wipe out the evidence. The close itself runs in either
  // case, so a stream left by this run does not carry over to the next input; with none open it
  // must still succeed.
  const bool wasOpen = OutputStream() != nullptr;
  const bool closed = CloseOutputStream();

  if (host.m_runs.size() != 1) return "the run did not report its end exactly once";
  if (host.m_window.HeldContextCount() != 0) return "device context not released";
  const ConversionState& state = host.m_conversion;
  if (wasOpen) return "the output stream outlived the run";
  if (!closed) return "closing after the run wrote to a stream";
  if (TemporariesLeft(host.m_workDir)) return "the run left temporary files behind";
  // Completed is the only case that leaves the switch; each of the others returns its verdict
  // here.
  switch (host.m_runs.front()) {
    case RunResult::PictureUnreadable:
      if (state.m_pImage) return "unreadable picture, yet an image is kept";
      if (!host.m_frames.empty()) return "unreadable picture, yet frames were processed";
      if (!testing::EarlierRunIntact(host.m_workDir))
        return "unreadable picture changed the earlier run's files";
      return {};
    case RunResult::FramesMissing:
      if (!testing::EarlierRunIntact(host.m_workDir))
        return "a run that replaced nothing changed the earlier run's files";
      return {};
    // From here to OverBudget the results would need a failing folder, a changed file or a request
    // that this entry never makes, so arbitrary picture bytes do not excuse them.
    case RunResult::OutputUnopenable:
      return "logo.c could not be opened in a writable folder";
    case RunResult::ReloadFailed:
      // The file does not change during the run, so what decoded once decodes again.
      return "the unchanged picture failed to load again";
    case RunResult::NotEnoughSpace:
    case RunResult::OutputIncomplete:
    case RunResult::NotPutInPlace:
      return "the files could not be written or put in place in the scratch folder";
    case RunResult::PathNotUtf8:
      return "a scratch path was refused as not UTF-8";
    case RunResult::Stopped:
      return "the run stopped though nobody asked it to";
    case RunResult::OverBudget:
      return "the run kept to a budget nobody gave it";
    case RunResult::Completed:
      break;
  }
  if (host.m_frames.size() != state.m_nFrameCount) return "not every counted frame was processed";
  for (std::size_t i = 0; i < host.m_frameLog.size(); ++i) {
    const auto& frame = host.m_frameLog[i];
    // Frame numbers start at 1, so entry 0 of the log must carry number 1.
    if (frame.number != i + 1) return "frames reported out of order";
    if (frame.result != FrameResult::Saved && frame.result != FrameResult::Damaged)
      return "a frame of a completed run was not saved";
    // Only a saved frame must have its BMP file; a damaged one is accepted without.
    if (frame.result == FrameResult::Saved && !QFile::exists(FrameBmpPath(workDir, frame.number)))
      return "a saved frame has no file";
  }
  return CheckLogo(ReadAll(logoPath), host, choice);
}

}  // namespace tessarin::fuzzing
