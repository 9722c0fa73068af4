#include "engine/output/OutputStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "engine/output/LogoFormat.h"
#include "platform/NarrowPath.h"

namespace tessarin {

namespace {

// Owned by no object: opened by the run, closed by whoever started it.
std::FILE* g_outputStream = nullptr;
// The stream's buffer, from its open to its close. The C library takes a size only with a
// buffer of the caller's; without one it keeps its own of a few kilobytes.
std::unique_ptr<char[]> g_outputBuffer;
constexpr std::size_t kOutputBufferSize = std::size_t{1} << 20;
// The first failure of a write at a place since the stream was opened; 0 for none.
std::atomic<int> g_placedErrno{0};

}  // namespace

bool OpenOutputStream(const QString& workDir, const QString& fileName) {
  if (g_outputStream != nullptr) return false;
  NarrowPath narrow{};
  ToNarrowPath(workDir + fileName, narrow);
  if (narrow[0] != '\0') g_outputStream = std::fopen(narrow.data(), "wb");
  g_placedErrno = 0;
  // Words are written in large blocks; a big buffer keeps the number of writes small.
  if (g_outputStream != nullptr) {
    g_outputBuffer.reset(new (std::nothrow) char[kOutputBufferSize]);
    if (g_outputBuffer)
      std::setvbuf(g_outputStream, g_outputBuffer.get(), _IOFBF, kOutputBufferSize);
  }
  return g_outputStream != nullptr;
}

bool OutputStreamScope::Open(const QString& workDir, const QString& fileName) {
  if (m_opened) return false;
  m_opened = OpenOutputStream(workDir, fileName);
  return m_opened;
}

bool OutputStreamScope::Close() {
  if (!m_opened) return true;
  m_opened = false;
  return CloseOutputStream();
}

void WriteSourceHeader(int width, int height, int frameCount, const LogoStyle& style) {
  if (g_outputStream == nullptr) return;
  const std::string header = LogoHeaderText(width, height, frameCount, style);
  WriteOutput(header.data(), header.size());
}

void WriteFrameSeparator() { WriteOutput(kLogoFrameSeparator, sizeof kLogoFrameSeparator - 1); }

bool CloseOutputStream() {
  if (g_outputStream == nullptr) return true;
  std::fputs(kLogoClosingLine, g_outputStream);
  const bool writeFailed = std::ferror(g_outputStream) != 0;
  const bool closeFailed = std::fclose(g_outputStream) != 0;
  g_outputStream = nullptr;
  g_outputBuffer.reset();  // only now: the close flushed from it
  if (const int placedErrno = g_placedErrno.exchange(0); placedErrno != 0) {
    errno = placedErrno;
    return false;
  }
  return !writeFailed && !closeFailed;
}

std::FILE* OutputStream() { return g_outputStream; }

void WriteOutput(const char* text, std::size_t size) {
  if (g_outputStream != nullptr && size > 0) std::fwrite(text, 1, size, g_outputStream);
}

BlockPlace OutputBlockPlace(std::uint64_t offset) {
  struct stat info {};
  if (g_outputStream == nullptr || ::fstat(fileno(g_outputStream), &info) != 0 ||
      !S_ISREG(info.st_mode))
    return {};
  return {fileno(g_outputStream), offset};
}

int WriteWholeAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : ENOSPC;
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return 0;
}

void WriteOutputAt(BlockPlace& place, const char* text, std::size_t size) {
  if (place.fd < 0 || size == 0) return;
  if (const int failed = WriteWholeAt(place.fd, text, size, place.offset); failed != 0) {
    int expected = 0;
    g_placedErrno.compare_exchange_strong(expected, failed);
    return;
  }
  place.offset += size;
}

void SeekOutput(std::uint64_t offset) {
  if (g_outputStream != nullptr) std::fseek(g_outputStream, static_cast<long>(offset), SEEK_SET);
}

}  // namespace tessarin
