#pragma once
// The run as tests, benchmarks and fuzzers drive it: one ConversionHost that records every
// observer call, the run as the File button makes it, and an earlier run's files to lose.

#include <QByteArray>
#include <QRgb>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/run/Conversion.h"
#include "platform/DeviceContext.h"

namespace tessarin::testing {

// Works in the directory it is given, echoes onto a memory window (or onto none), and
// records each frame's number, result and reason and the run's result and reason.
class RecordingHost final : public ConversionHost {
 public:
  struct FrameDone {
    std::uint32_t number = 0;
    FrameResult result = FrameResult::Saved;
    QString reason;
  };

  explicit RecordingHost(QString workDir = {}, QSize echoSize = QSize(200, 100),
                         QRgb background = qRgb(0, 0, 0));

  QString GetWorkDirectory() const override { return m_workDir; }
  HWND GetEchoWindow() override { return m_useWindow ? &m_window : nullptr; }
  unsigned GetThreadCount() const override { return m_threads; }
  void OnFrameDone(std::uint32_t frameNumber, FrameResult result, const QString& reason) override;
  void OnRunDone(RunResult result, const QString& reason) override;

  // How many frames ended so.
  int Count(FrameResult result) const;
  // Each frame's number and result, in the order they were told.
  std::vector<std::pair<std::uint32_t, FrameResult>> NumberedFrames() const;
  // Forgets every record and the run's state and clears the window: as good as new.
  void Clear();

  QString m_workDir;
  MemoryWindow m_window;
  bool m_useWindow = true;  // false: the run is given no echo window
  unsigned m_threads = 0;   // the engine's default

  std::vector<FrameResult> m_frames;  // each frame's result, in order
  std::vector<FrameDone> m_frameLog;  // each frame's number, result and reason, in order
  std::vector<RunResult> m_runs;
  std::vector<QString> m_runReasons;
  // Called after each frame is recorded.
  std::function<void(std::uint32_t, FrameResult)> m_onFrame;
};

struct EngineRun {
  std::optional<RunResult> result;  // none when the run reported no end, or more than one
  QString reason;                   // the run's reason, with its result
  int saved = 0;
  int notSaved = 0;
  int notReadBack = 0;  // saved, but the reader could not open the file again
  int damaged = 0;      // saved as far as a damaged picture holds them
  bool closed = false;  // what CloseOutputStream returned after the run
};

// RunConversion then CloseOutputStream, as the File button does, echoing onto a window of
// the target size. workDir without a trailing '/'.
EngineRun RunEngine(const QString& picture, const QString& workDir, int width = 200,
                    int height = 100, std::uint8_t choice = 0, unsigned threads = 0);

// Files an earlier conversion left: logo.c and 0001.bmp with known contents. Made in workDir.
bool PlantEarlierRun(const QString& workDir);
// Whether they are still there exactly as planted (and nothing else was added).
bool EarlierRunIntact(const QString& workDir);

// The separator line that opens every frame block in logo.c.
QByteArray SeparatorLine();
// The closing text logo.c ends with after a run whose picture decoded.
inline const QByteArray kClosingLine = "};\n";

}  // namespace tessarin::testing
