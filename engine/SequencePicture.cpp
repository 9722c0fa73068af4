#include "engine/SequencePicture.h"

#include <QCollator>
#include <QDir>
#include <QImageReader>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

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
  std::shared_ptr<SequencePicture> opened(new SequencePicture);
  opened->m_files = files;
  std::uint64_t total = 0;
  for (const QString& file : files) {
    BitmapPtr bitmap;
    if (const Status status = GdipCreateBitmapFromFile(file, bitmap); status != Ok) return status;
    std::uint32_t frames = 0;
    if (GdipImageGetFrameCount(bitmap.get(), &DimensionOf(bitmap.get()), &frames) != Ok) frames = 1;
    if (opened->m_first.isNull() && frames > 0) opened->m_first = ToQImage(bitmap.get());
    opened->m_starts.push_back(static_cast<std::uint32_t>(total));
    opened->m_frames.push_back(frames);
    total += frames;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
      return Fail(ValueOverflow,
                  QStringLiteral("%1: more frames than one animation can hold").arg(file));
    }
  }
  opened->m_frameCount = static_cast<std::uint32_t>(total);
  sequence = std::move(opened);
  return Ok;
}

SequencePicture::Position SequencePicture::Locate(std::uint32_t index) const {
  // The last file starting at or before the index: a file without frames starts where the
  // next one does, so it is passed over.
  const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), index);
  const auto file = static_cast<std::size_t>(after - m_starts.begin()) - 1;
  return {static_cast<int>(file), index - m_starts[file]};
}

Status SequencePicture::Frame(std::uint32_t index, QImage& frame) const {
  if (index >= m_frameCount) return InvalidParameter;
  if (index == 0) {
    frame = m_first;
    return Ok;
  }
  const Position at = Locate(index);
  const QString& file = m_files[at.file];
  BitmapPtr bitmap;
  if (const Status status = GdipCreateBitmapFromFile(file, bitmap); status != Ok) return status;
  if (at.frame > 0) {
    const Status status =
        GdipImageSelectActiveFrame(bitmap.get(), &DimensionOf(bitmap.get()), at.frame);
    if (status == InvalidParameter) {
      // The file lost frames since the sequence was opened.
      return Fail(status,
                  QStringLiteral("%1: frame %2 is no longer there").arg(file).arg(at.frame + 1));
    }
    if (status != Ok) return status;
  }
  frame = ToQImage(bitmap.get());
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
  static const QCollator collator = [] {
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
