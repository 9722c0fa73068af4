#include "engine/SequencePicture.h"

#include <QCollator>
#include <QDir>
#include <QImageReader>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "engine/DecoderCache.h"
#include "engine/FailureReason.h"

namespace tessarin::imaging {

namespace {

std::mutex g_sequencesMutex;
std::map<QString, std::shared_ptr<SequencePicture>> g_sequences;
std::uint64_t g_nextSequence = 1;

// No file's path holds a NUL character.
const QChar kSequenceMark = QChar(u'\0');

const GUID& DimensionOf(GpImage* image) {
  static const GUID none{};
  GUID dimension{};
  if (GdipImageGetFrameDimensionsList(image, &dimension, 1) != Ok) return none;
  return dimension == FrameDimensionTime ? FrameDimensionTime : FrameDimensionPage;
}

}  // namespace

Status SequencePicture::Open(const QStringList& files, std::shared_ptr<SequencePicture>& sequence) {
  sequence.reset();
  if (files.isEmpty()) return Fail(InvalidParameter, QStringLiteral("no picture given"));
  const auto count = static_cast<std::size_t>(files.size());
  std::vector<std::uint32_t> frames(count, 0);
  std::vector<char> opened(count, 0);
  QImage first;

  // Each file is decoded on its own, outside the kept decoders, so that files are counted side
  // by side and the last two decoders of the run are not pushed out.
  std::atomic<std::size_t> next{0};
  const auto countFiles = [&] {
    for (std::size_t i; (i = next++) < count;) {
      std::shared_ptr<Decoder> decoder;
      if (Decoder::Open(files[static_cast<qsizetype>(i)], decoder) != Ok) {
        TakeFailureReason(Ok);
        continue;
      }
      frames[i] = decoder->FrameCount();
      opened[i] = 1;
      if (i == 0) first = decoder->FirstFrame();
    }
  };
  const std::size_t helpers =
      std::min<std::size_t>(count, std::clamp(std::thread::hardware_concurrency(), 1u, 8u)) - 1;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(countFiles);
  countFiles();
  for (std::thread& thread : threads) thread.join();

  std::shared_ptr<SequencePicture> made(new SequencePicture);
  made->m_files = files;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const QString& file = files[static_cast<qsizetype>(i)];
    if (!opened[i]) {
      // Loaded the ordinary way, a file that failed says why as it would on its own.
      BitmapPtr bitmap;
      const Status status = GdipCreateBitmapFromFile(file, bitmap);
      if (status != Ok) return status;
      return Fail(GenericError, QStringLiteral("%1: cannot be decoded").arg(file));
    }
    made->m_starts.push_back(static_cast<std::uint32_t>(total));
    made->m_frames.push_back(frames[i]);
    total += frames[i];
    if (total > std::numeric_limits<std::uint32_t>::max()) {
      return Fail(ValueOverflow,
                  QStringLiteral("%1: more frames than one animation can hold").arg(file));
    }
  }
  made->m_frameCount = static_cast<std::uint32_t>(total);
  // Files decoded ahead are held whole: as many as share kAheadBytes at the first one's size,
  // at most one per core, four at most.
  constexpr qsizetype kAheadBytes = qsizetype{64} << 20;
  made->m_aheadMax = static_cast<std::size_t>(
      std::clamp<qsizetype>(kAheadBytes / std::max<qsizetype>(first.sizeInBytes(), 1), 1,
                            std::clamp(std::thread::hardware_concurrency(), 1u, 4u)));
  made->m_first = std::move(first);
  // The run takes frame 0 from above and frame 1 next. Files further on are read once the run
  // has started on its frames.
  if (made->m_frameCount > 1 && made->Locate(1).file != 0) made->LoadAhead(made->Locate(1).file, 1);
  sequence = std::move(made);
  return Ok;
}

SequencePicture::Position SequencePicture::Locate(std::uint32_t index) const {
  // The last file starting at or before the index: a file without frames starts where the
  // next one does, so it is passed over.
  const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), index);
  const auto file = static_cast<std::size_t>(after - m_starts.begin()) - 1;
  return {static_cast<int>(file), index - m_starts[file]};
}

SequencePicture::Loaded SequencePicture::Load(int file) {
  Loaded loaded;
  loaded.status = GdipCreateBitmapFromFile(m_files.at(file), loaded.bitmap);
  if (loaded.status != Ok) loaded.reason = TakeFailureReason(loaded.status);
  return loaded;
}

void SequencePicture::LoadAhead(int file, std::size_t most) {
  int next = m_ahead.empty() ? file : m_ahead.back().file + 1;
  for (; next < m_files.size() && m_ahead.size() < most; ++next)
    m_ahead.push_back({next, std::async(std::launch::async, [this, next] { return Load(next); })});
}

Status SequencePicture::Frame(std::uint32_t index, QImage& frame, QString& damage) {
  damage.clear();
  if (index >= m_frameCount) return InvalidParameter;
  if (index == 0) {
    frame = m_first;
    return Ok;
  }
  const Position at = Locate(index);
  Loaded loaded;
  while (!m_ahead.empty() && m_ahead.front().file < at.file) m_ahead.pop_front();
  if (!m_ahead.empty() && m_ahead.front().file == at.file) {
    loaded = m_ahead.front().loaded.get();
    m_ahead.pop_front();
  } else {
    loaded = Load(at.file);
  }
  if (loaded.status != Ok) return Fail(loaded.status, loaded.reason);
  if (at.frame + 1 >= m_frames[static_cast<std::size_t>(at.file)])
    LoadAhead(at.file + 1, m_aheadMax);

  if (at.frame > 0) {
    const Status status = GdipImageSelectActiveFrame(loaded.bitmap.get(),
                                                     &DimensionOf(loaded.bitmap.get()), at.frame);
    if (status == InvalidParameter) {
      // The file lost frames since the sequence was opened.
      return Fail(status, QStringLiteral("%1: frame %2 is no longer there")
                              .arg(m_files.at(at.file))
                              .arg(at.frame + 1));
    }
    if (status != Ok) return status;
  }
  frame = ToQImage(loaded.bitmap.get());
  damage = GetActiveFrameDamage(loaded.bitmap.get());
  return Ok;
}

SequenceName::SequenceName(std::shared_ptr<SequencePicture> sequence) {
  std::lock_guard lock(g_sequencesMutex);
  m_name = kSequenceMark + QStringLiteral("sequence %1").arg(g_nextSequence++);
  g_sequences.emplace(m_name, std::move(sequence));
}

SequenceName::~SequenceName() {
  std::lock_guard lock(g_sequencesMutex);
  g_sequences.erase(m_name);
}

std::shared_ptr<SequencePicture> FindSequence(const QString& name) {
  if (!name.startsWith(kSequenceMark)) return nullptr;
  std::lock_guard lock(g_sequencesMutex);
  const auto found = g_sequences.find(name);
  return found != g_sequences.end() ? found->second : nullptr;
}

bool NaturalLess(const QString& a, const QString& b) {
  // One per thread: a collator may not be shared between threads.
  thread_local const QCollator collator = [] {
    QCollator c{QLocale(QLocale::English, QLocale::UnitedStates)};
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  const int order = collator.compare(a, b);
  // Names the collation finds equal (a2 and a02, say) still get one order.
  return order != 0 ? order < 0 : a < b;
}

QStringList PictureFilesIn(const QString& folder) {
  QSet<QString> suffixes;
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    suffixes.insert(QString::fromLatin1(format).toLower());
  // Formats the imaging layer reads beside Qt's own.
  suffixes << QStringLiteral("apng");

  const QDir dir(folder);
  QStringList names;
  for (const QString& name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0 && suffixes.contains(name.mid(dot + 1).toLower())) names << name;
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  QStringList paths;
  paths.reserve(names.size());
  for (const QString& name : names) paths << dir.filePath(name);
  return paths;
}

}  // namespace tessarin::imaging
