#include "cli/Options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <array>

namespace tessarin::cli {

namespace {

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

constexpr char kAcceptedFormats[] =
    "rgb565, rgb888, argb8888, PixelFormat16bppRGB565, PixelFormat24bppRGB, "
    "PixelFormat32bppARGB, 0, 1, 2";

// A size in pixels, or an error text naming the option.
bool ParseSize(const QString& optionName, const QString& value, int& size, QString& error) {
  bool ok = false;
  const int parsed = value.toInt(&ok, 10);
  if (!ok || parsed < kMinSize || parsed > kMaxSize) {
    error = QStringLiteral("--%1: '%2' is not a size in pixels; accepted: %3 to %4")
                .arg(optionName, value)
                .arg(kMinSize)
                .arg(kMaxSize);
    return false;
  }
  size = parsed;
  return true;
}

// A colour as six hexadecimal digits, RRGGBB, a '#' before them allowed.
bool ParseColour(const QString& value, QRgb& colour) {
  const QString digits = value.startsWith(u'#') ? value.mid(1) : value;
  bool ok = false;
  const uint rgb = digits.toUInt(&ok, 16);
  if (!ok || digits.size() != 6 || digits.startsWith(u'+') || digits.startsWith(u'-')) return false;
  colour = qRgb(qRed(rgb), qGreen(rgb), qBlue(rgb));
  return true;
}

}  // namespace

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

const char* FormatName(std::uint8_t pixelFormatChoice) {
  // The run takes every choice above 1 as 32-bit ARGB.
  return kFormats[pixelFormatChoice < kFormats.size() ? pixelFormatChoice : 2].shortName;
}

ParsedCommandLine ParseCommandLine(const QStringList& arguments,
                                   const QString& environmentThreads) {
  ParsedCommandLine result;
  Options& options = result.options;

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Converts a picture (JPEG, BMP, PNG, GIF, animated GIFs included) into numbered frame BMP "
      "files and logo.c in a work directory, as the dialog does."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption width({QStringLiteral("W"), QStringLiteral("width")},
                                 QStringLiteral("Target width in pixels, %1 to %2 (default %3).")
                                     .arg(kMinSize)
                                     .arg(kMaxSize)
                                     .arg(options.width),
                                 QStringLiteral("N"));
  const QCommandLineOption height({QStringLiteral("H"), QStringLiteral("height")},
                                  QStringLiteral("Target height in pixels, %1 to %2 (default %3).")
                                      .arg(kMinSize)
                                      .arg(kMaxSize)
                                      .arg(options.height),
                                  QStringLiteral("N"));
  const QCommandLineOption format(
      {QStringLiteral("f"), QStringLiteral("format")},
      QStringLiteral("Pixel format (default rgb565): rgb565, rgb888 or argb8888; also the "
                     "dialog's names PixelFormat16bppRGB565, PixelFormat24bppRGB, "
                     "PixelFormat32bppARGB, or their positions 0, 1, 2. Only rgb565 frames add "
                     "words to logo.c."),
      QStringLiteral("F"));
  const QCommandLineOption workDir(
      {QStringLiteral("o"), QStringLiteral("work-dir")},
      QStringLiteral("Where the frame BMP files and logo.c go (default ./work; made when "
                     "missing)."),
      QStringLiteral("DIR"));
  const QCommandLineOption echo(
      QStringLiteral("echo"),
      QStringLiteral("Also save the echo as a PNG: every frame drawn as the dialog draws it, "
                     "onto a picture of the target size (so it shows the last frame)."),
      QStringLiteral("FILE.png"));
  const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                 QStringLiteral("No progress and no summary; errors are still "
                                                "written to stderr."));
  const QCommandLineOption swapBytes(
      QStringLiteral("swap-bytes"),
      QStringLiteral("Write each rgb565 word with its two bytes swapped (0xLLHH), for panels fed "
                     "byte by byte from a little-endian array."));
  const QCommandLineOption bgr(QStringLiteral("bgr"),
                               QStringLiteral("Blue in the high five bits of each rgb565 word "
                                              "(BGR565), for panels wired that way."));
  const QCommandLineOption fit(
      QStringLiteral("fit"),
      QStringLiteral("How the picture meets the target size: stretch (default, the aspect ratio "
                     "lost), contain (the whole picture, bars), cover (fills the target, the "
                     "overflow cut off, centred) or none (1:1, centred, cut or with bars)."),
      QStringLiteral("MODE"));
  const QCommandLineOption background(
      QStringLiteral("background"),
      QStringLiteral("Colour of bars and of transparent pixels, as hex RRGGBB (default 000000; "
                     "argb8888 frames then stay transparent there)."),
      QStringLiteral("RRGGBB"));
  const QCommandLineOption dither(
      QStringLiteral("dither"),
      QStringLiteral("none (default) or ordered: an ordered dither on the way to rgb565, tied to "
                     "the pixel position, so what does not change between frames gives the same "
                     "words in every frame."),
      QStringLiteral("MODE"));
  const QCommandLineOption timing(
      QStringLiteral("timing"),
      QStringLiteral("Also write a C header with each frame's delay in milliseconds "
                     "(orb_animation_delay_ms) and the loop count (LOGO_LOOP_COUNT), from the "
                     "picture; stills: delay 0."),
      QStringLiteral("FILE.h"));
  const QCommandLineOption maxBytes(
      QStringLiteral("max-bytes"),
      QStringLiteral("Refuse, before writing anything, a result whose pixel array (words x 2) "
                     "needs more than N bytes; says how many it needs and how many frames fit."),
      QStringLiteral("N"));
  const QCommandLineOption contactSheet(
      QStringLiteral("contact-sheet"),
      QStringLiteral("Also save every frame decoded back from the words of logo.c (as "
                     "--swap-bytes and --bgr wrote them), tiled in a grid with its frame number: "
                     "what the device will show."),
      QStringLiteral("FILE.png"));
  const QCommandLineOption threads(
      QStringLiteral("threads"),
      QStringLiteral(
          "Threads for the frames' work (default: TESSARIN_THREADS, else one per "
          "core, at most 4); 1 does one frame after another. The files are the same either way."),
      QStringLiteral("N"));
  parser.addOptions({width, height, format, workDir, echo, quiet, swapBytes, bgr, fit, background,
                     dither, timing, maxBytes, contactSheet, threads});
  parser.addPositionalArgument(
      QStringLiteral("PICTURE"),
      QStringLiteral("The picture to convert. Several pictures, or a folder of them (taken in "
                     "natural order: 2.png before 10.png), are the frames of one animation, in "
                     "order; an animated picture gives all its frames."),
      QStringLiteral("PICTURE... | FOLDER"));

  if (!parser.parse(arguments)) {
    result.error = parser.errorText() + QStringLiteral(" (see --help)");
    return result;
  }
  // Qt adds --help-all beside --help; this program has no Qt options worth a second text.
  if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
    result.action = ParsedCommandLine::Action::ShowHelp;
    result.helpText = parser.helpText();
    return result;
  }
  if (parser.isSet(version)) {
    result.action = ParsedCommandLine::Action::ShowVersion;
    return result;
  }

  if (parser.isSet(width) &&
      !ParseSize(QStringLiteral("width"), parser.value(width), options.width, result.error)) {
    return result;
  }
  if (parser.isSet(height) &&
      !ParseSize(QStringLiteral("height"), parser.value(height), options.height, result.error)) {
    return result;
  }
  if (parser.isSet(format)) {
    const int choice = PixelFormatChoiceOf(parser.value(format));
    if (choice < 0) {
      result.error = QStringLiteral("--format: unknown format '%1'; accepted: %2")
                         .arg(parser.value(format), QLatin1String(kAcceptedFormats));
      return result;
    }
    options.pixelFormatChoice = static_cast<std::uint8_t>(choice);
  }
  if (parser.isSet(workDir)) {
    options.workDir = parser.value(workDir);
    if (options.workDir.isEmpty()) {
      result.error = QStringLiteral("--work-dir: the directory name is empty");
      return result;
    }
  }
  if (parser.isSet(echo)) {
    options.echoPath = parser.value(echo);
    if (options.echoPath.isEmpty()) {
      result.error = QStringLiteral("--echo: the file name is empty");
      return result;
    }
  }
  options.quiet = parser.isSet(quiet);
  if (parser.isSet(threads)) {
    bool ok = false;
    const uint count = parser.value(threads).toUInt(&ok, 10);
    if (!ok || count < 1 || count > kMaxConversionThreads) {
      result.error = QStringLiteral("--threads: '%1' is not a thread count; accepted: 1 to %2")
                         .arg(parser.value(threads))
                         .arg(kMaxConversionThreads);
      return result;
    }
    options.threads = count;
  } else if (!environmentThreads.isEmpty()) {
    bool ok = false;
    const uint count = environmentThreads.toUInt(&ok, 10);
    if (ok && count >= 1 && count <= kMaxConversionThreads) {
      options.threads = count;
    } else {
      result.warnings << QStringLiteral(
                             "TESSARIN_THREADS: '%1' is not a thread count (1 to %2); using the "
                             "default")
                             .arg(environmentThreads)
                             .arg(kMaxConversionThreads);
    }
  }

  FrameOptions& frame = options.frame;
  frame.swapBytes = parser.isSet(swapBytes);
  frame.bgr = parser.isSet(bgr);
  if (parser.isSet(fit)) {
    const QString mode = parser.value(fit);
    const auto found = std::find_if(kFits.begin(), kFits.end(), [&](const FitName& f) {
      return mode.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0;
    });
    if (found == kFits.end()) {
      result.error = QStringLiteral(
                         "--fit: unknown mode '%1'; accepted: stretch, contain, cover, "
                         "none")
                         .arg(mode);
      return result;
    }
    frame.fit = found->mode;
  }
  if (parser.isSet(background)) {
    QRgb colour = 0;
    if (!ParseColour(parser.value(background), colour)) {
      result.error = QStringLiteral(
                         "--background: '%1' is not a colour; accepted: RRGGBB in "
                         "hexadecimal, such as 1E90FF")
                         .arg(parser.value(background));
      return result;
    }
    frame.background = colour;
  }
  if (parser.isSet(dither)) {
    const QString mode = parser.value(dither);
    if (mode.compare(QLatin1String("ordered"), Qt::CaseInsensitive) == 0) {
      frame.dither = DitherMode::Ordered;
    } else if (mode.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) {
      result.error =
          QStringLiteral("--dither: unknown mode '%1'; accepted: none, ordered").arg(mode);
      return result;
    }
  }
  if (parser.isSet(timing)) {
    options.timingPath = parser.value(timing);
    if (options.timingPath.isEmpty()) {
      result.error = QStringLiteral("--timing: the file name is empty");
      return result;
    }
  }
  if (parser.isSet(maxBytes)) {
    bool ok = false;
    const QString value = parser.value(maxBytes);
    const qulonglong bytes = value.toULongLong(&ok, 10);
    if (!ok || value.startsWith(u'+')) {
      result.error = QStringLiteral("--max-bytes: '%1' is not a number of bytes").arg(value);
      return result;
    }
    options.maxBytes = bytes;
  }
  if (parser.isSet(contactSheet)) {
    options.contactSheetPath = parser.value(contactSheet);
    if (options.contactSheetPath.isEmpty()) {
      result.error = QStringLiteral("--contact-sheet: the file name is empty");
      return result;
    }
  }
  // What works on the words of logo.c means nothing where a format gives none.
  if (options.pixelFormatChoice != 0) {
    const char* wordsOnly = frame.swapBytes                       ? "--swap-bytes"
                            : frame.bgr                           ? "--bgr"
                            : frame.dither != DitherMode::None    ? "--dither"
                            : !options.contactSheetPath.isEmpty() ? "--contact-sheet"
                                                                  : nullptr;
    if (wordsOnly != nullptr) {
      result.error =
          QStringLiteral("%1: only rgb565 frames put words into logo.c, not %2")
              .arg(QLatin1String(wordsOnly), QLatin1String(FormatName(options.pixelFormatChoice)));
      return result;
    }
  }

  options.pictures = parser.positionalArguments();
  if (options.pictures.isEmpty()) {
    result.error = QStringLiteral("no picture given (see --help)");
    return result;
  }
  if (options.pictures.contains(QString())) {
    result.error = QStringLiteral("the picture's file name is empty");
    return result;
  }
  result.action = ParsedCommandLine::Action::Convert;
  return result;
}

}  // namespace tessarin::cli
