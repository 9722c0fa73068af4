/*
 * Records what a conversion reports while it runs, so that the command line can tell the user
 * afterwards. Each finished frame goes through OnFrameDone into the counts and lists and then
 * moves the progress bar, and OnRunDone stores the result and clears the bar. The host also tells
 * the signal handling whether the run is waiting, working or over, which decides what a signal
 * does. The echo picture is drawn in a memory window and saved when the run asks for its side
 * outputs.
 */
#include "cli/CommandLineHost.h"

#include <string>
#include <utility>

#include "cli/Signals.h"
#include "engine/output/PngFile.h"

namespace tessarin::cli {

namespace {

constexpr int kBarCells = 30;
// Often enough to look live, rarely enough not to slow a fast run on a slow terminal.
constexpr qint64 kRedrawMs = 50;

}  // namespace

void ProgressBar::Update(std::uint32_t done, std::uint32_t total) {
  // The total divides below, so 0 must not get past here.
  if (!m_enabled || total == 0) return;
  if (!m_clock.isValid()) m_clock.start();
  const qint64 now = m_clock.elapsed();
  // The first and the last frame are drawn whatever the time; those between are skipped until 50
  // ms have passed since the last drawing.
  if (done < total && m_lastDrawMs >= 0 && now - m_lastDrawMs < kRedrawMs) return;
  m_lastDrawMs = now;

  // Widened to 64 bits, as done * 30 could overflow 32. Frame 100 of 400 gives 3000 / 400, so 7
  // cells are filled.
  const int filled = static_cast<int>(std::uint64_t{done} * kBarCells / total);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarCells, '.');
  const double fps = now > 0 ? done * 1000.0 / static_cast<double>(now) : 0.0;
  // The carriage return draws over the old line, and the escape sequence clears what a longer one
  // left behind.
  std::fprintf(m_out, "\r[%s] frame %u of %u, %.1f fps\033[K", bar.c_str(), done, total, fps);
  std::fflush(m_out);
  m_shown = true;
}

void ProgressBar::Finish() {
  if (!m_shown) return;
  std::fputs("\r\033[K", m_out);
  std::fflush(m_out);
  m_shown = false;
}

CommandLineHost::CommandLineHost(QString workDir, QSize echoSize, ProgressBar& progress,
                                 DeviceChoices device, unsigned threads)
    : m_workDir(std::move(workDir)),
      m_echo(echoSize),
      m_progress(progress),
      m_device(std::move(device)),
      m_threads(threads),
      m_decoders(ConversionThreads(threads)) {}

void CommandLineHost::OnFrameDone(std::uint32_t frameNumber, FrameResult result,
                                  const QString& reason) {
  if (!reason.isEmpty()) m_frameReasons[frameNumber] = reason;
  switch (result) {
    case FrameResult::Saved:
      ++m_saved;
      break;
    case FrameResult::NotSaved:
      m_unsaved.push_back(frameNumber);
      break;
    case FrameResult::SavedNotReadBack:
      m_unread.push_back(frameNumber);
      break;
    case FrameResult::Damaged:
      // A damaged frame is counted as saved and listed as damaged as well, unlike one that was not
      // read back, which is listed only.
      ++m_saved;
      m_damaged.push_back(frameNumber);
      break;
    case FrameResult::LoadFailed:
      // Later failures do not replace the first; 0 stands for none.
      if (m_reloadFailedAt == 0) m_reloadFailedAt = frameNumber;
      break;
  }
  m_progress.Update(frameNumber, m_conversion.m_nFrameCount);
}

QString CommandLineHost::FrameReason(std::uint32_t frameNumber) const {
  const auto found = m_frameReasons.find(frameNumber);
  return found != m_frameReasons.end() ? found->second : QString();
}

bool CommandLineHost::StopRequested() const {
  // Comes before the signal is read, so that from here on a signal asks for a stop instead of
  // ending the process.
  RunWorking();
  return StopSignal() != 0;
}

void CommandLineHost::OnRunDone(RunResult result, const QString& reason) {
  RunEnded();
  m_result = result;
  m_runReason = reason;
  m_progress.Finish();
}

std::vector<ConversionHost::SideOutputSize> CommandLineHost::SideOutputSizes(
    std::uint32_t /*frameCount*/) const {
  if (m_echoPath.isEmpty()) return {};
  // The bound follows from the picture's size alone, whatever is drawn on it.
  return {{m_echoPath, PngSizeBound(m_echo.Surface().size())}};
}

bool CommandLineHost::WriteSideOutputs(SideOutputSink& sink, QString& reason) {
  if (m_echoPath.isEmpty()) return true;
  QString why;
  // The sink decides where the file is really written, while the error names the path the user
  // gave.
  const QString path = sink.Place(m_echoPath, why);
  if (path.isEmpty() || !WritePngFile(m_echo.Snapshot(), path, why)) {
    reason = QStringLiteral("%1: cannot be written (%2)").arg(m_echoPath, why);
    return false;
  }
  return true;
}

void CommandLineHost::OnWaitForWorkFolder() {
  // Nothing of this run is in the folder yet: a signal may end the process at once.
  RunWaiting();
  std::fprintf(stderr, "tessarin-convert: waiting for another conversion into %s to finish\n",
               qUtf8Printable(EscapedControls(m_workDir)));
  std::fflush(stderr);
}

}  // namespace tessarin::cli
