#pragma once
// The icons compiled into the program.

#include <QIcon>

namespace tessarin {

// Icon group IDR_MAINFRAME at 16, 32 and 48 pixels; a null icon for an unknown ID.
QIcon LoadResourceIcon(int id);

}  // namespace tessarin
