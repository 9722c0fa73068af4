#pragma once
// A sunken frame that shows a window's retained surface in its client area (inside the
// border). What a device context draws stays until something draws over it.

#include <QFrame>

#include "platform/DeviceContext.h"

namespace tessarin {

class SurfaceWidget : public QFrame, public Window {
  Q_OBJECT
 public:
  explicit SurfaceWidget(QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void OnSurfaceChanged() override;
  // Called by paintEvent before the surface is shown; owner-drawn controls draw here.
  virtual void DrawContents() {}
};

}  // namespace tessarin
