/*
 * Turns the device window's choices into the options of a conversion, keeps them in QSettings, and
 * tells before a run whether they can be met. Loading falls back setting by setting and does not
 * reject the whole group, while saving rewrites the group from nothing. DeviceWindowChoices::For
 * adds the file paths in the work folder and yields the DeviceChoices that DeviceRefusal takes. An
 * empty string from DeviceRefusal lets the run go ahead.
 */
#include "app/DeviceSettings.h"

#include "engine/core/FailureReason.h"
#include "engine/decode/DecoderCache.h"
#include "engine/decode/Picture.h"
#include "engine/decode/SequencePicture.h"
#include "engine/device/DeviceChecks.h"
#include "engine/imaging/Imaging.h"

namespace tessarin {

namespace {

const QString kGroup = QStringLiteral("device");

// Loading and saving both build their keys here, so the names agree: "fit" becomes "device/fit".
// The group must stay the same as the one SaveDeviceChoices removes.
QString Key(const char* name) { return kGroup + u'/' + QLatin1String(name); }

// The window's name of a choice on words, as its rows are labelled.
QString WordsOnlyChoiceLabel(WordsOnlyChoice choice) {
  // Compress leaves the switch so that the return below serves it and also ends the function for a
  // value outside the list.
  switch (choice) {
    case WordsOnlyChoice::SwapBytes:
      return QStringLiteral("Swap bytes");
    case WordsOnlyChoice::Bgr:
      return QStringLiteral("BGR");
    case WordsOnlyChoice::Dither:
      return QStringLiteral("Dither");
    case WordsOnlyChoice::ContactSheet:
      return QStringLiteral("Contact sheet");
    case WordsOnlyChoice::Header:
      return QStringLiteral("Header (logo.h)");
    case WordsOnlyChoice::Compress:
      break;
  }
  return QStringLiteral("Compression");
}

QString FramesText(std::uint64_t frames) {
  // Zero takes the plural too: "0 frames", "1 frame", "2 frames".
  return QStringLiteral("%1 frame%2").arg(frames).arg(frames == 1 ? "" : "s");
}

}  // namespace

// Drops what has no meaning without compression, though the window still remembers it: the key
// frame interval becomes 0 and the raw file gets no path. A path left empty means that file was
// not chosen.
DeviceChoices DeviceWindowChoices::For(const QString& workDir) const {
  DeviceChoices choices;
  choices.frame = frame;
  choices.logo = logo;
  choices.codec = codec;
  if (!choices.Compresses()) choices.codec.keyEvery = 0;  // the command line takes none then
  if (raw && choices.Compresses()) choices.rawPath = workDir + u'/' + QLatin1String(kRawFileName);
  if (timing) choices.timingPath = workDir + u'/' + QLatin1String(kTimingFileName);
  if (contactSheet)
    choices.contactSheetPath = workDir + u'/' + QLatin1String(kContactSheetFileName);
  choices.maxBytes = maxBytes;
  return choices;
}

// Compares field by field. A new choice has to be added here as well: SaveDeviceChoices stores
// nothing when this finds the choices equal to the defaults, so a forgotten field would be lost
// when it alone was changed.
bool DeviceWindowChoices::operator==(const DeviceWindowChoices& other) const {
  const FrameOptions& a = frame;
  const FrameOptions& b = other.frame;
  return a.swapBytes == b.swapBytes && a.bgr == b.bgr && a.fit == b.fit &&
         a.background == b.background && a.dither == b.dither &&
         a.decode.autoOrient == b.decode.autoOrient &&
         a.decode.colourManaged == b.decode.colourManaged && a.linear == b.linear &&
         logo.name == other.logo.name && logo.qualifier == other.logo.qualifier &&
         logo.align == other.logo.align && logo.header == other.logo.header &&
         codec.mode == other.codec.mode && codec.keyEvery == other.codec.keyEvery &&
         raw == other.raw && timing == other.timing && contactSheet == other.contactSheet &&
         maxBytes == other.maxBytes;
}

// Each call opens a new object on the same store, and the caller owns it.
std::unique_ptr<QSettings> DeviceSettingsStore() {
  return std::make_unique<QSettings>(QStringLiteral("Tessarin"), QStringLiteral("Tessarin"));
}

// A missing or unreadable entry costs only itself. Names, qualifiers and alignments are checked as
// they are read, because the store can be edited outside the program.
DeviceWindowChoices LoadDeviceChoices(QSettings& settings) {
  DeviceWindowChoices choices;
  const auto text = [&](const char* name) { return settings.value(Key(name)).toString(); };
  // A missing key would read as false, so contains() is asked first to let a default of true
  // survive.
  const auto flag = [&](const char* name, bool& value) {
    if (settings.contains(Key(name))) value = settings.value(Key(name)).toBool();
  };
  FrameOptions& frame = choices.frame;
  flag("swapBytes", frame.swapBytes);
  flag("bgr", frame.bgr);
  frame.fit = FitModeOf(text("fit")).value_or(frame.fit);
  frame.background = ColourOf(text("background"));
  frame.dither = DitherModeOf(text("dither")).value_or(frame.dither);
  flag("autoOrient", frame.decode.autoOrient);
  flag("colourManaged", frame.decode.colourManaged);
  flag("linear", frame.linear);

  LogoStyle& logo = choices.logo;
  // The key has to exist as well as pass the check: a missing one reads as empty text, which must
  // not replace the default name.
  if (settings.contains(Key("name")) && LogoNameProblem(text("name")).isEmpty())
    logo.name = text("name").toStdString();
  const QString qualifier = text("qualifier").trimmed();
  if (settings.contains(Key("qualifier")) && LogoQualifierProblem(qualifier).isEmpty())
    logo.qualifier = qualifier.toStdString();
  // toUInt returns 0 both for a stored 0 and for text that is no number; the flag tells them
  // apart.
  bool alignRead = false;
  const uint align = settings.value(Key("align")).toUInt(&alignRead);
  if (alignRead && LogoAlignProblem(align).isEmpty()) logo.align = align;
  flag("header", logo.header);

  // Lowered first, so "Auto" in the store is read as "auto".
  choices.codec.mode =
      CompressModeOf(text("compress").toLower().toStdString()).value_or(choices.codec.mode);
  bool keyEveryRead = false;
  const uint keyEvery = settings.value(Key("keyEvery")).toUInt(&keyEveryRead);
  // Any unsigned number is accepted here; the window clamps it to its spin box when it is shown.
  if (keyEveryRead) choices.codec.keyEvery = keyEvery;
  flag("raw", choices.raw);
  flag("timing", choices.timing);
  flag("contactSheet", choices.contactSheet);
  choices.maxBytes = ByteCountOf(text("maxBytes"));
  return choices;
}

void SaveDeviceChoices(QSettings& settings, const DeviceWindowChoices& choices) {
  // The optional keys below are written only when set, so without this an old background,
  // alignment or budget would come back at the next load.
  settings.remove(kGroup);
  // Choices equal to the defaults are stored as no group at all.
  if (choices == DeviceWindowChoices{}) return;
  const FrameOptions& frame = choices.frame;
  settings.setValue(Key("swapBytes"), frame.swapBytes);
  settings.setValue(Key("bgr"), frame.bgr);
  settings.setValue(Key("fit"), QLatin1String(FitModeName(frame.fit)));
  if (frame.background) settings.setValue(Key("background"), ColourName(*frame.background));
  settings.setValue(Key("dither"), QLatin1String(DitherModeName(frame.dither)));
  settings.setValue(Key("autoOrient"), frame.decode.autoOrient);
  settings.setValue(Key("colourManaged"), frame.decode.colourManaged);
  settings.setValue(Key("linear"), frame.linear);
  settings.setValue(Key("name"), QString::fromStdString(choices.logo.name));
  settings.setValue(Key("qualifier"), QString::fromStdString(choices.logo.qualifier));
  // Left out at 0, so that loading keeps the alignment LogoStyle starts with.
  if (choices.logo.align != 0) settings.setValue(Key("align"), choices.logo.align);
  settings.setValue(Key("header"), choices.logo.header);
  settings.setValue(Key("compress"), QLatin1String(CompressModeName(choices.codec.mode)));
  settings.setValue(Key("keyEvery"), choices.codec.keyEvery);
  settings.setValue(Key("raw"), choices.raw);
  settings.setValue(Key("timing"), choices.timing);
  settings.setValue(Key("contactSheet"), choices.contactSheet);
  // Written as decimal text, since loading parses it with ByteCountOf, as the window does with its
  // field.
  if (choices.maxBytes) settings.setValue(Key("maxBytes"), QString::number(*choices.maxBytes));
  // Writes to the store now and does not wait for the settings object to go or the event loop to
  // get to it.
  settings.sync();
}

// Gives the reason as a clause with no capital or full stop, the form in which ConversionReport
// puts a refusal into its sentence. The format is checked first because that needs no picture; the
// budget check has to load it to learn the number of frames.
QString DeviceRefusal(const DeviceChoices& choices, const QStringList& pictures, int width,
                      int height, std::uint8_t pixelFormatChoice) {
  if (const std::optional<WordsOnlyChoice> wordsOnly =
          FirstWordsOnlyChoice(choices, pixelFormatChoice)) {
    return QStringLiteral("%1: only rgb565 frames put words into logo.c, not %2")
        .arg(WordsOnlyChoiceLabel(*wordsOnly),
             QLatin1String(PixelFormatChoiceName(pixelFormatChoice)));
  }
  // Compressed frames are weighed by the run once encoded.
  if (!choices.maxBytes || pixelFormatChoice != 0 || choices.Compresses()) return {};
  // A picture that cannot be loaded is left to the run, which tells why.
  if (pictures.isEmpty()) return {};
  imaging::Picture picture(pictures.front());
  // Several files are opened as one sequence, so the frames counted are those of all of them
  // together.
  if (pictures.size() > 1) {
    std::shared_ptr<imaging::SequencePicture> sequence;
    if (const Status status = imaging::SequencePicture::Open(pictures, 1, sequence); status != Ok) {
      imaging::TakeFailureReason(status);
      return {};
    }
    picture = imaging::Picture(std::move(sequence));
  }
  imaging::DecoderCache cache;
  BitmapPtr loaded;
  // The loaded picture serves only to count frames and is released on return; the run loads its
  // own.
  if (const Status status = imaging::LoadPicture(picture, cache, loaded); status != Ok) {
    imaging::TakeFailureReason(status);
    return {};
  }
  const std::uint32_t frames = imaging::FrameCountOf(loaded.get());
  const std::uint64_t needed = PixelArrayBytes(width, height, pixelFormatChoice, frames);
  // An array of exactly the budget's size is accepted.
  if (needed <= *choices.maxBytes) return {};
  // Whole frames only, rounded down: at 153600 bytes a frame, a budget of 500000 holds 3. The
  // answer is "0 frames" when not even one fits.
  const std::uint64_t fit =
      *choices.maxBytes / PixelArrayBytes(width, height, pixelFormatChoice, 1);
  return QStringLiteral(
             "the pixel array of %1 at %2 × %3 needs %4 bytes, more than the budget of %5; %6 "
             "would fit")
      .arg(FramesText(frames), QString::number(width), QString::number(height),
           QString::number(needed), QString::number(*choices.maxBytes), FramesText(fit));
}

}  // namespace tessarin
