/*
 * Sizes the surface to the area inside the frame, then copies it to the screen at each paint.
 */
#include "platform/widgets/SurfaceWidget.h"

#include <QPainter>
#include <QResizeEvent>

namespace tessarin {

SurfaceWidget::SurfaceWidget(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  SetBackground(palette().color(QPalette::Window).rgb());
  ResizeSurface(contentsRect().size());
}

void SurfaceWidget::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  ResizeSurface(contentsRect().size());
}

void SurfaceWidget::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  // DrawContents has to run before the copy, or an owner-drawn control would show its previous
  // picture.
  DrawContents();
  QPainter painter(this);
  painter.drawImage(contentsRect().topLeft(), Surface());
}

void SurfaceWidget::OnSurfaceChanged() { update(); }

}  // namespace tessarin
