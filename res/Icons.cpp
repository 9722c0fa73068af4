#include "res/Icons.h"

#include "res/Resources.h"

// The resources live in a static library, whose initialiser nothing would pull in.
static void InitIconResources() { Q_INIT_RESOURCE(tessarin); }

namespace tessarin {

QIcon LoadResourceIcon(int id) {
  if (id != IDR_MAINFRAME) return {};
  static const bool initialised = (InitIconResources(), true);
  (void)initialised;
  QIcon icon;
  for (int size : {16, 32, 48}) {
    icon.addFile(QStringLiteral(":/icons/tessarin-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace tessarin
