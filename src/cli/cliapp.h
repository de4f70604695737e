// The headless converter's command: arguments in, exit status out.
#pragma once

#include "run/batchjob.h" // ExitStatus

#include <QStringList>

namespace dn {

int runCommandLine(const QStringList &arguments);

// The program's arguments as text. Linux file names are bytes: an argument
// that is not UTF-8 is given in an escaped form (each such byte as \xHH),
// which runCommandLine() shows in messages and opens by the original bytes.
QStringList commandLineArguments(int argc, char *argv[]);

} // namespace dn
