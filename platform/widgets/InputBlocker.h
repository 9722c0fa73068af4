#pragma once
// Work done on the user-interface thread while the windows stay painted: for as long as an
// InputBlocker lives, clicks, keys, wheel turns and window closes are dropped (not queued for
// later), and Pump lets every window repaint and the window system catch up.

#include <QElapsedTimer>
#include <QObject>

namespace tessarin {

class InputBlocker : public QObject {
 public:
  InputBlocker();
  ~InputBlocker() override;
  InputBlocker(const InputBlocker&) = delete;
  InputBlocker& operator=(const InputBlocker&) = delete;

  // Handles what is pending: paints, exposures, timers; input is dropped.
  void Pump();
  // Pump, unless one ran within the last `intervalMs`: often enough to look live, rarely
  // enough to cost the work nothing. True when it pumped.
  bool PumpEvery(int intervalMs);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QElapsedTimer m_sincePump;
};

}  // namespace tessarin
