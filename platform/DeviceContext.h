#pragma once
// Windows that can be drawn on, and the device contexts that draw into them.
//
// A window keeps a retained pixel surface of its client size. A device context, taken with
// GetDC and given back with ReleaseDC, draws into that surface; whoever shows the window
// (a widget, or nobody for a memory window) learns of the change through OnSurfaceChanged.

#include <QImage>
#include <QSize>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessarin {

// A colour with red in bits 0-7, green in bits 8-15, blue in bits 16-23.
using COLORREF = std::uint32_t;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return COLORREF{r} | (COLORREF{g} << 8) | (COLORREF{b} << 16);
}
constexpr std::uint8_t GetRValue(COLORREF c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t GetGValue(COLORREF c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t GetBValue(COLORREF c) { return static_cast<std::uint8_t>(c >> 16); }

class Window;

// Drawing access to one window's surface. The pixel pointer is refreshed whenever the
// window's surface is reallocated, so a context may be held across resizes.
class DeviceContext {
 public:
  explicit DeviceContext(Window& window) : m_window(&window) {}
  Window* GetWindow() const { return m_window; }
  // The surface drawn into; valid while the context is held.
  QImage& Surface();

 private:
  friend class Window;
  friend COLORREF SetPixel(DeviceContext* dc, int x, int y, COLORREF color);
  template <typename ColourOf>
  friend int SetPixelRow(DeviceContext* dc, int x, int y, int count, ColourOf&& colourOf);
  Window* m_window;
  std::uint32_t* m_bits = nullptr;
  qsizetype m_wordsPerLine = 0;
  int m_width = 0;
  int m_height = 0;
  bool m_dirty = false;
};

using HWND = Window*;
using HDC = DeviceContext*;

class Window {
 public:
  explicit Window(QSize clientSize = {}, QRgb background = qRgb(0, 0, 0));
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  QSize GetClientSize() const { return m_surface.size(); }
  // For showing the window. Copies of it must not outlive a held device context; use
  // Snapshot for a picture that lasts.
  const QImage& Surface() const { return m_surface; }
  QImage Snapshot() const { return m_surface.copy(); }

  // New client size; pixels in the overlap stay, new ones take the background.
  void ResizeSurface(QSize clientSize);
  // Fills the whole surface with the background.
  void ClearSurface();
  QRgb Background() const { return m_background; }
  void SetBackground(QRgb background) { m_background = background; }

  HDC AcquireDC();
  bool ReleaseDC(HDC dc);
  // Contexts taken and not yet given back.
  std::size_t HeldContextCount() const { return m_contexts.size(); }

 protected:
  // Called after a device context that drew has been released.
  virtual void OnSurfaceChanged() {}

 private:
  friend class DeviceContext;
  void Bind(DeviceContext& dc);
  QImage m_surface;  // Format_RGB32
  QRgb m_background;
  std::vector<std::unique_ptr<DeviceContext>> m_contexts;
};

// A window with no screen: the command line's echo, and tests.
class MemoryWindow final : public Window {
 public:
  using Window::Window;
};

// Null for a null window.
HDC GetDC(HWND window);
// 1 when the context belonged to the window and was released, else 0.
int ReleaseDC(HWND window, HDC dc);

// Sets one pixel; outside the client area nothing is drawn (the window clips).
// Returns the colour set, or CLR_INVALID when clipped.
inline COLORREF SetPixel(DeviceContext* dc, int x, int y, COLORREF color) {
  if (dc == nullptr || static_cast<unsigned>(x) >= static_cast<unsigned>(dc->m_width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(dc->m_height)) {
    return CLR_INVALID;
  }
  dc->m_bits[y * dc->m_wordsPerLine + x] = 0xFF000000u | (std::uint32_t{GetRValue(color)} << 16) |
                                           (std::uint32_t{GetGValue(color)} << 8) |
                                           GetBValue(color);
  dc->m_dirty = true;
  return color;
}

// Sets `count` pixels of row y from x on, pixel i in the colour colourOf(i): what as many
// SetPixel calls would draw, with the clipping worked out once for the row. colourOf is called
// only for the pixels inside the client area. Returns the number of pixels drawn.
template <typename ColourOf>
int SetPixelRow(DeviceContext* dc, int x, int y, int count, ColourOf&& colourOf) {
  if (dc == nullptr || count <= 0 ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(dc->m_height))
    return 0;
  const long long first = x < 0 ? -static_cast<long long>(x) : 0;
  const long long end = std::min<long long>(count, static_cast<long long>(dc->m_width) - x);
  if (first >= end) return 0;
  std::uint32_t* line = dc->m_bits + y * dc->m_wordsPerLine;
  for (int i = static_cast<int>(first); i < static_cast<int>(end); ++i) {
    const COLORREF color = colourOf(i);
    line[x + i] = 0xFF000000u | (std::uint32_t{GetRValue(color)} << 16) |
                  (std::uint32_t{GetGValue(color)} << 8) | GetBValue(color);
  }
  dc->m_dirty = true;
  return static_cast<int>(end - first);
}

}  // namespace tessarin
