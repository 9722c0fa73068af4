#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstring>
#include <optional>

#include "app/TessarinApp.h"

namespace {

constexpr char kProgram[] = "tessarin";

// --help and --version answer without a display, so they are told before QApplication, which
// needs one, is made; any other argument is left to Qt as before.
std::optional<int> AnswerInfoOptions(int argc, char** argv) {
  bool asked = false;
  for (int i = 1; i < argc; ++i) {
    for (const char* option : {"-h", "--help", "-v", "--version"})
      asked = asked || std::strcmp(argv[i], option) == 0;
  }
  if (!asked) return std::nullopt;
  QCoreApplication core(argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(kProgram));
  QCoreApplication::setApplicationVersion(QStringLiteral(TESSARIN_VERSION));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Opens the dialog that converts a picture (JPEG, BMP, PNG, GIF, WebP; animated GIF, APNG "
      "and WebP included) "
      "into numbered frame BMP files and logo.c, showing every frame as it is converted. For "
      "scripts and builds, tessarin-convert does the same without a display."));
  // Not addHelpOption(): its --help-all would promise Qt's options, which this parse has not.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Displays this help."));
  parser.addOption(help);
  parser.addVersionOption();
  if (!parser.parse(QCoreApplication::arguments())) {
    std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, qUtf8Printable(parser.errorText()));
    return 2;
  }
  if (parser.isSet(help))
    std::fputs(qUtf8Printable(parser.helpText()), stdout);
  else
    std::printf("%s %s\n", kProgram, TESSARIN_VERSION);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> status = AnswerInfoOptions(argc, argv)) return *status;
  QApplication application(argc, argv);
  // Lets the desktop match the windows to the installed entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.tessarin.Tessarin"));
  return tessarin::theApp.Run();
}
