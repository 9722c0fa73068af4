#include "cli/Options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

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

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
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
  parser.addOptions({width, height, format, workDir, echo, quiet});
  parser.addPositionalArgument(QStringLiteral("PICTURE"), QStringLiteral("The picture to convert."),
                               QStringLiteral("PICTURE"));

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

  const QStringList positional = parser.positionalArguments();
  if (positional.size() != 1) {
    result.error =
        positional.isEmpty()
            ? QStringLiteral("no picture given (see --help)")
            : QStringLiteral("one picture at a time, %1 given (see --help)").arg(positional.size());
    return result;
  }
  options.picture = positional.front();
  if (options.picture.isEmpty()) {
    result.error = QStringLiteral("the picture's file name is empty");
    return result;
  }
  result.action = ParsedCommandLine::Action::Convert;
  return result;
}

}  // namespace tessarin::cli
