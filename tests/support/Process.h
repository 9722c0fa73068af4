#pragma once
// Programs run to their end, as a script runs them: tessarin-convert above all, and the tools
// the tests call on (the C compiler, mount).

#include <QString>
#include <QStringList>

namespace tessarin::testing {

struct CliRun {
  bool finished = false;  // exited normally (no crash, no sanitizer abort) in time
  int status = -1;
  QString out;
  QString err;  // ends with why the program did not finish, when it did not
  // The converter's own lines of err ("tessarin-convert: ..."), without what the decoders
  // print on their own.
  QString Messages() const;
};

// Runs the program with no input, in workingDirectory when one is given, for at most two
// minutes.
CliRun RunProgram(const QString& program, const QStringList& arguments,
                  const QString& workingDirectory = {});

// The tessarin-convert built beside the tests, and whether it is there.
QString ConverterPath();
bool HaveConverter();
// tessarin-convert with the arguments. Under AddressSanitizer no single allocation may exceed
// what the decoders are allowed (1 GiB), so one made from an unchecked header aborts it.
CliRun RunConverter(const QStringList& arguments, const QString& workingDirectory = {});
// The same with stderr on a pseudo-terminal (err is what it shows) and stdout on a pipe.
CliRun RunConverterOnTerminal(const QStringList& arguments, const QString& workingDirectory = {});

}  // namespace tessarin::testing
