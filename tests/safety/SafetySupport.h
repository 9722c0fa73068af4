#pragma once
// What the safety tests share: a work folder's files as they stand, and pictures made in code.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "tests/support/TestSupport.h"

namespace tessarin::testing {

// The temporaries a run left in dir.
QStringList TemporariesIn(const QString& dir);

// An animation of `frames` frames of width x height: a background of its own per frame and a
// square that moves; `seed` gives another animation of the same shape.
bool WriteAnimation(const QString& path, int frames, int width, int height, int seed = 0);

}  // namespace tessarin::testing
