#pragma once
// The device choices as the dialog keeps them between runs of the program. The files beside
// logo.c are asked for by a check box each and go into the work folder under fixed names, with
// the run's own files: the one place the dialog's user already looks, and names that never
// meet a frame file, logo.c or a picture elsewhere.

#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/device/DeviceChoices.h"

namespace tessarin {

inline constexpr char kTimingFileName[] = "logo_timing.h";
inline constexpr char kContactSheetFileName[] = "contact_sheet.png";
inline constexpr char kRawFileName[] = "logo.bin";

struct DeviceWindowChoices {
  FrameOptions frame;
  LogoStyle logo;
  CodecOptions codec;
  bool raw = false;           // kRawFileName in the work folder; only with compression
  bool timing = false;        // kTimingFileName in the work folder
  bool contactSheet = false;  // kContactSheetFileName in the work folder
  std::optional<std::uint64_t> maxBytes;

  // What the run takes, its files in workDir (without a trailing '/').
  DeviceChoices For(const QString& workDir) const;
  bool operator==(const DeviceWindowChoices& other) const;
};

// Where the choices are kept: Tessarin/Tessarin.conf in the user's configuration folder.
std::unique_ptr<QSettings> DeviceSettingsStore();
// What `settings` holds; any value missing or unusable (a hand-edited file) is its default.
DeviceWindowChoices LoadDeviceChoices(QSettings& settings);
// Keeps `choices`; the defaults leave nothing behind.
void SaveDeviceChoices(QSettings& settings, const DeviceWindowChoices& choices);

// Why the command line would refuse these choices for this conversion before writing anything
// (a choice on words for frames without words, a pixel array over the budget); empty when it
// would go ahead. Counts the picture's frames only when there is a budget.
QString DeviceRefusal(const DeviceChoices& choices, const QStringList& pictures, int width,
                      int height, std::uint8_t pixelFormatChoice);

}  // namespace tessarin
