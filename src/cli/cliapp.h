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

} // namespace dn
