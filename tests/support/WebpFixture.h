#pragma once
// Animated WebP files for tests, built chunk by chunk from Qt's own still WebP frames (Qt
// writes no animations).

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <vector>

namespace tessarin::testing {

// Every frame's bitstream chunks in an ANMF chunk covering the canvas, not blended, not
// disposed, 100 ms each; the ANIM chunk's loop count `loops` (0: for ever). Empty when Qt cannot
// write a frame.
QByteArray AnimatedWebp(const std::vector<QImage>& frames, std::uint16_t loops = 0);

}  // namespace tessarin::testing
