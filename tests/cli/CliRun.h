#pragma once
// tessarin-convert run as a program, for the tests of its command line.

#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for the texts the program prints.
void PrintTo(const QString& text, std::ostream* os);

namespace tessarin::testing {

struct CliResult {
  int status = -1;
  QString out;
  QString err;
};

// Runs the converter in `cwd` with stdin closed and waits for it.
CliResult RunConvert(const QStringList& args, const QString& cwd);

}  // namespace tessarin::testing
