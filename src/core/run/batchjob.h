// The batch job: convert one workbook and, when its sheet is accepted, save
// the file set into one directory, with no person to ask. The command line
// runs it for every call, the desktop program for its batch run.
//
// The large buffers go straight into the output directory while the rows
// are converted (see ConversionRun::setStreamingDirectory). A refused sheet,
// a workbook that cannot be read or a cancelled run writes nothing: files
// already in the directory stay as they were.
#pragma once

#include "run/conversionrun.h"

#include <QString>

namespace dn {

// Exit statuses of both front ends' batch runs.
enum ExitStatus {
    ExitWritten = 0,    // the file set was written
    ExitRefused = 1,    // the sheet lacks required headings; nothing written
    ExitUsage = 2,      // bad arguments or mapping file
    ExitUnreadable = 3, // the workbook cannot be opened or read
    ExitUnwritable = 4, // the output cannot be written
    ExitCheckErrors = 5, // --check found errors in the file set (datanorm-convert)
    ExitCancelled = 6,   // the run was cancelled (the desktop program's window was closed)
};

struct BatchResult {
    ExitStatus status = ExitWritten;
    ConversionRun::Outcome outcome = ConversionRun::Outcome::Accepted;
    // For a failure: one sentence naming the file and the cause.
    QString error;
};

// Runs on the calling thread; the run's observer sees its progress.
BatchResult runBatchJob(ConversionRun &run, const QString &workbook, const QString &outDir, const RunValues &values);

} // namespace dn
