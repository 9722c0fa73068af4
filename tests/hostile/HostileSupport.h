#pragma once
// What the hostile-input and fault tests share: the run as the dialog drives it, the command
// line as a script runs it, an earlier run's files to lose, and the process's peak memory.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "engine/Conversion.h"
#include "platform/DeviceContext.h"

namespace tessarin::testing {

// Records every frame's result and the run's end; echoes onto a memory window.
class RecordingHost final : public ConversionHost {
 public:
  explicit RecordingHost(QString workDir, QSize echoSize = QSize(200, 100))
      : m_workDir(std::move(workDir)), m_window(echoSize) {}
  QString GetWorkDirectory() const override { return m_workDir; }
  HWND GetEchoWindow() override { return &m_window; }
  void OnFrameDone(std::uint32_t, FrameResult result, const QString&) override {
    m_frames.push_back(result);
  }
  void OnRunDone(RunResult result, const QString&) override { m_runs.push_back(result); }

  int Count(FrameResult result) const;

  QString m_workDir;
  MemoryWindow m_window;
  std::vector<FrameResult> m_frames;
  std::vector<RunResult> m_runs;
};

struct EngineRun {
  std::optional<RunResult> result;  // none when the run reported no end, or more than one
  int saved = 0;
  int notSaved = 0;
  int notReadBack = 0;  // saved, but the reader could not open the file again
  int damaged = 0;      // saved as far as a damaged picture holds them
  bool closed = false;  // what CloseOutputStream returned after the run
};

// RunConversion then CloseOutputStream, as the File button does. workDir without a trailing
// '/'.
EngineRun RunEngine(const QString& picture, const QString& workDir, int width = 200,
                    int height = 100, std::uint8_t choice = 0);

struct CliRun {
  bool finished = false;  // exited normally (no crash, no sanitizer abort) in time
  int status = -1;
  QString out;
  QString err;
  // The converter's own lines of err ("tessarin-convert: ..."), without what the decoders
  // print on their own.
  QString Messages() const;
};

// True when tessarin-convert was built beside the tests.
bool HaveConverter();
// tessarin-convert with the arguments. Under AddressSanitizer no single allocation may exceed
// what the decoders are allowed (1 GiB), so one made from an unchecked header aborts it.
CliRun RunConverter(const QStringList& arguments);

// Files an earlier conversion left: logo.c and 0001.bmp with known contents. Made in workDir.
bool PlantEarlierRun(const QString& workDir);
// Whether they are still there exactly as planted (and nothing else was added).
bool EarlierRunIntact(const QString& workDir);

// The process's peak resident memory so far, in MiB.
long PeakResidentMb();

// The separator line that opens every frame block in logo.c.
QByteArray SeparatorLine();
// The closing text logo.c ends with after a run whose picture decoded.
inline const QByteArray kClosingLine = "};\n";

}  // namespace tessarin::testing

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
