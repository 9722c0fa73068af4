#pragma once
// The conversion host of the command line: a work directory given by the user, a memory window
// for the echo, and a record of what became of every frame.

#include <QElapsedTimer>
#include <QSize>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/decode/Picture.h"
#include "engine/run/Conversion.h"
#include "platform/DeviceContext.h"
#include "platform/Paths.h"

namespace tessarin::cli {

// A one-line bar on a terminal: frame i of n and frames per second. Silent when disabled.
class ProgressBar {
 public:
  ProgressBar(std::FILE* out, bool enabled) : m_out(out), m_enabled(enabled) {}
  void Update(std::uint32_t done, std::uint32_t total);
  // Erases the bar so that whatever follows starts on a clean line.
  void Finish();

 private:
  std::FILE* m_out;
  bool m_enabled;
  bool m_shown = false;
  QElapsedTimer m_clock;
  qint64 m_lastDrawMs = -1;
};

class CommandLineHost final : public ConversionHost {
 public:
  // workDir: absolute, without a trailing '/'.
  CommandLineHost(QString workDir, QSize echoSize, ProgressBar& progress, DeviceChoices device = {},
                  unsigned threads = 0);

  QString GetWorkDirectory() const override { return m_workDir; }
  HWND GetEchoWindow() override { return &m_echo; }
  DeviceChoices GetDeviceChoices() const override { return m_device; }
  unsigned GetThreadCount() const override { return m_threads; }
  // Kept beyond the run, so that the picture's timing is read from the decoder that decoded it.
  imaging::DecoderCache* GetDecoderCache() override { return &m_decoders; }
  // Whether SIGINT or SIGTERM came (cli/Signals.h). The run asks only once it holds the work
  // folder: from then on a signal asks it to stop rather than ending the process at once.
  bool StopRequested() const override;
  void OnFrameDone(std::uint32_t frameNumber, FrameResult result, const QString& reason) override;
  void OnRunDone(RunResult result, const QString& reason) override;
  // The echo picture goes with the run's result (the device's files are the run's own);
  // empty: none.
  void SetEchoPath(QString path) { m_echoPath = std::move(path); }
  std::vector<SideOutputSize> SideOutputSizes(std::uint32_t frameCount) const override;
  bool WriteSideOutputs(SideOutputSink& sink, QString& reason) override;
  // Says on stderr that the run waits for another one into the same work directory.
  void OnWaitForWorkFolder() override;
  void OnFramesPacked(const PackedFrames& packed) override { m_packed = packed; }

  // What the encoded frames came to, for a run that compresses.
  const std::optional<PackedFrames>& FramesPacked() const { return m_packed; }

  const MemoryWindow& Echo() const { return m_echo; }
  std::optional<RunResult> Result() const { return m_result; }
  // Why the run ended as it did; empty when it completed.
  const QString& RunReason() const { return m_runReason; }
  std::uint32_t SavedFrames() const { return m_saved; }
  // Frames that were begun but not saved, in order.
  const std::vector<std::uint32_t>& UnsavedFrames() const { return m_unsaved; }
  // Frames saved whose files the reader could not open again, so logo.c lacks their words.
  const std::vector<std::uint32_t>& UnreadFrames() const { return m_unread; }
  // Frames saved and written as decoded from a picture the decoder found damaged, in order.
  const std::vector<std::uint32_t>& DamagedFrames() const { return m_damaged; }
  // The first frame the picture could not be loaded again for; 0 for none.
  std::uint32_t ReloadFailedAt() const { return m_reloadFailedAt; }
  // Why the frame came out as it did; empty for a frame saved whole.
  QString FrameReason(std::uint32_t frameNumber) const;

 private:
  QString m_workDir;
  MemoryWindow m_echo;
  ProgressBar& m_progress;
  DeviceChoices m_device;
  unsigned m_threads = 0;
  imaging::DecoderCache m_decoders;
  std::optional<RunResult> m_result;
  QString m_runReason;
  std::uint32_t m_saved = 0;
  std::vector<std::uint32_t> m_unsaved;
  std::vector<std::uint32_t> m_unread;
  std::vector<std::uint32_t> m_damaged;
  std::map<std::uint32_t, QString> m_frameReasons;
  std::uint32_t m_reloadFailedAt = 0;
  QString m_echoPath;
  std::optional<PackedFrames> m_packed;
};

}  // namespace tessarin::cli
