/*
 * Keeps a window's pixels in a QImage and hands out contexts holding raw pointers into it. GetDC
 * goes through AcquireDC, which binds a new context to the surface; ReleaseDC destroys it and
 * reports the change if it drew. Whatever replaces or detaches the image must call Bind on the
 * held contexts afterwards, or they would write through stale pointers.
 */
#include "platform/DeviceContext.h"

#include <QPainter>

#include <algorithm>

namespace tessarin {

QImage& DeviceContext::Surface() {
  // Whoever draws through QPainter instead of SetPixel still marks the surface changed.
  m_dirty = true;
  // A painter would detach a shared surface behind the other contexts' backs; detach now and
  // point every context at the surface that will be drawn.
  if (!m_window->m_surface.isDetached()) {
    m_window->m_surface.detach();
    for (auto& dc : m_window->m_contexts) m_window->Bind(*dc);
  }
  return m_window->m_surface;
}

Window::Window(QSize clientSize, QRgb background) : m_background(background) {
  ResizeSurface(clientSize);
}

Window::~Window() = default;

void Window::ResizeSurface(QSize clientSize) {
  clientSize = clientSize.expandedTo(QSize(0, 0));
  if (clientSize == m_surface.size() && !m_surface.isNull()) return;
  QImage resized;
  // A size with either side zero, such as 0 by 50, leaves the surface null, and GetClientSize then
  // reports 0 by 0.
  if (!clientSize.isEmpty()) {
    resized = QImage(clientSize, QImage::Format_RGB32);
    if (!resized.isNull()) {
      resized.fill(m_background);
      if (!m_surface.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(0, 0, m_surface);
      }
    }
  }
  m_surface = resized;
  for (auto& dc : m_contexts) Bind(*dc);
}

void Window::ClearSurface() {
  if (!m_surface.isNull()) m_surface.fill(m_background);
  OnSurfaceChanged();
}

// Zero width and height make the clip tests of SetPixel and SetPixelRow reject every coordinate,
// so the null m_bits is never written through.
void Window::Bind(DeviceContext& dc) {
  if (m_surface.isNull()) {
    dc.m_bits = nullptr;
    dc.m_wordsPerLine = dc.m_width = dc.m_height = 0;
    return;
  }
  dc.m_bits = reinterpret_cast<std::uint32_t*>(m_surface.bits());  // detaches from any copy
  dc.m_wordsPerLine = m_surface.bytesPerLine() / 4;
  dc.m_width = m_surface.width();
  dc.m_height = m_surface.height();
}

HDC Window::AcquireDC() {
  m_contexts.push_back(std::make_unique<DeviceContext>(*this));
  Bind(*m_contexts.back());
  return m_contexts.back().get();
}

bool Window::ReleaseDC(HDC dc) {
  const auto it = std::find_if(m_contexts.begin(), m_contexts.end(),
                               [dc](const auto& held) { return held.get() == dc; });
  if (it == m_contexts.end()) return false;
  // Read before erase destroys the context.
  const bool drew = (*it)->m_dirty;
  m_contexts.erase(it);
  if (drew) OnSurfaceChanged();
  return true;
}

HDC GetDC(HWND window) { return window != nullptr ? window->AcquireDC() : nullptr; }

int ReleaseDC(HWND window, HDC dc) {
  return window != nullptr && dc != nullptr && window->ReleaseDC(dc) ? 1 : 0;
}

}  // namespace tessarin
