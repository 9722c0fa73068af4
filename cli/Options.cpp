/*
 * Turns the arguments of tessarin-convert into a ParsedCommandLine: an action with checked
 * options, or the text of the first error. AddOptions describes the options to Qt's parser and
 * keeps them in an OptionSet, with which the Read functions later ask for their values.
 * ParseCommandLine parses, answers help and version, and then runs those functions in a fixed
 * order, each filling its part of the result until one fails. Checks that involve several options
 * come after the values they depend on have been read. Nothing here prints or exits; that is left
 * to the caller.
 */
#include "cli/Options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace tessarin::cli {

namespace {

// Used in the error text alone. PixelFormatChoiceOf decides what is accepted, so a name added
// there has to be added here too.
constexpr char kAcceptedFormats[] =
    "rgb565, rgb888, argb8888, PixelFormat16bppRGB565, PixelFormat24bppRGB, "
    "PixelFormat32bppARGB, 0, 1, 2";

// A size in pixels, or an error text naming the option.
bool ParseSize(const QString& optionName, const QString& value, int& size, QString& error) {
  // toInt returns 0 on failure, so ok tells a bad number from a real one. Base 10 is fixed: 010
  // means ten, and 0x10 is refused.
  bool ok = false;
  const int parsed = value.toInt(&ok, 10);
  if (!ok || parsed < kMinSize || parsed > kMaxSize) {
    error = QStringLiteral("--%1: '%2' is not a size in pixels; accepted: %3 to %4")
                .arg(optionName, value)
                .arg(kMinSize)
                .arg(kMaxSize);
    return false;
  }
  // Written after the checks, so a refused value leaves the default in place.
  size = parsed;
  return true;
}

// What sets the size of the frames, their format and where they go.
struct OutputOptions {
  // MakeOutputOptions fills these fields by position, and they all have one type, so two in the
  // wrong order would still compile and each would answer for the other. Keep the fields and the
  // list there in the same order; the same goes for the structs below.
  QCommandLineOption width;
  QCommandLineOption height;
  QCommandLineOption format;
  QCommandLineOption workDir;
  QCommandLineOption echo;
  QCommandLineOption quiet;
};

// How the frames are readied for the panel.
struct PanelOptions {
  QCommandLineOption swapBytes;
  QCommandLineOption bgr;
  QCommandLineOption fit;
  QCommandLineOption background;
  QCommandLineOption dither;
};

// How logo.c names and places what it defines.
struct LinkOptions {
  QCommandLineOption name;
  QCommandLineOption qualifier;
  QCommandLineOption align;
  QCommandLineOption header;
  QCommandLineOption compress;
  QCommandLineOption keyEvery;
  QCommandLineOption raw;
};

// How the picture is read and scaled, truer to the source than the dialog's way.
struct SourceOptions {
  // These are read by ReadPanelOptions, because their values end up in the same FrameOptions as
  // the panel's.
  QCommandLineOption autoOrient;
  QCommandLineOption colourManaged;
  QCommandLineOption linear;
};

// The files beside logo.c, the budget of its words and the run's threads.
struct ExtraOptions {
  QCommandLineOption timing;
  QCommandLineOption maxBytes;
  QCommandLineOption contactSheet;
  QCommandLineOption threads;
};

// The option objects are kept after being added, because isSet and value are asked with them
// later. This way an option's name is spelled once, where it is made, and not again in each
// reader.
struct OptionSet {
  QCommandLineOption help;
  QCommandLineOption version;
  OutputOptions output;
  PanelOptions panel;
  LinkOptions link;
  SourceOptions source;
  ExtraOptions extra;
};

// The defaults printed in the help come from the Options object that is about to be filled, so
// width and height cannot drift from what is really used. The capital -W and -H are deliberate in
// effect: Qt's help option already takes -h.
OutputOptions MakeOutputOptions(const Options& defaults) {
  return {
      QCommandLineOption({QStringLiteral("W"), QStringLiteral("width")},
                         QStringLiteral("Target width in pixels, %1 to %2 (default %3).")
                             .arg(kMinSize)
                             .arg(kMaxSize)
                             .arg(defaults.width),
                         QStringLiteral("N")),
      QCommandLineOption({QStringLiteral("H"), QStringLiteral("height")},
                         QStringLiteral("Target height in pixels, %1 to %2 (default %3).")
                             .arg(kMinSize)
                             .arg(kMaxSize)
                             .arg(defaults.height),
                         QStringLiteral("N")),
      QCommandLineOption(
          {QStringLiteral("f"), QStringLiteral("format")},
          QStringLiteral("Pixel format (default rgb565): rgb565, rgb888 or argb8888; also the "
                         "dialog's names PixelFormat16bppRGB565, PixelFormat24bppRGB, "
                         "PixelFormat32bppARGB, or their positions 0, 1, 2. Only rgb565 frames "
                         "add words to logo.c."),
          QStringLiteral("F")),
      QCommandLineOption(
          {QStringLiteral("o"), QStringLiteral("work-dir")},
          QStringLiteral("Where the frame BMP files and logo.c go (default ./work; made when "
                         "missing)."),
          QStringLiteral("DIR")),
      QCommandLineOption(
          QStringLiteral("echo"),
          QStringLiteral("Also save the echo as a PNG: every frame drawn as the dialog draws it, "
                         "onto a picture of the target size (so it shows the last frame)."),
          QStringLiteral("FILE.png")),
      QCommandLineOption({QStringLiteral("q"), QStringLiteral("quiet")},
                         QStringLiteral("No progress and no summary; errors are still "
                                        "written to stderr.")),
  };
}

// An option made without a value name, such as --swap-bytes and --bgr, is a plain switch, while
// --fit, --background and --dither take a value. The defaults named in these texts are typed in by
// hand, so a changed default in the options needs a changed text here.
PanelOptions MakePanelOptions() {
  return {
      QCommandLineOption(
          QStringLiteral("swap-bytes"),
          QStringLiteral("Write each rgb565 word with its two bytes swapped (0xLLHH), for panels "
                         "fed byte by byte from a little-endian array.")),
      QCommandLineOption(QStringLiteral("bgr"),
                         QStringLiteral("Blue in the high five bits of each rgb565 word "
                                        "(BGR565), for panels wired that way.")),
      QCommandLineOption(
          QStringLiteral("fit"),
          QStringLiteral("How the picture meets the target size: stretch (default, the aspect "
                         "ratio lost), contain (the whole picture, bars), cover (fills the "
                         "target, the overflow cut off, centred) or none (1:1, centred, cut or "
                         "with bars)."),
          QStringLiteral("MODE")),
      QCommandLineOption(
          QStringLiteral("background"),
          QStringLiteral("Colour of bars and of transparent pixels, as hex RRGGBB (default "
                         "000000; argb8888 frames then stay transparent there)."),
          QStringLiteral("RRGGBB")),
      QCommandLineOption(
          QStringLiteral("dither"),
          QStringLiteral("none (default) or ordered: an ordered dither on the way to rgb565, tied "
                         "to the pixel position, so what does not change between frames gives "
                         "the same words in every frame."),
          QStringLiteral("MODE")),
  };
}

// The codec's modes other than none, for --help and its errors.
QString CompressModeList() {
  // Built from the codec's own table of names, so a new mode shows up in the help and in the error
  // for --compress without a change here.
  QStringList names;
  for (const std::string_view name : CompressModeNames()) {
    // None is left out because both texts that use the list already say "none" in front of it.
    if (name != CompressModeName(CompressMode::None))
      names << QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
  }
  return names.join(QStringLiteral(", "));
}

// The limit of --align and the modes of --compress are filled in from the code that checks them.
// The other defaults in these texts, such as orb_animation and 0 for --key-every, are plain words
// that have to follow the options by hand.
LinkOptions MakeLinkOptions() {
  return {
      QCommandLineOption(
          QStringLiteral("name"),
          QStringLiteral("C name of the animation (default orb_animation): the arrays NAME_mask "
                         "and NAME_delay_ms, and macros prefixed with NAME in upper case "
                         "(NAME_W, NAME_H, NAME_FRAME_COUNT, NAME_LOOP_COUNT); the default keeps "
                         "LOGO_W, LOGO_H, FRAME_COUT and LOGO_LOOP_COUNT. Two animations of "
                         "different names link into one program."),
          QStringLiteral("NAME")),
      QCommandLineOption(
          QStringLiteral("qualifier"),
          QStringLiteral("What stands before each array's name in place of __devinitconst, "
                         "such as const, 'const PROGMEM' or "
                         "'const __attribute__((section(\".extflash\")))'; empty for none."),
          QStringLiteral("TEXT")),
      QCommandLineOption(
          QStringLiteral("align"),
          QStringLiteral("Align each array to N bytes, a power of two up to %1, with "
                         "__attribute__((aligned(N))) (GCC, Clang and the compilers that take "
                         "GNU attributes).")
              .arg(kMaxLogoAlign),
          QStringLiteral("N")),
      QCommandLineOption(
          QStringLiteral("header"),
          QStringLiteral("Also write logo.h beside logo.c: the macros and extern declarations "
                         "of what logo.c (and --timing) define, so that several files can use "
                         "one animation; logo.c then includes it and is compiled once, on its "
                         "own.")),
      QCommandLineOption(
          QStringLiteral("compress"),
          QStringLiteral("none (default: logo.c holds every word) or %1: logo.c holds the "
                         "frames encoded as bytes (NAME_data) and logo_player.h beside it the C "
                         "player that decodes them, NAME_decode(frame, pixels). auto takes for "
                         "each frame the smallest encoding. Lossless; rgb565 only.")
              .arg(CompressModeList()),
          QStringLiteral("MODE")),
      QCommandLineOption(
          QStringLiteral("key-every"),
          QStringLiteral("With --compress: a frame that decodes on its own (without the one "
                         "before) at least every N frames, for seeking; 0 (default): the first "
                         "only."),
          QStringLiteral("N")),
      QCommandLineOption(
          QStringLiteral("raw"),
          QStringLiteral("With --compress: also write the encoded frames as a binary file, for "
                         "external flash; the player reads them from any address."),
          QStringLiteral("FILE.bin")),
  };
}

// None of these takes a value, so their presence is all that is read; something like --linear=1 is
// refused by Qt's parser as an unexpected value.
SourceOptions MakeSourceOptions() {
  return {
      QCommandLineOption(QStringLiteral("auto-orient"),
                         QStringLiteral("Turn the picture upright as its EXIF orientation says "
                                        "(cameras' JPEGs); by default it is taken as stored.")),
      QCommandLineOption(QStringLiteral("colour-managed"),
                         QStringLiteral("Convert a picture with an embedded ICC colour profile "
                                        "(Adobe RGB, Display P3, ...) into sRGB; by default its "
                                        "values are taken as they are.")),
      QCommandLineOption(QStringLiteral("linear"),
                         QStringLiteral("Scale in linear light, so that fine detail keeps its "
                                        "brightness when shrunk; by default the stored values "
                                        "are averaged, which darkens it.")),
  };
}

// These options are read in two places: --threads by ReadThreads, which also looks at the
// environment, and the others by ReadSideFilesAndBudget.
ExtraOptions MakeExtraOptions() {
  return {
      QCommandLineOption(
          QStringLiteral("timing"),
          QStringLiteral("Also write a C header with each frame's delay in milliseconds "
                         "(orb_animation_delay_ms) and how many times the animation plays "
                         "(LOGO_LOOP_COUNT, 0 for ever), from the picture; stills: delay 0."),
          QStringLiteral("FILE.h")),
      QCommandLineOption(
          QStringLiteral("max-bytes"),
          QStringLiteral("Refuse, before writing anything, a result whose pixel array (words x "
                         "2) needs more than N bytes; says how many it needs and how many frames "
                         "fit. With --compress it counts the encoded frames, once they are "
                         "encoded, and over it nothing is replaced."),
          QStringLiteral("N")),
      QCommandLineOption(
          QStringLiteral("contact-sheet"),
          QStringLiteral("Also save every frame decoded back from the words of logo.c (as "
                         "--swap-bytes and --bgr wrote them; with --compress, decoded by the "
                         "player), tiled in a grid with its frame number: what the device will "
                         "show."),
          QStringLiteral("FILE.png")),
      QCommandLineOption(
          QStringLiteral("threads"),
          QStringLiteral("Threads for the frames' work (default: TESSARIN_THREADS, else one per "
                         "core the process may use, at most 4); 1 does one frame after another. "
                         "The files are the same either way."),
          QStringLiteral("N")),
  };
}

// The parser with every option, in the order --help lists them.
OptionSet AddOptions(QCommandLineParser& parser, const Options& defaults) {
  parser.setApplicationDescription(QStringLiteral(
      "Converts a picture (JPEG, BMP, PNG, GIF, WebP; animated GIF, APNG and WebP included), "
      "several pictures or a folder of them into numbered frame BMP "
      "files and logo.c in a work directory, as the dialog does."));
  // Braces evaluate in order: --help and --version come first.
  OptionSet set{parser.addHelpOption(), parser.addVersionOption(), MakeOutputOptions(defaults),
                MakePanelOptions(),     MakeLinkOptions(),         MakeSourceOptions(),
                MakeExtraOptions()};
  // Short names for the groups, to keep the list below readable.
  const OutputOptions& o = set.output;
  const PanelOptions& p = set.panel;
  const LinkOptions& l = set.link;
  const SourceOptions& s = set.source;
  const ExtraOptions& e = set.extra;
  // This order is the one the help shows, which is why it mixes the groups. An option missing from
  // the list would be unknown on the command line, and asking isSet for it would only log a
  // warning and give false. Help and version are not listed, as the calls above have already added
  // them.
  parser.addOptions({o.width,    o.height,       o.format,        o.workDir,   o.echo,
                     o.quiet,    p.swapBytes,    p.bgr,           p.fit,       p.background,
                     p.dither,   s.autoOrient,   s.colourManaged, s.linear,    e.timing,
                     e.maxBytes, e.contactSheet, l.name,          l.qualifier, l.align,
                     l.header,   l.compress,     l.keyEvery,      l.raw,       e.threads});
  // The last text is the form shown in the usage line. Qt uses all this for the help alone and
  // does not check the number of pictures; ReadPictures does that.
  parser.addPositionalArgument(
      QStringLiteral("PICTURE"),
      QStringLiteral("The picture to convert. Several pictures, or a folder of them (taken in "
                     "natural order: 2.png before 10.png), are the frames of one animation, in "
                     "order; an animated picture gives all its frames."),
      QStringLiteral("PICTURE... | FOLDER"));
  return set;
}

// Each step below reads its options into result and returns false, with result.error set, at
// the first value it cannot use. They run in the order of the options' checks, so that of two
// bad values the same one is always told.

// The value of an option that names a file or directory, which must not be empty.
bool ReadName(const QCommandLineParser& parser, const QCommandLineOption& option, QString& name,
              const QString& emptyError, QString& error) {
  // An option that was not given leaves name at its default and is no error. Asking isSet first
  // tells that case from an empty value, as in --echo "", which is refused.
  if (!parser.isSet(option)) return true;
  name = parser.value(option);
  if (name.isEmpty()) {
    error = emptyError;
    return false;
  }
  return true;
}

// A thread count the run can take, if value is one.
std::optional<unsigned> ThreadCountOf(const QString& value) {
  bool ok = false;
  // A minus sign, a fraction, trailing letters or a number too large for a uint all clear ok.
  const uint count = value.toUInt(&ok, 10);
  // 0 is refused as well, so the default number of threads is had by leaving the option out, not
  // by asking for 0.
  if (!ok || count < 1 || count > kMaxConversionThreads) return std::nullopt;
  return count;
}

bool ReadSizeAndFormat(const QCommandLineParser& parser, const OutputOptions& set,
                       ParsedCommandLine& result) {
  Options& options = result.options;
  // isSet comes first in each test, so a size that was not given is never parsed and keeps its
  // default. With both sizes wrong, the width is the one reported.
  if (parser.isSet(set.width) &&
      !ParseSize(QStringLiteral("width"), parser.value(set.width), options.width, result.error)) {
    return false;
  }
  if (parser.isSet(set.height) && !ParseSize(QStringLiteral("height"), parser.value(set.height),
                                             options.height, result.error)) {
    return false;
  }
  if (parser.isSet(set.format)) {
    // A negative choice means that the name is unknown. It is tested as an int, before the cast to
    // an unsigned byte would turn -1 into 255.
    const int choice = PixelFormatChoiceOf(parser.value(set.format));
    if (choice < 0) {
      // Both texts go into one arg call, so a %2 typed by the user is shown as it is and not
      // filled in.
      result.error = QStringLiteral("--format: unknown format '%1'; accepted: %2")
                         .arg(parser.value(set.format), QLatin1String(kAcceptedFormats));
      return false;
    }
    options.pixelFormatChoice = static_cast<std::uint8_t>(choice);
  }
  return true;
}

bool ReadOutputPaths(const QCommandLineParser& parser, const OutputOptions& set,
                     ParsedCommandLine& result) {
  Options& options = result.options;
  // The || stops at the first empty name, so the error about the work directory is not overwritten
  // by one about the echo file.
  if (!ReadName(parser, set.workDir, options.workDir,
                QStringLiteral("--work-dir: the directory name is empty"), result.error) ||
      !ReadName(parser, set.echo, options.echoPath,
                QStringLiteral("--echo: the file name is empty"), result.error)) {
    return false;
  }
  options.quiet = parser.isSet(set.quiet);
  return true;
}

// --threads, else environmentThreads; a bad environment only warns, as it was not typed here.
bool ReadThreads(const QCommandLineParser& parser, const ExtraOptions& set,
                 const QString& environmentThreads, ParsedCommandLine& result) {
  // A given --threads settles the matter: the environment is then not looked at, and a bad value
  // in it brings no warning.
  if (parser.isSet(set.threads)) {
    const std::optional<unsigned> count = ThreadCountOf(parser.value(set.threads));
    if (!count) {
      result.error = QStringLiteral("--threads: '%1' is not a thread count; accepted: 1 to %2")
                         .arg(parser.value(set.threads))
                         .arg(kMaxConversionThreads);
      return false;
    }
    result.options.threads = *count;
  } else if (!environmentThreads.isEmpty()) {
    // An empty variable counts as not set. With a bad one the thread count keeps its default and
    // the parsing goes on.
    if (const std::optional<unsigned> count = ThreadCountOf(environmentThreads)) {
      result.options.threads = *count;
    } else {
      // A warning does not touch result.error, so the conversion still starts. The same text after
      // --threads would have stopped it.
      result.warnings << QStringLiteral(
                             "TESSARIN_THREADS: '%1' is not a thread count (1 to %2); using the "
                             "default")
                             .arg(environmentThreads)
                             .arg(kMaxConversionThreads);
    }
  }
  return true;
}

// Takes the whole OptionSet because it fills all of FrameOptions, whose values come from the panel
// group and from the source group.
bool ReadPanelOptions(const QCommandLineParser& parser, const OptionSet& options,
                      ParsedCommandLine& result) {
  const PanelOptions& set = options.panel;
  FrameOptions& frame = result.options.frame;
  // A switch is assigned straight from its presence, with no check, as it cannot have a bad value.
  frame.swapBytes = parser.isSet(set.swapBytes);
  frame.bgr = parser.isSet(set.bgr);
  if (parser.isSet(set.fit)) {
    const QString mode = parser.value(set.fit);
    // An empty optional means an unknown mode. The default stays in frame.fit unless a known one
    // was found.
    const std::optional<FitMode> found = FitModeOf(mode);
    if (!found) {
      result.error = QStringLiteral(
                         "--fit: unknown mode '%1'; accepted: stretch, contain, cover, "
                         "none")
                         .arg(mode);
      return false;
    }
    frame.fit = *found;
  }
  if (parser.isSet(set.background)) {
    // The optional keeps black apart from a bad value, which a plain number could not do for every
    // colour. The sample in the error, 1E90FF, stands for red 30, green 144 and blue 255.
    const std::optional<QRgb> colour = ColourOf(parser.value(set.background));
    if (!colour) {
      result.error = QStringLiteral(
                         "--background: '%1' is not a colour; accepted: RRGGBB in "
                         "hexadecimal, such as 1E90FF")
                         .arg(parser.value(set.background));
      return false;
    }
    frame.background = *colour;
  }
  if (parser.isSet(set.dither)) {
    // The mode is kept as typed, so that the error can quote it.
    const QString mode = parser.value(set.dither);
    const std::optional<DitherMode> dither = DitherModeOf(mode);
    if (!dither) {
      result.error =
          QStringLiteral("--dither: unknown mode '%1'; accepted: none, ordered").arg(mode);
      return false;
    }
    frame.dither = *dither;
  }
  // The source switches come last; they cannot fail, so where they stand does not affect which
  // error is told.
  frame.decode.autoOrient = parser.isSet(options.source.autoOrient);
  frame.decode.colourManaged = parser.isSet(options.source.colourManaged);
  frame.linear = parser.isSet(options.source.linear);
  return true;
}

// --timing, --max-bytes and --contact-sheet.
bool ReadSideFilesAndBudget(const QCommandLineParser& parser, const ExtraOptions& set,
                            ParsedCommandLine& result) {
  Options& options = result.options;
  if (!ReadName(parser, set.timing, options.timingPath,
                QStringLiteral("--timing: the file name is empty"), result.error)) {
    return false;
  }
  if (parser.isSet(set.maxBytes)) {
    const QString value = parser.value(set.maxBytes);
    // The optional is stored before it is tested, which does no harm, as a failure ends the
    // parsing with an error. Without --max-bytes it is left alone, and that is how the run knows
    // that there is a budget or none.
    options.maxBytes = ByteCountOf(value);
    if (!options.maxBytes) {
      result.error = QStringLiteral("--max-bytes: '%1' is not a number of bytes").arg(value);
      return false;
    }
  }
  // The last check here, so its result is the function's own: true when the option is absent or
  // names a file.
  return ReadName(parser, set.contactSheet, options.contactSheetPath,
                  QStringLiteral("--contact-sheet: the file name is empty"), result.error);
}

// --name, --qualifier, --align and --header.
bool ReadLinkOptions(const QCommandLineParser& parser, const LinkOptions& set,
                     ParsedCommandLine& result) {
  LogoStyle& logo = result.options.logo;
  if (parser.isSet(set.name)) {
    const QString name = parser.value(set.name);
    // The check answers with a text that says what is wrong, or an empty one when the name can be
    // used. The text goes straight into the error, so it has to read well after "--name: ".
    if (const QString problem = LogoNameProblem(name); !problem.isEmpty()) {
      result.error =
          QStringLiteral("--name: %1; give a C identifier such as boot_logo").arg(problem);
      return false;
    }
    // Stored after the check, so logo.name holds either its default or a name that passed.
    logo.name = name.toStdString();
  }
  if (parser.isSet(set.qualifier)) {
    // Blanks around the text are dropped before the check and do not reach logo.c. A value of
    // blanks alone thus becomes the same as an empty one, which the help offers for no qualifier.
    const QString qualifier = parser.value(set.qualifier).trimmed();
    if (const QString problem = LogoQualifierProblem(qualifier); !problem.isEmpty()) {
      // Quotes the value as it was typed, blanks included, and not the trimmed one. Both texts are
      // filled in by one call, so percent signs in the qualifier are left alone.
      result.error = QStringLiteral(
                         "--qualifier: '%1' %2; give qualifiers and attributes only, "
                         "such as const or \"const PROGMEM\"")
                         .arg(parser.value(set.qualifier), problem);
      return false;
    }
    logo.qualifier = qualifier.toStdString();
  }
  if (parser.isSet(set.align)) {
    bool ok = false;
    const QString value = parser.value(set.align);
    const uint align = value.toUInt(&ok, 10);
    // toUInt would take a leading plus sign, so +8 is refused separately while 8 passes. The order
    // matters: a failed conversion gives 0, and ok is tested before that number is judged. A value
    // such as 12 converts well but is not a power of two.
    if (!ok || value.startsWith(u'+') || !LogoAlignProblem(align).isEmpty()) {
      result.error = QStringLiteral("--align: '%1' is not a power of two from 1 to %2")
                         .arg(value)
                         .arg(kMaxLogoAlign);
      return false;
    }
    logo.align = align;
  }
  // A header is made for any name or alignment, so this needs no check here; whether the pixel
  // format allows it is tested later by CheckWordsOnlyOptions.
  logo.header = parser.isSet(set.header);
  return true;
}

// --compress, --key-every and --raw.
bool ReadCompression(const QCommandLineParser& parser, const LinkOptions& set,
                     ParsedCommandLine& result) {
  Options& options = result.options;
  if (parser.isSet(set.compress)) {
    const QString mode = parser.value(set.compress);
    // Lower case is used for the lookup, so AUTO and auto are the same mode, while an error still
    // quotes the text as typed.
    const std::optional<CompressMode> found = CompressModeOf(mode.toLower().toStdString());
    if (!found) {
      result.error = QStringLiteral("--compress: unknown mode '%1'; accepted: none, %2")
                         .arg(mode, CompressModeList());
      return false;
    }
    options.codec.mode = *found;
  }
  // Taken from the mode and not from isSet, so --compress none counts as no compression, just as
  // leaving the option out does.
  const bool compresses = options.codec.mode != CompressMode::None;
  if (parser.isSet(set.keyEvery)) {
    bool ok = false;
    const QString value = parser.value(set.keyEvery);
    // 0 is a valid answer here and means that the first frame alone decodes on its own. The value
    // is stored before the test below, which ends the parsing if it was bad.
    options.codec.keyEvery = value.toUInt(&ok, 10);
    if (!ok || value.startsWith(u'+')) {
      result.error = QStringLiteral("--key-every: '%1' is not a number of frames").arg(value);
      return false;
    }
  }
  if (!ReadName(parser, set.raw, options.rawPath, QStringLiteral("--raw: the file name is empty"),
                result.error))
    return false;
  // Names the option to blame. With both given, as in --raw a.bin --key-every 5, it is --raw. The
  // path can be tested for text because ReadName has refused an empty one, but --key-every has to
  // be asked with isSet, since its value 0 looks the same as the default.
  const char* needsCompression = !options.rawPath.isEmpty()   ? "--raw"
                                 : parser.isSet(set.keyEvery) ? "--key-every"
                                                              : nullptr;
  // Comes after the values have been read, so a bad number for --key-every is reported before the
  // missing --compress.
  if (!compresses && needsCompression != nullptr) {
    result.error =
        QStringLiteral("%1: only frames encoded with --compress have that; add --compress auto")
            .arg(QLatin1String(needsCompression));
    return false;
  }
  return true;
}

// What works on the words of logo.c means nothing where a format gives none.
bool CheckWordsOnlyOptions(ParsedCommandLine& result) {
  const Options& options = result.options;
  // Works on the same DeviceChoices that the run is given, so what is refused here is judged by
  // the values in effect, not by which options were typed. It therefore has to run after the
  // functions that read the format, the frame options, the contact sheet, the logo style and the
  // codec.
  const std::optional<WordsOnlyChoice> choice =
      FirstWordsOnlyChoice(options.Device(), options.pixelFormatChoice);
  if (!choice) return true;
  // Starts with the text for Header, whose case below just breaks. There is no default case, so a
  // compiler that checks enum switches can point out a choice without one; until it gets its case,
  // such a choice would be reported as --header.
  const char* wordsOnly = "--header";
  switch (*choice) {
    case WordsOnlyChoice::SwapBytes:
      wordsOnly = "--swap-bytes";
      break;
    case WordsOnlyChoice::Bgr:
      wordsOnly = "--bgr";
      break;
    case WordsOnlyChoice::Dither:
      wordsOnly = "--dither";
      break;
    case WordsOnlyChoice::ContactSheet:
      wordsOnly = "--contact-sheet";
      break;
    case WordsOnlyChoice::Header:
      break;
    case WordsOnlyChoice::Compress:
      wordsOnly = "--compress";
      break;
  }
  // Names the option first and then the chosen format, so the user sees which two do not go
  // together and can change either.
  result.error = QStringLiteral("%1: only rgb565 frames put words into logo.c, not %2")
                     .arg(QLatin1String(wordsOnly),
                          QLatin1String(PixelFormatChoiceName(options.pixelFormatChoice)));
  return false;
}

bool ReadPictures(const QCommandLineParser& parser, ParsedCommandLine& result) {
  QStringList& pictures = result.options.pictures;
  // Kept in the order typed, because several pictures become the frames of one animation in that
  // order.
  pictures = parser.positionalArguments();
  if (pictures.isEmpty()) {
    result.error = QStringLiteral("no picture given (see --help)");
    return false;
  }
  // Qt treats a null string and an empty one as equal, so this finds an argument such as "", which
  // a script passes when a quoted variable is unset. One empty name among good ones is enough to
  // refuse the whole list.
  if (pictures.contains(QString())) {
    result.error = QStringLiteral("the picture's file name is empty");
    return false;
  }
  return true;
}

}  // namespace

// Gathers what the run needs beyond the size, the format, the pictures and the work directory. A
// new option of this kind has to be copied here, or it would be parsed and then have no effect,
// and CheckWordsOnlyOptions would not see it either. The echo path is not among them, because the
// host saves that picture itself.
DeviceChoices Options::Device() const {
  DeviceChoices device;
  device.frame = frame;
  device.logo = logo;
  device.timingPath = timingPath;
  device.contactSheetPath = contactSheetPath;
  device.maxBytes = maxBytes;
  device.codec = codec;
  device.rawPath = rawPath;
  return device;
}

// The environment's thread count comes in as text, so the function depends on its arguments alone.
// The first argument is the program's name, which Qt's parser skips. On failure result.error says
// why and the action is not set to Convert; warnings may be there either way.
ParsedCommandLine ParseCommandLine(const QStringList& arguments,
                                   const QString& environmentThreads) {
  ParsedCommandLine result;
  QCommandLineParser parser;
  // The result has just been made, so its options still hold the defaults that the help is to
  // show.
  const OptionSet set = AddOptions(parser, result.options);

  // parse reports an error and returns, where Qt's process would print it and end the program. It
  // finds unknown options and missing values; whether a value makes sense is checked further down.
  if (!parser.parse(arguments)) {
    result.error = parser.errorText() + QStringLiteral(" (see --help)");
    return result;
  }
  // Qt adds --help-all beside --help; this program has no Qt options worth a second text.
  if (parser.isSet(set.help) || parser.isSet(QStringLiteral("help-all"))) {
    // Comes before the values are checked, so --help --width 0 shows the help and not an error
    // about the width. It also wins over --version. An unknown option has already failed above,
    // even beside --help.
    result.action = ParsedCommandLine::Action::ShowHelp;
    result.helpText = parser.helpText();
    return result;
  }
  if (parser.isSet(set.version)) {
    result.action = ParsedCommandLine::Action::ShowVersion;
    return result;
  }

  // The && chain stops at the first function that returns false, so result.error holds one message
  // and later functions cannot overwrite it: --align 3 --width 0 is told about the width, whatever
  // the order typed. Pictures come last, so a bad option is reported before a missing picture. The
  // action becomes Convert when the whole chain has passed.
  if (ReadSizeAndFormat(parser, set.output, result) &&
      ReadOutputPaths(parser, set.output, result) &&
      ReadThreads(parser, set.extra, environmentThreads, result) &&
      ReadPanelOptions(parser, set, result) && ReadSideFilesAndBudget(parser, set.extra, result) &&
      ReadLinkOptions(parser, set.link, result) && ReadCompression(parser, set.link, result) &&
      CheckWordsOnlyOptions(result) && ReadPictures(parser, result)) {
    result.action = ParsedCommandLine::Action::Convert;
  }
  return result;
}

}  // namespace tessarin::cli
