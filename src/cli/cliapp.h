// The headless converter's command: arguments in, exit status out.
#pragma once

#include <QStringList>

namespace dn {

enum ExitStatus {
    ExitWritten = 0,      // the file set was written
    ExitRefused = 1,      // the sheet lacks required headings; nothing written
    ExitUsage = 2,        // bad arguments or mapping file
    ExitUnreadable = 3,   // the workbook cannot be opened or read
    ExitUnwritable = 4,   // the output cannot be written
    ExitCheckErrors = 5,  // --check found errors in the file set
};

int runCommandLine(const QStringList &arguments);

// The program's arguments as text. Linux file names are bytes: an argument
// that is not UTF-8 is given in an escaped form (each such byte as \xHH),
// which runCommandLine() shows in messages and opens by the original bytes.
QStringList commandLineArguments(int argc, char *argv[]);

} // namespace dn
