#pragma once
// The preview pane's picture: an owner-drawn, sunken static that shows the first frame of the
// selected file stretched into its client area. Files are decoded off the user-interface
// thread, at the client area's size where the format allows, so browsing never waits for a
// large photo.

#include <QEvent>
#include <QFutureWatcher>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/imaging/PreviewDecode.h"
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
  // Takes the window's device context, which the preview is drawn through. True whenever the
  // control has its window.
  virtual bool InitGraphics();

  // Shows the picture at path. What is not a regular file (missing, a folder), or a path longer
  // than the path buffer, fails at once: the control empties, asks for its empty repaint, and
  // its parent has received WM_PREVIEW_RESET when this returns. Otherwise the file is decoded on a
  // worker thread and the picture shows when it is ready, or the failure is told then. Requests
  // made in one go (a selection change is notified several times) are served once, for the last of
  // them; a file shown lately and unchanged since shows again without being decoded.
  void LoadPreview(const QString& path);
  // Shows m_strFile again as LoadPreview does; nothing while none is shown.
  void RefreshPreview();
  // Gives back the device context.
  void OnDestroy();

  // Serves the last request now, waiting for its decoding: for callers without an event loop.
  void WaitForPreview();
  // True once the last request has been served: its picture shown or its failure told.
  bool IsSettled() const { return !m_bSettlePosted && !m_pDecoding; }
  // Lets go of every picture and of the decoding under way, telling nobody.
  void ReleasePictures();
  // Until no decoding of any control is under way, those of left files included; false when
  // `msecs` ran out first.
  static bool WaitForDecoders(int msecs);

  // What the pane holds, for whoever shows or checks it.
  const QImage* Bitmap() const { return m_pBitmap.get(); }
  const QString& File() const { return m_strFile; }
  // The size of the picture last opened, as its decoder gives it.
  QSize PictureSize() const {
    return QSize(static_cast<int>(m_nWidth), static_cast<int>(m_nHeight));
  }
  bool HasGraphics() const { return m_hDC != nullptr; }

 Q_SIGNALS:
  // The last request has been served.
  void PreviewSettled();

 protected:
  void DrawContents() override;

 private:
  struct Request {
    QString path;
    imaging::FileIdentity identity;
    friend bool operator==(const Request&, const Request&) = default;
  };
  struct Kept {
    Request file;
    QImage picture;
    QSize size;
  };

  void Want(const QString& path);
  void Settle();
  void StartDecoding(const Request& request);
  void CancelDecoding();
  void OnDecoded();
  void Show(const Kept& kept);
  void FailNow();
  void Reset();

  std::array<char16_t, MAX_PATH> m_szPath{};
  HDC m_hDC = nullptr;
  std::unique_ptr<QImage> m_pBitmap;  // RGB888, at most the client area's size
  std::uint32_t m_nWidth = 0;
  std::uint32_t m_nHeight = 0;
  QString m_strFile;

  std::optional<Request> m_request;  // the last one asked for, not yet served
  bool m_bSettlePosted = false;
  std::unique_ptr<QFutureWatcher<imaging::PreviewPicture>> m_pDecoding;
  Request m_decoding;        // what m_pDecoding decodes
  std::vector<Kept> m_kept;  // most recent first
};

}  // namespace tessarin
