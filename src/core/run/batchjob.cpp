/*
 * Runs one conversion and, if the sheet was accepted, one save, turning every failure into an exit
 * status and a one-sentence message rather than an exception.
 */
#include "run/batchjob.h"

#include "base/errors.h"

#include <exception>

namespace dn {

BatchResult runBatchJob(ConversionRun &run, const QString &workbook, const QString &outDir, const RunValues &values)
{
    BatchResult result;
    // Set before converting so the large buffers are written into outDir while the rows are
    // converted.
    run.setStreamingDirectory(outDir);
    try {
        result.outcome = run.convertWorkbook(workbook, values);
    } catch (const OutputError &e) {
        return {ExitUnwritable, ConversionRun::Outcome::Accepted, e.message()};
    } catch (const Error &e) {
        return {ExitUnreadable, ConversionRun::Outcome::Accepted, e.message()};
    } catch (const std::bad_alloc &) {
        return {ExitUnreadable, ConversionRun::Outcome::Accepted,
                QStringLiteral("not enough memory to convert ") + workbook};
    } catch (const std::exception &e) {
        return {ExitUnreadable, ConversionRun::Outcome::Accepted,
                workbook + QStringLiteral(": cannot be converted: ") + QString::fromLocal8Bit(e.what())};
    }
    // Refused and cancelled runs return before the save, so nothing of the set is written.
    if (result.outcome == ConversionRun::Outcome::Refused) {
        result.status = ExitRefused;
        return result;
    }
    if (result.outcome == ConversionRun::Outcome::Cancelled) {
        result.status = ExitCancelled;
        return result;
    }
    try {
        run.saveDatanormFiles(outDir);
    } catch (const Error &e) {
        // The outcome is kept so the caller still knows the sheet was accepted.
        return {ExitUnwritable, result.outcome, e.message()};
    } catch (const std::bad_alloc &) {
        return {ExitUnwritable, result.outcome,
                QStringLiteral("not enough memory to write the file set into ") + outDir};
    } catch (const std::exception &e) {
        return {ExitUnwritable, result.outcome,
                outDir + QStringLiteral(": cannot be written: ") + QString::fromLocal8Bit(e.what())};
    }
    return result;
}

} // namespace dn
