/*
 * Records what a conversion reports so that a test can check it afterwards. RunConversion drives a
 * RecordingHost, whose observer calls append to vectors in the order they arrive, and RunEngine
 * boils those records down to one EngineRun. PlantEarlierRun and EarlierRunIntact work as a pair
 * around a run: the first writes known files, the second tells whether the run left them alone.
 */
#include "tests/support/RecordingHost.h"

#include <QDir>

#include <algorithm>

#include "engine/output/OutputStream.h"
#include "tests/support/TestSupport.h"

namespace tessarin::testing {

namespace {
// Both helpers for the earlier run use these bytes, so what is planted and what is compared cannot
// drift apart.
const QByteArray kEarlierLogo = "#define LOGO_W\t1\n/* an earlier run */\n};\n";
const QByteArray kEarlierFrame = "BM an earlier frame";
}  // namespace

RecordingHost::RecordingHost(QString workDir, QSize echoSize, QRgb background)
    : m_workDir(std::move(workDir)), m_window(echoSize, background) {}

void RecordingHost::OnFrameDone(std::uint32_t frameNumber, FrameResult result,
                                const QString& reason) {
  // Both vectors get the frame before m_onFrame runs, so a callback that reads the records already
  // finds this frame in them.
  m_frames.push_back(result);
  m_frameLog.push_back({frameNumber, result, reason});
  // An empty std::function throws when called, hence the test.
  if (m_onFrame) m_onFrame(frameNumber, result);
}

void RecordingHost::OnRunDone(RunResult result, const QString& reason) {
  m_runs.push_back(result);
  m_runReasons.push_back(reason);
}

int RecordingHost::Count(FrameResult result) const {
  return static_cast<int>(std::count(m_frames.begin(), m_frames.end(), result));
}

std::vector<std::pair<std::uint32_t, FrameResult>> RecordingHost::NumberedFrames() const {
  std::vector<std::pair<std::uint32_t, FrameResult>> frames;
  for (const FrameDone& frame : m_frameLog) frames.emplace_back(frame.number, frame.result);
  return frames;
}

// The settings stay as they were: m_workDir, m_useWindow, m_threads and the m_onFrame callback.
void RecordingHost::Clear() {
  m_conversion = ConversionState{};
  m_window.ClearSurface();
  m_frames.clear();
  m_frameLog.clear();
  m_runs.clear();
  m_runReasons.clear();
}

EngineRun RunEngine(const QString& picture, const QString& workDir, int width, int height,
                    std::uint8_t choice, unsigned threads) {
  RecordingHost host(workDir, QSize(width, height));
  host.m_threads = threads;
  RunConversion(host, picture, width, height, choice);
  EngineRun run;
  run.closed = CloseOutputStream();
  // Exactly one reported end counts. With none or several, result stays empty and reason blank, so
  // a test that expects a result notices either case.
  if (host.m_runs.size() == 1) {
    run.result = host.m_runs.front();
    run.reason = host.m_runReasons.front();
  }
  run.saved = host.Count(FrameResult::Saved);
  run.notSaved = host.Count(FrameResult::NotSaved);
  run.notReadBack = host.Count(FrameResult::SavedNotReadBack);
  run.damaged = host.Count(FrameResult::Damaged);
  return run;
}

// Overwrites files of the same names and stops at the first failure. Start from an empty or
// missing workDir, since anything else in it makes EarlierRunIntact return false.
bool PlantEarlierRun(const QString& workDir) {
  return QDir().mkpath(workDir) &&
         WriteWholeFile(workDir + QStringLiteral("/logo.c"), kEarlierLogo) &&
         WriteWholeFile(workDir + QStringLiteral("/0001.bmp"), kEarlierFrame);
}

bool EarlierRunIntact(const QString& workDir) {
  // Hidden and system entries and folders count too, so a stray temporary file beside the two
  // planted ones is noticed.
  return QDir(workDir)
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                 .size() == 2 &&
         ReadWholeFile(workDir + QStringLiteral("/logo.c")) == kEarlierLogo &&
         ReadWholeFile(workDir + QStringLiteral("/0001.bmp")) == kEarlierFrame;
}

// A complete C comment of 111 characters, 1 + 109 + 1, and the newline.
QByteArray SeparatorLine() { return "/" + QByteArray(109, '*') + "/\n"; }

}  // namespace tessarin::testing
