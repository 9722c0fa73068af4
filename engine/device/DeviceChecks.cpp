/*
 * Turns the spellings of device choices into values and back, and tells which choices a pixel
 * format rules out. Fit and format names sit in two small tables searched from the top, so reading
 * and writing a name share one spelling. A name that matches nothing is reported through the
 * return value, while the functions that go from value to name fall back to a valid name.
 */
#include "engine/device/DeviceChecks.h"

#include <array>

namespace tessarin {

namespace {

struct FitName {
  const char* name;
  FitMode mode;
};
// Kept in the order of FitMode, because FitModeNames hands the names on in table order.
constexpr std::array<FitName, 4> kFits{{
    {"stretch", FitMode::Stretch},
    {"contain", FitMode::Contain},
    {"cover", FitMode::Cover},
    {"none", FitMode::None},
}};

// An entry's place in kFormats is the choice itself, so `index` must repeat that place as text.
struct FormatNames {
  const char* shortName;
  const char* dialogName;  // the entry of the dialog's format list
  const char* index;
};

// Indexed by pixel format choice.
constexpr std::array<FormatNames, 3> kFormats{{
    {"rgb565", "PixelFormat16bppRGB565", "0"},
    {"rgb888", "PixelFormat24bppRGB", "1"},
    {"argb8888", "PixelFormat32bppARGB", "2"},
}};

}  // namespace

std::optional<FitMode> FitModeOf(const QString& name) {
  for (const FitName& fit : kFits) {
    if (name.compare(QLatin1String(fit.name), Qt::CaseInsensitive) == 0) return fit.mode;
  }
  return std::nullopt;
}

const char* FitModeName(FitMode mode) {
  for (const FitName& fit : kFits) {
    if (fit.mode == mode) return fit.name;
  }
  // A value outside the table is named stretch, so callers get no null.
  return kFits.front().name;
}

const std::vector<std::string_view>& FitModeNames() {
  // Built once, on the first call; the views point at string literals and so stay valid with the
  // list.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const FitName& fit : kFits) all.emplace_back(fit.name);
    return all;
  }();
  return names;
}

std::optional<DitherMode> DitherModeOf(const QString& name) {
  if (name.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) return DitherMode::None;
  if (name.compare(QLatin1String("ordered"), Qt::CaseInsensitive) == 0) return DitherMode::Ordered;
  return std::nullopt;
}

const char* DitherModeName(DitherMode mode) {
  return mode == DitherMode::Ordered ? "ordered" : "none";
}

std::optional<QRgb> ColourOf(const QString& text) {
  const QString digits = text.startsWith(u'#') ? text.mid(1) : text;
  bool ok = false;
  const uint rgb = digits.toUInt(&ok, 16);
  if (!ok || digits.size() != 6 || digits.startsWith(u'+') || digits.startsWith(u'-'))
    return std::nullopt;
  // Six digits leave the top byte 0, and qRgb makes the colour opaque: 1A2B3C becomes 0xFF1A2B3C.
  return qRgb(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

QString ColourName(QRgb colour) {
  // Alpha is masked off and the leading zeros are put back: 0xFF000AFF gives aff, then 000AFF.
  return QString::number(colour & 0xFFFFFFu, 16).rightJustified(6, u'0').toUpper();
}

std::optional<std::uint64_t> ByteCountOf(const QString& text) {
  bool ok = false;
  const qulonglong bytes = text.toULongLong(&ok, 10);
  if (!ok || text.startsWith(u'+')) return std::nullopt;
  return bytes;
}

std::optional<WordsOnlyChoice> FirstWordsOnlyChoice(const DeviceChoices& choices,
                                                    std::uint8_t pixelFormatChoice) {
  // Choice 0 is rgb565, which has words. For the others the order of the tests decides what is
  // reported: bgr together with compression gives Bgr.
  if (pixelFormatChoice == 0) return std::nullopt;
  if (choices.frame.swapBytes) return WordsOnlyChoice::SwapBytes;
  if (choices.frame.bgr) return WordsOnlyChoice::Bgr;
  if (choices.frame.dither != DitherMode::None) return WordsOnlyChoice::Dither;
  if (!choices.contactSheetPath.isEmpty()) return WordsOnlyChoice::ContactSheet;
  if (choices.logo.header) return WordsOnlyChoice::Header;
  if (choices.codec.mode != CompressMode::None) return WordsOnlyChoice::Compress;
  return std::nullopt;
}

std::uint64_t PixelArrayBytes(int width, int height, std::uint8_t pixelFormatChoice,
                              std::uint64_t frames) {
  if (pixelFormatChoice != 0) return 0;
  // Two bytes a pixel, multiplied in 64 bits so that int cannot overflow: 30 frames of 240 x 240
  // take 3,456,000. Width and height must not be negative.
  return 2 * std::uint64_t(width) * std::uint64_t(height) * frames;
}

// RGB888, pixelformat24bpprgb and 1 all give choice 1.
int PixelFormatChoiceOf(const QString& name) {
  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    const FormatNames& f = kFormats[i];
    if (name.compare(QLatin1String(f.shortName), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String(f.dialogName), Qt::CaseInsensitive) == 0 ||
        name == QLatin1String(f.index)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

const char* PixelFormatChoiceName(std::uint8_t pixelFormatChoice) {
  // The run takes every choice above 1 as 32-bit ARGB.
  return kFormats[pixelFormatChoice < kFormats.size() ? pixelFormatChoice : 2].shortName;
}

}  // namespace tessarin
