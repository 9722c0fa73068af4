#pragma once
// The words device choices are spelt in and the checks they must pass, shared by every host
// that takes them (the command line's options, the dialog's remembered choices), so that a
// value one accepts the other accepts too.

#include <QRgb>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/device/DeviceChoices.h"
#include "engine/device/FrameOptions.h"

namespace tessarin {

// "stretch", "contain", "cover", "none", any case; nullopt for any other name.
std::optional<FitMode> FitModeOf(const QString& name);
const char* FitModeName(FitMode mode);
// Every mode's name, in the order of FitMode.
const std::vector<std::string_view>& FitModeNames();

// "none", "ordered", any case; nullopt for any other name.
std::optional<DitherMode> DitherModeOf(const QString& name);
const char* DitherModeName(DitherMode mode);

// Six hexadecimal digits, RRGGBB, a '#' before them allowed; nullopt for anything else.
std::optional<QRgb> ColourOf(const QString& text);
// The colour as RRGGBB in upper case, as ColourOf reads it back.
QString ColourName(QRgb colour);

// A number of bytes in decimal digits; nullopt for anything else.
std::optional<std::uint64_t> ByteCountOf(const QString& text);

// The choices that work on the words of logo.c, which only rgb565 frames have.
enum class WordsOnlyChoice { SwapBytes, Bgr, Dither, ContactSheet, Header, Compress };
// The first of them that `choices` asks for although `pixelFormatChoice` gives no words.
std::optional<WordsOnlyChoice> FirstWordsOnlyChoice(const DeviceChoices& choices,
                                                    std::uint8_t pixelFormatChoice);

// The pixel format choice of a format name: rgb565, rgb888, argb8888 (any case), the dialog's
// names (PixelFormat16bppRGB565, ...) or their positions 0, 1, 2; -1 for any other.
int PixelFormatChoiceOf(const QString& name);
// The short name of a choice (rgb565, rgb888, argb8888), as messages and summaries give it.
const char* PixelFormatChoiceName(std::uint8_t pixelFormatChoice);

// The bytes the pixel array of logo.c takes for `frames` frames: only rgb565 frames add words.
std::uint64_t PixelArrayBytes(int width, int height, std::uint8_t pixelFormatChoice,
                              std::uint64_t frames);

}  // namespace tessarin
