#include "engine/device/DeviceChecks.h"

#include <array>

namespace tessarin {

namespace {

struct FitName {
  const char* name;
  FitMode mode;
};
constexpr std::array<FitName, 4> kFits{{
    {"stretch", FitMode::Stretch},
    {"contain", FitMode::Contain},
    {"cover", FitMode::Cover},
    {"none", FitMode::None},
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
  return kFits.front().name;
}

const std::vector<std::string_view>& FitModeNames() {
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
  return qRgb(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

QString ColourName(QRgb colour) {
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
  return 2 * std::uint64_t(width) * std::uint64_t(height) * frames;
}

}  // namespace tessarin
