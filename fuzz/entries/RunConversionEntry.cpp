#include <QDir>
#include <QFile>

#include <vector>

#include "engine/Conversion.h"
#include "engine/OutputStream.h"
#include "fuzz/entries/FrameText.h"
#include "fuzz/entries/FuzzEntries.h"
#include "platform/DeviceContext.h"

namespace tessarin::fuzzing {

namespace {

const QByteArray kOldLogo = "/* logo.c of an earlier run */\n";
const QByteArray kOldFrame = "BM frame of an earlier run";
const QByteArray kSeparator =
    "/*************************************************************************************"
    "************************/\n";

class RecordingHost final : public ConversionHost {
 public:
  QString GetWorkDirectory() const override { return m_workDir; }
  HWND GetEchoWindow() override { return &m_window; }
  void OnFrameDone(std::uint32_t frameNumber, FrameResult result, const QString&) override {
    m_frames.push_back({frameNumber, result});
  }
  void OnRunDone(RunResult result, const QString&) override { m_runs.push_back(result); }

  struct Frame {
    std::uint32_t number;
    FrameResult result;
  };
  QString m_workDir;
  MemoryWindow m_window{QSize(2 * kFuzzTargetWidth, 2 * kFuzzTargetHeight)};
  std::vector<Frame> m_frames;
  std::vector<RunResult> m_runs;
};

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  return WriteInputFile(path, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size()));
}

// logo.c after a run that got past opening it, once closed.
std::string CheckLogo(const QByteArray& text, const RecordingHost& host, std::uint8_t choice) {
  const ConversionState& state = host.m_conversion;
  if (!text.endsWith("};\n")) return "logo.c does not end with the closing line";
  if (host.m_frames.empty()) {
    return text == "};\n" ? std::string() : "logo.c holds more than the closing line";
  }
  const QByteArray header = "#define LOGO_W\t" + QByteArray::number(kFuzzTargetWidth) +
                            "\n#define LOGO_H\t" + QByteArray::number(kFuzzTargetHeight) +
                            "\n#define FRAME_COUT\t\t" + QByteArray::number(state.m_nFrameCount) +
                            "\nuint16_t __devinitconst orb_animation_mask[] = {\n";
  if (!text.startsWith(header)) return "logo.c does not begin with the header lines";

  std::size_t saved = 0;
  // A damaged frame is written as far as the picture holds it, block and all.
  for (const auto& frame : host.m_frames)
    saved += frame.result == FrameResult::Saved || frame.result == FrameResult::Damaged;
  qsizetype pos = header.size();
  const long long wordsPerFrame = choice == 0 ? kFuzzTargetWidth * kFuzzTargetHeight : 0;
  for (std::size_t i = 0; i < saved; ++i) {
    if (text.mid(pos, kSeparator.size()) != kSeparator)
      return "separator line missing before block " + std::to_string(i + 1);
    pos += kSeparator.size();
    std::string error;
    const long long words = ReadFrameBlock(text, pos, error);
    if (words < 0) return error;
    if (words != wordsPerFrame)
      return "block " + std::to_string(i + 1) + " has " + std::to_string(words) + " words";
  }
  if (pos != text.size() - 3) return "logo.c holds more than its saved frames";
  return {};
}

}  // namespace

std::string RunConversionOnce(const std::uint8_t* data, std::size_t size) {
  static RecordingHost host;
  host.m_workDir = ScratchDir() + QStringLiteral("/work");
  host.m_window.ClearSurface();
  host.m_frames.clear();
  host.m_runs.clear();
  host.m_conversion = ConversionState{};

  // An earlier run's output, which an unreadable picture must leave alone.
  QDir(host.m_workDir).removeRecursively();
  QDir().mkpath(host.m_workDir);
  const QString workDir = host.m_workDir + u'/';
  const QString logoPath = workDir + QStringLiteral("logo.c");
  const QString firstFrame = FrameBmpPath(workDir, 1);
  if (!WriteAll(logoPath, kOldLogo) || !WriteAll(firstFrame, kOldFrame))
    return "cannot write the earlier run's files";

  const QString picture = ScratchDir() + QStringLiteral("/picture");
  if (!WriteInputFile(picture, data, size)) return "cannot write the input file";
  if (OutputStream() != nullptr) return "output stream left open before the run";

  const auto choice = static_cast<std::uint8_t>(size % 3);
  RunConversion(host, picture, kFuzzTargetWidth, kFuzzTargetHeight, choice);
  const bool wasOpen = OutputStream() != nullptr;
  const bool closed = CloseOutputStream();

  if (host.m_runs.size() != 1) return "the run did not report its end exactly once";
  if (host.m_window.HeldContextCount() != 0) return "device context not released";
  const ConversionState& state = host.m_conversion;
  switch (host.m_runs.front()) {
    case RunResult::PictureUnreadable:
      if (wasOpen) return "unreadable picture, yet logo.c was opened";
      if (state.m_pImage) return "unreadable picture, yet an image is kept";
      if (!host.m_frames.empty()) return "unreadable picture, yet frames were processed";
      if (ReadAll(logoPath) != kOldLogo) return "unreadable picture changed the old logo.c";
      if (ReadAll(firstFrame) != kOldFrame) return "unreadable picture changed an old frame";
      return {};
    case RunResult::OutputUnopenable:
      return "logo.c could not be opened in a writable folder";
    case RunResult::ReloadFailed:
      // The file does not change during the run, so what decoded once decodes again.
      return "the unchanged picture failed to load again";
    case RunResult::Completed:
      break;
  }
  if (!wasOpen) return "completed run without an open output stream";
  if (!closed) return "writing logo.c failed";
  if (host.m_frames.size() != state.m_nFrameCount) return "not every counted frame was processed";
  for (std::size_t i = 0; i < host.m_frames.size(); ++i) {
    const auto& frame = host.m_frames[i];
    if (frame.number != i + 1) return "frames reported out of order";
    if (frame.result == FrameResult::LoadFailed) return "a frame failed to load in a completed run";
    if (frame.result == FrameResult::Saved && !QFile::exists(FrameBmpPath(workDir, frame.number)))
      return "a saved frame has no file";
  }
  return CheckLogo(ReadAll(logoPath), host, choice);
}

}  // namespace tessarin::fuzzing
