#include "picker/ImagePreviewStatic.h"

#include <QCoreApplication>

#include <algorithm>

namespace tessarin {

namespace {
// A side this long or longer is refused even when the file decodes.
constexpr std::uint32_t kSideLimit = 65535;
}  // namespace

CImagePreviewStatic::CImagePreviewStatic(QWidget* parent) : SurfaceWidget(parent) {}

CImagePreviewStatic::~CImagePreviewStatic() {
  // The window goes with the object, so its surface and context are given back here.
  OnDestroy();
}

bool CImagePreviewStatic::InitGraphics() {
  if (m_hDC != nullptr) OnDestroy();  // a second call must not leak the first context
  m_hDC = ::tessarin::GetDC(this);
  GdipCreateFromHDC(m_hDC, m_pGraphics);
  return true;
}

void CImagePreviewStatic::OnDestroy() {
  m_pGraphics.reset();
  if (m_hDC != nullptr) ::tessarin::ReleaseDC(this, m_hDC);
  m_hDC = nullptr;
}

void CImagePreviewStatic::LoadPreview(const QString& path) {
  // The path buffer keeps its terminator; a longer path is refused, never cut.
  qsizetype length = path.indexOf(QChar(0));
  if (length < 0) length = path.size();
  if (length >= static_cast<qsizetype>(m_szPath.size())) {
    m_szPath[0] = 0;
    Reset();
    return;
  }
  std::copy_n(reinterpret_cast<const char16_t*>(path.utf16()), length, m_szPath.begin());
  m_szPath[static_cast<std::size_t>(length)] = 0;

  m_pBitmap.reset();
  const QString file = QString::fromUtf16(m_szPath.data(), length);
  if (GdipCreateBitmapFromFile(file, m_pBitmap) != Ok || m_pBitmap == nullptr) {
    Reset();
    return;
  }
  m_strFile = file;
  if (!MeasureChecked()) return;
  RenderPreview();
}

void CImagePreviewStatic::RefreshPreview() {
  if (m_strFile.isEmpty()) return;
  m_pBitmap.reset();
  if (GdipCreateBitmapFromFile(m_strFile, m_pBitmap) != Ok || m_pBitmap == nullptr) {
    Reset();
    return;
  }
  if (!MeasureChecked()) return;
  RenderPreview();
}

bool CImagePreviewStatic::MeasureChecked() {
  m_nWidth = 0;
  m_nHeight = 0;
  GdipGetImageWidth(m_pBitmap.get(), &m_nWidth);
  GdipGetImageHeight(m_pBitmap.get(), &m_nHeight);
  if (m_nHeight >= kSideLimit || m_nWidth >= kSideLimit) {
    Reset();
    return false;
  }
  return true;
}

void CImagePreviewStatic::RenderPreview() {
  const int width = static_cast<int>(m_nWidth);
  const int height = static_cast<int>(m_nHeight);
  BitmapPtr intermediate;
  GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, intermediate);
  GraphicsPtr graphics;
  if (intermediate != nullptr) GdipGetImageGraphicsContext(intermediate.get(), graphics);
  if (graphics == nullptr) {
    // Too large for memory, or an empty picture: nothing to show, as for a failed load.
    Reset();
    return;
  }
  GdipDrawImageRectRectI(graphics.get(), m_pBitmap.get(), 0, 0, width, height, 0, 0, width, height,
                         UnitPixel, nullptr, nullptr, nullptr);
  // The decoded file goes now: what is kept is a copy, so the file may move or vanish.
  m_pBitmap.reset();
  graphics.reset();
  GdipCloneBitmapAreaI(0, 0, width, height, PixelFormat24bppRGB, intermediate.get(), m_pBitmap);
  if (m_pBitmap == nullptr) {
    Reset();
    return;
  }
  update();
}

void CImagePreviewStatic::Reset() {
  m_pBitmap.reset();
  m_strFile.clear();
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
  if (m_pGraphics == nullptr) return;
  GdipDrawImageRectRectI(m_pGraphics.get(), m_pBitmap.get(), 0, 0, client.width(), client.height(),
                         0, 0, static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), UnitPixel,
                         nullptr, nullptr, nullptr);
}

}  // namespace tessarin
