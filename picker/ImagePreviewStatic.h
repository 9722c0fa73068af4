#pragma once
// The preview pane's picture: an owner-drawn, sunken static that decodes a file once into a
// 24-bit copy of its own size and stretches that copy into its client area at every repaint.

#include <QEvent>
#include <QString>

#include <array>
#include <cstdint>

#include "engine/Imaging.h"
#include "platform/DeviceContext.h"
#include "platform/Paths.h"
#include "platform/widgets/SurfaceWidget.h"

namespace tessarin {

// Sent synchronously to the control's parent after every failed load or refresh.
inline constexpr QEvent::Type WM_PREVIEW_RESET = static_cast<QEvent::Type>(0x1105);

class CImagePreviewStatic : public SurfaceWidget {
  Q_OBJECT
 public:
  explicit CImagePreviewStatic(QWidget* parent = nullptr);
  ~CImagePreviewStatic() override;

  // Paints the preview bitmap stretched to the client area; nothing while there is none.
  virtual void DrawItem();
  // Takes the window's device context and a drawing surface on it. True whenever the
  // control has its window, also when the surface could not be made.
  virtual bool InitGraphics();

  // Opens, checks and renders the picture at path; on failure the control empties and its
  // parent receives WM_PREVIEW_RESET. A path longer than the path buffer fails the same way.
  void LoadPreview(const QString& path);
  // Opens m_strFile again and renders it as LoadPreview does; nothing while none is shown.
  void RefreshPreview();
  // Gives back the drawing surface and the device context.
  void OnDestroy();

  // What the pane holds, for whoever shows or checks it.
  GpBitmap* Bitmap() const { return m_pBitmap.get(); }
  const QString& File() const { return m_strFile; }
  bool HasGraphics() const { return m_pGraphics != nullptr; }

 protected:
  void DrawContents() override;

 private:
  void RenderPreview();
  void Reset();
  // Measures the opened picture and checks its size; false after the failure steps ran.
  bool MeasureChecked();

  std::array<char16_t, MAX_PATH> m_szPath{};
  GraphicsPtr m_pGraphics;
  HDC m_hDC = nullptr;
  BitmapPtr m_pBitmap;
  std::uint32_t m_nWidth = 0;
  std::uint32_t m_nHeight = 0;
  QString m_strFile;
};

}  // namespace tessarin
