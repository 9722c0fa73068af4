/*
 * Presents a list of picture files as one run of frames, numbered through from the first file to
 * the last. Opening decodes the first file and reads the other files' headers, which fixes where
 * each file's frames start and which identity it must still have later. A request for a frame is
 * turned into a file and a frame within it, that file's decoder is made current, and the frame is
 * read from it. One decoder is current at a time, while a short queue of futures opens the
 * following files on other threads. That queue is filled when a file's last frame is asked for, so
 * reading in order gains most.
 */
#include "engine/decode/SequencePicture.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>

#include "engine/core/FailureReason.h"
#include "engine/core/FrameThreads.h"
#include "engine/decode/DecoderCache.h"

namespace tessarin::imaging {

namespace {

// Files decoded ahead are held whole: as many as share this at the first one's size.
constexpr qsizetype kAheadBytes = qsizetype{64} << 20;
constexpr std::size_t kMaxAhead = 4;

// What one header read yields. The failure's words travel with the status because the read may run
// on a helper thread, while the opening thread reports it.
struct Probed {
  Status status = Ok;
  QString reason;
  PictureInfo info;
  FileIdentity identity;
};

Probed Probe(const QString& path) {
  Probed probed;
  probed.status = RegularFile(path, probed.identity);
  if (probed.status == Ok) probed.status = Decoder::Probe(path, probed.info, probed.identity);
  if (probed.status != Ok) probed.reason = TakeFailureReason(probed.status);
  return probed;
}

// Every file's header, read side by side on up to `threads` threads (fewer where no more can be
// started).
std::vector<Probed> ProbeAll(const QStringList& files, unsigned threads) {
  // Sized before any thread starts and not resized after, so each thread can write its own element
  // without a lock.
  std::vector<Probed> probed(static_cast<std::size_t>(files.size()));
  std::atomic<std::size_t> next{1};  // the first file is decoded, not probed
  const auto work = [&] {
    // The atomic increment hands each index to one thread only; a thread stops at the first index
    // past the end.
    for (std::size_t i; (i = next++) < probed.size();)
      probed[i] = Probe(files[static_cast<qsizetype>(i)]);
  };
  std::vector<std::thread> helpers;
  // The calling thread counts as one: 20 files and 6 threads give 5 helpers, and 16 threads are
  // capped at 8, giving 7.
  const std::size_t wanted = std::min<std::size_t>(probed.size(), std::min(threads, 8u));
  for (std::size_t i = 1; i < wanted; ++i) {
    std::thread helper;
    if (!StartThread(helper, work)) break;
    helpers.push_back(std::move(helper));
  }
  // The caller works through the list too, so every file is probed even when no helper could be
  // started.
  work();
  for (std::thread& helper : helpers) helper.join();
  return probed;
}

}  // namespace

SequencePicture::~SequencePicture() = default;

Status SequencePicture::Open(const QStringList& files, unsigned threads,
                             std::shared_ptr<SequencePicture>& sequence,
                             const DecodeOptions& options) {
  sequence.reset();
  if (files.isEmpty()) return Fail(InvalidParameter, QStringLiteral("no picture given"));
  std::shared_ptr<SequencePicture> made(new SequencePicture);
  made->m_files = files;
  // At least one, as the limit on files decoded ahead subtracts one from this unsigned count.
  made->m_threads = std::max(threads, 1u);
  made->m_options = options;
  FileIdentity firstIdentity;
  if (const Status status = RegularFile(files.front(), firstIdentity); status != Ok) return status;
  std::shared_ptr<Decoder> first;
  if (const Status status = Decoder::Open(files.front(), made->m_threads, first, options);
      status != Ok)
    return status;

  std::vector<Probed> probed = ProbeAll(files, made->m_threads);
  // The first slot was left unprobed with its status Ok; the open decoder supplies what belongs
  // there.
  probed.front().info = first->Info();
  probed.front().identity = first->Identity();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < probed.size(); ++i) {
    if (probed[i].status != Ok) return Fail(probed[i].status, probed[i].reason);
    // Files of 3, 1 and 4 frames start at 0, 3 and 4, with a total of 8. The cast loses nothing,
    // since the total was checked at the end of the previous round.
    made->m_starts.push_back(static_cast<std::uint32_t>(total));
    made->m_frames.push_back(probed[i].info.frameCount);
    made->m_identities.push_back(probed[i].identity);
    made->m_infos.push_back(std::move(probed[i].info));
    total += made->m_frames.back();
    if (total > std::numeric_limits<std::uint32_t>::max()) {
      return Fail(ValueOverflow, QStringLiteral("%1: more frames than one animation can hold")
                                     .arg(files[static_cast<qsizetype>(i)]));
    }
  }
  made->m_frameCount = static_cast<std::uint32_t>(total);
  made->m_firstSize = first->FirstFrame().size();
  made->m_firstFormat = first->FirstFrame().format();
  // Decoding ahead takes threads of its own, and memory: none at one thread, and only as many
  // files as kAheadBytes holds at the first one's size.
  const qsizetype firstBytes = std::max<qsizetype>(first->FirstFrame().sizeInBytes(), 1);
  // With 8 threads, a first frame of 1920 x 1080 at 4 bytes a pixel takes about 8 MB: memory
  // allows 8 files, threads 7, and kMaxAhead makes it 4. A first frame over 64 MiB gives 0, so
  // nothing is decoded ahead.
  made->m_aheadMax = std::min<std::size_t>(
      {static_cast<std::size_t>(kAheadBytes / firstBytes), made->m_threads - 1u, kMaxAhead});
  made->m_current = std::move(first);
  made->m_currentFile = 0;
  sequence = std::move(made);
  return Ok;
}

PictureInfo SequencePicture::InfoOf(int file) const {
  return m_infos[static_cast<std::size_t>(file)];
}

// The index must be below m_frameCount. With starts 0, 3, 3, 4, index 3 finds the last entry as
// the first one greater, steps back to file 2 and gives its frame 0; the empty file 1 is skipped.
SequencePicture::Position SequencePicture::Locate(std::uint32_t index) const {
  // The last file starting at or before the index: a file without frames starts where the
  // next one does, so it is passed over.
  const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), index);
  const auto file = static_cast<std::size_t>(after - m_starts.begin()) - 1;
  return {static_cast<int>(file), index - m_starts[file]};
}

// Runs on the caller's thread or on one started by DecodeAhead, so it reads only members that stay
// as Open set them, and returns the failure's words in its result.
SequencePicture::Opened SequencePicture::OpenFile(int file) const {
  Opened opened;
  const QString& path = m_files.at(file);
  opened.status = Decoder::Open(path, m_threads, opened.decoder, m_options);
  // The identity compared is the opened decoder's own, so a file replaced since the sequence was
  // opened is refused.
  if (opened.status == Ok &&
      !(opened.decoder->Identity() == m_identities[static_cast<std::size_t>(file)])) {
    opened.decoder.reset();
    opened.status =
        Fail(Win32Error, QStringLiteral("%1: changed while it was being converted").arg(path));
  }
  if (opened.status != Ok) opened.reason = TakeFailureReason(opened.status);
  return opened;
}

void SequencePicture::DecodeAhead(int file) {
  // Continues after the last file queued, so repeated calls add no file twice.
  int next = m_ahead.empty() ? file + 1 : m_ahead.back().file + 1;
  for (; next < m_files.size() && m_ahead.size() < m_aheadMax; ++next) {
    if (!MayStartThread()) return;
    try {
      m_ahead.push_back(
          {next, std::async(std::launch::async, [this, next] { return OpenFile(next); })});
    } catch (const std::system_error&) {
      return;  // no thread to be had: the file is decoded when its turn comes
    }
  }
}

Status SequencePicture::Enter(int file) {
  if (file == m_currentFile) return Ok;
  m_current.reset();
  // Marks no file as current until the new one is open; after a failure the next request tries
  // again.
  m_currentFile = -1;
  while (!m_ahead.empty() && m_ahead.front().file < file) m_ahead.pop_front();
  Opened opened;
  if (!m_ahead.empty() && m_ahead.front().file == file) {
    // Waits if that file is still being opened.
    opened = m_ahead.front().opened.get();
    m_ahead.pop_front();
  } else {
    opened = OpenFile(file);
  }
  if (opened.status != Ok) return Fail(opened.status, opened.reason);
  m_current = std::move(opened.decoder);
  m_currentFile = file;
  return Ok;
}

Status SequencePicture::Check(std::uint32_t index) const {
  if (index >= m_frameCount) return InvalidParameter;
  const int file = Locate(index).file;
  FileIdentity now;
  // A file that cannot be examined passes here and its failure reason is dropped; only one found
  // with another identity fails.
  if (RegularFile(m_files.at(file), now) != Ok) {
    TakeFailureReason(Ok);
    return Ok;
  }
  if (now == m_identities[static_cast<std::size_t>(file)]) return Ok;
  return Fail(Win32Error,
              QStringLiteral("%1: changed while it was being converted").arg(m_files.at(file)));
}

Status SequencePicture::Frame(std::uint32_t index, QImage& frame, QString& damage) {
  damage.clear();
  if (index >= m_frameCount) {
    return Fail(InvalidParameter, QStringLiteral("the pictures hold no frame %1").arg(index + 1));
  }
  const Position at = Locate(index);
  if (const Status status = Enter(at.file); status != Ok) return status;
  const bool lastOfFile = at.frame + 1 >= m_frames[static_cast<std::size_t>(at.file)];
  // Started before this frame is decoded, so the next files open meanwhile.
  if (lastOfFile) DecodeAhead(at.file);

  const Status status = m_current->Frame(at.frame, frame, damage);
  // Copied back after each frame, as a decoder may learn details such as delays only while
  // reading.
  m_infos[static_cast<std::size_t>(at.file)] = m_current->Info();
  if (status == InvalidParameter) {
    // The file lost frames since the sequence was opened.
    return Fail(status, QStringLiteral("%1: frame %2 is no longer there")
                            .arg(m_files.at(at.file))
                            .arg(at.frame + 1));
  }
  // Done with the file: what it held goes, but for the frame handed out.
  if (lastOfFile && index != 0) {
    // Frame 0 is exempt, so a first file with a single frame stays open for another request. Any
    // other file released here is opened again if asked for later.
    m_current.reset();
    m_currentFile = -1;
  }
  return status;
}

}  // namespace tessarin::imaging
