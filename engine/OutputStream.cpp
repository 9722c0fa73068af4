/*
 * Writes a C array definition through one shared stream: open, header, frame data, close. Writers
 * do nothing while no stream is open and return no errors; a failed write shows only in the result
 * of closing. OutputStreamScope remembers whether its own Open succeeded, so its Close leaves a
 * stream opened elsewhere alone.
 */
#include "engine/OutputStream.h"

#include "engine/NarrowPath.h"

namespace tessarin {

namespace {

// Owned by no object: opened by the run, closed by whoever started it.
std::FILE* g_outputStream = nullptr;

constexpr char kSeparator[] =
    "/*************************************************************************************"
    "************************/\n";
static_assert(sizeof kSeparator - 1 == 112, "109 asterisks between two slashes, then a line end");

}  // namespace

// The names are joined as they are, so workDir must bring its own trailing separator. An already
// open stream makes this return false and stays untouched.
bool OpenOutputStream(const QString& workDir, const QString& fileName) {
  if (g_outputStream != nullptr) return false;
  NarrowPath narrow{};
  ToNarrowPath(workDir + fileName, narrow);
  if (narrow[0] != '\0') g_outputStream = std::fopen(narrow.data(), "wb");
  // Words are written in large blocks; a big buffer keeps the number of writes small.
  if (g_outputStream != nullptr) std::setvbuf(g_outputStream, nullptr, _IOFBF, 1 << 20);
  // Buffering is set before the first write, as setvbuf requires.
  return g_outputStream != nullptr;
}

bool OutputStreamScope::Open(const QString& workDir, const QString& fileName) {
  if (m_opened) return false;
  m_opened = OpenOutputStream(workDir, fileName);
  return m_opened;
}

bool OutputStreamScope::Close() {
  if (!m_opened) return true;
  // Cleared first, so a repeated Close returns true without touching the stream.
  m_opened = false;
  return CloseOutputStream();
}

void WriteSourceHeader(int width, int height, int frameCount) {
  if (g_outputStream == nullptr) return;
  std::fprintf(g_outputStream, "#define LOGO_W\t%d\n", width);
  std::fprintf(g_outputStream, "#define LOGO_H\t%d\n", height);
  std::fprintf(g_outputStream, "#define FRAME_COUT\t\t%d\n", frameCount);
  std::fprintf(g_outputStream, "uint16_t __devinitconst orb_animation_mask[] = {\n");
}

void WriteFrameSeparator() { WriteOutput(kSeparator, sizeof kSeparator - 1); }

bool CloseOutputStream() {
  if (g_outputStream == nullptr) return true;
  std::fputs("};\n", g_outputStream);
  // Read before fclose, which ends the stream's life. fclose flushes what is still buffered, so a
  // full disk may show only there.
  const bool writeFailed = std::ferror(g_outputStream) != 0;
  const bool closeFailed = std::fclose(g_outputStream) != 0;
  g_outputStream = nullptr;
  return !writeFailed && !closeFailed;
}

std::FILE* OutputStream() { return g_outputStream; }

void WriteOutput(const char* text, std::size_t size) {
  if (g_outputStream != nullptr && size > 0) std::fwrite(text, 1, size, g_outputStream);
}

}  // namespace tessarin
