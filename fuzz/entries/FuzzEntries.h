#pragma once
// What the fuzzers do with one input, shared with the test that replays the files they found.
// Each entry returns an empty string when the input was handled soundly, otherwise what went
// wrong; a fuzzer aborts on it, so the input is kept as a finding.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessarin::fuzzing {

// Starts the imaging layer once per process and sets the decoders' allocation limit to
// limitMb: small enough that every image a run makes from one decoded picture (render,
// converted frame, preview copies) fits the fuzzer's memory limit together.
void StartImaging(int allocationLimitMb);

// A folder of this process for the input file and what the run makes of it; in memory
// (/dev/shm) when there is one.
const QString& ScratchDir();

// Writes the bytes to a new file in place of any old one; true when all were written.
bool WriteInputFile(const QString& path, const std::uint8_t* data, std::size_t size);

// The bytes as a frame BMP file: EmitFrameBmp echoes it onto a memory window and appends its
// words to a fresh output stream, which is then closed and checked.
std::string EmitFrameBmpOnce(const std::uint8_t* data, std::size_t size);

// The target size of the conversion fuzzer: small, so every frame is cheap.
inline constexpr int kFuzzTargetWidth = 16;
inline constexpr int kFuzzTargetHeight = 8;

// The bytes as the picture of a whole conversion run at kFuzzTargetWidth x
// kFuzzTargetHeight, the pixel format choice taken from the input's size (size % 3); the
// output stream closed afterwards and logo.c, the frame files and the run's results checked
// against each other.
std::string RunConversionOnce(const std::uint8_t* data, std::size_t size);

// The bytes as a frame codec blob played by the player, frame after frame, into a buffer of
// the frame's size with guard words behind it: no write past the frame, only the player's own
// statuses, and a frame that stands alone the same over any buffer.
std::string PlayBlobOnce(const std::uint8_t* data, std::size_t size);

// The bytes as a file the preview control loads; needs a QApplication. Either the control
// shows a picture of the size the file declares and tells nobody, or it shows none and sends
// its parent exactly one reset.
std::string PreviewLoadOnce(const std::uint8_t* data, std::size_t size);
// Whether the last PreviewLoadOnce left a picture shown.
bool PreviewShowsPicture();

}  // namespace tessarin::fuzzing
