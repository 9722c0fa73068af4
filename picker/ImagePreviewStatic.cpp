#include "picker/ImagePreviewStatic.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>

namespace tessarin {

namespace {

// A side this long or longer is refused even when the file decodes.
constexpr std::uint32_t kSideLimit = 65535;
// Pictures at the pane's size are small: enough of them to browse back and forth for free.
constexpr std::size_t kKeptPictures = 8;

// Two workers: a photo being decoded for a file already left does not hold up the next one.
QThreadPool* PreviewPool() {
  static QPointer<QThreadPool> pool;
  if (pool == nullptr) {
    pool = new QThreadPool(QCoreApplication::instance());
    pool->setMaxThreadCount(2);
  }
  return pool;
}

}  // namespace

CImagePreviewStatic::CImagePreviewStatic(QWidget* parent) : SurfaceWidget(parent) {}

CImagePreviewStatic::~CImagePreviewStatic() {
  CancelDecoding();
  // The window goes with the object, so its context is given back here.
  OnDestroy();
}

bool CImagePreviewStatic::InitGraphics() {
  if (m_hDC != nullptr) OnDestroy();  // a second call must not leak the first context
  m_hDC = ::tessarin::GetDC(this);
  return true;
}

void CImagePreviewStatic::OnDestroy() {
  if (m_hDC != nullptr) ::tessarin::ReleaseDC(this, m_hDC);
  m_hDC = nullptr;
}

void CImagePreviewStatic::LoadPreview(const QString& path) {
  // The path buffer keeps its terminator; a longer path is refused, never cut.
  qsizetype length = path.indexOf(QChar(0));
  if (length < 0) length = path.size();
  if (length >= static_cast<qsizetype>(m_szPath.size())) {
    m_szPath[0] = 0;
    FailNow();
    return;
  }
  std::copy_n(reinterpret_cast<const char16_t*>(path.utf16()), length, m_szPath.begin());
  m_szPath[static_cast<std::size_t>(length)] = 0;
  Want(QString::fromUtf16(m_szPath.data(), length));
}

void CImagePreviewStatic::RefreshPreview() {
  if (m_strFile.isEmpty()) return;
  Want(m_strFile);
}

void CImagePreviewStatic::Want(const QString& path) {
  const std::optional<imaging::FileIdentity> identity = imaging::RegularFileIdentity(path);
  if (!identity) {
    FailNow();
    return;
  }
  m_request = Request{path, *identity};
  if (m_bSettlePosted) return;
  // Served once the notifications of this turn of the event loop are all in.
  m_bSettlePosted = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (m_bSettlePosted) Settle();
      },
      Qt::QueuedConnection);
}

void CImagePreviewStatic::Settle() {
  m_bSettlePosted = false;
  if (!m_request) return;
  const Request request = *std::exchange(m_request, std::nullopt);
  const auto kept = std::find_if(m_kept.begin(), m_kept.end(),
                                 [&](const Kept& candidate) { return candidate.file == request; });
  if (kept != m_kept.end()) {
    CancelDecoding();
    Show(*kept);
    Q_EMIT PreviewSettled();
    return;
  }
  if (m_pDecoding != nullptr && m_decoding == request) return;  // its picture is on its way
  CancelDecoding();
  // The earlier picture goes before the new file is opened.
  m_pBitmap.reset();
  m_strFile.clear();
  update();
  StartDecoding(request);
}

void CImagePreviewStatic::StartDecoding(const Request& request) {
  auto promise = std::make_shared<QPromise<imaging::PreviewPicture>>();
  m_pDecoding = std::make_unique<QFutureWatcher<imaging::PreviewPicture>>();
  connect(m_pDecoding.get(), &QFutureWatcherBase::finished, this, [this] { OnDecoded(); });
  m_pDecoding->setFuture(promise->future());
  m_decoding = request;
  const QString path = request.path;
  const QSize fit = contentsRect().size();  // the surface follows only once shown
  PreviewPool()->start([promise, path, fit] {
    promise->start();
    promise->addResult(
        imaging::DecodePreview(path, fit, [&promise] { return promise->isCanceled(); }));
    promise->finish();
  });
}

void CImagePreviewStatic::CancelDecoding() {
  if (m_pDecoding == nullptr) return;
  QFutureWatcher<imaging::PreviewPicture>* decoding = m_pDecoding.release();
  decoding->disconnect(this);
  decoding->cancel();
  decoding->deleteLater();
}

void CImagePreviewStatic::OnDecoded() {
  if (m_pDecoding == nullptr) return;
  QFutureWatcher<imaging::PreviewPicture>* decoding = m_pDecoding.release();
  decoding->disconnect(this);
  const QFuture<imaging::PreviewPicture> future = decoding->future();
  decoding->deleteLater();  // it may be the sender of this call
  const imaging::PreviewPicture decoded =
      future.resultCount() > 0 ? future.resultAt(0) : imaging::PreviewPicture{};

  m_nWidth = static_cast<std::uint32_t>(std::max(decoded.size.width(), 0));
  m_nHeight = static_cast<std::uint32_t>(std::max(decoded.size.height(), 0));
  if (decoded.status != Ok || decoded.image.isNull() || m_nHeight >= kSideLimit ||
      m_nWidth >= kSideLimit) {
    Reset();
    Q_EMIT PreviewSettled();
    return;
  }
  // An older picture of the same path is of a file that has changed since.
  std::erase_if(m_kept, [&](const Kept& kept) { return kept.file.path == m_decoding.path; });
  m_kept.insert(m_kept.begin(), Kept{m_decoding, decoded.image, decoded.size});
  if (m_kept.size() > kKeptPictures) m_kept.pop_back();
  Show(m_kept.front());
  Q_EMIT PreviewSettled();
}

void CImagePreviewStatic::Show(const Kept& kept) {
  m_pBitmap = std::make_unique<QImage>(kept.picture);
  m_strFile = kept.file.path;
  m_nWidth = static_cast<std::uint32_t>(kept.size.width());
  m_nHeight = static_cast<std::uint32_t>(kept.size.height());
  // Most recently shown first.
  const auto it = std::find_if(m_kept.begin(), m_kept.end(),
                               [&](const Kept& candidate) { return &candidate == &kept; });
  if (it != m_kept.end()) std::rotate(m_kept.begin(), it, it + 1);
  update();
}

void CImagePreviewStatic::WaitForPreview() {
  if (m_bSettlePosted) Settle();
  if (m_pDecoding != nullptr) {
    m_pDecoding->waitForFinished();
    OnDecoded();
  }
}

void CImagePreviewStatic::ReleasePictures() {
  m_request.reset();
  m_bSettlePosted = false;
  CancelDecoding();
  m_kept.clear();
  m_pBitmap.reset();
  m_strFile.clear();
}

bool CImagePreviewStatic::WaitForDecoders(int msecs) { return PreviewPool()->waitForDone(msecs); }

void CImagePreviewStatic::FailNow() {
  // A request still waiting is overtaken by this one.
  m_request.reset();
  m_bSettlePosted = false;
  CancelDecoding();
  Reset();
  Q_EMIT PreviewSettled();
}

void CImagePreviewStatic::Reset() {
  m_pBitmap.reset();
  m_strFile.clear();
  // The window system keeps the pixels last painted; without a repaint the dropped picture
  // would stay on screen until something else covers it.
  update();
  if (QWidget* parent = parentWidget()) {
    QEvent reset(WM_PREVIEW_RESET);
    QCoreApplication::sendEvent(parent, &reset);
  }
}

void CImagePreviewStatic::DrawContents() {
  // Every repaint starts from the erased background, so a dropped picture disappears at the
  // next one.
  if (m_hDC != nullptr && !m_hDC->Surface().isNull()) m_hDC->Surface().fill(Background());
  DrawItem();
}

void CImagePreviewStatic::DrawItem() {
  if (m_pBitmap == nullptr) return;
  const QSize client = GetClientSize();
  if (m_hDC == nullptr || client.isEmpty()) return;
  QPainter painter(&m_hDC->Surface());
  // The picture is never larger than the client area, so this only ever enlarges.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(QPoint(0, 0), client), *m_pBitmap);
}

}  // namespace tessarin
