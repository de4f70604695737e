// What a conversion run tells its front end while it runs: progress and
// status texts, and that the sheet was refused. Every call is a notice that
// returns at once; it is made on the run's thread, so a window passes it on
// to its own thread (queued) instead of touching widgets here. The run never
// waits for an answer: what a person is shown after a refused sheet is the
// front end's business once the run has returned.
#pragma once

#include <QString>
#include <QStringList>

namespace dn {

class RunObserver {
public:
    virtual ~RunObserver() = default;

    // Reading the workbook: fraction 0..1.
    virtual void readingProgress(double /*fraction*/) {}
    // Status texts: panel 0 (the progress counter) and panel 1 (the workbook).
    virtual void progressText(const QString & /*text*/) {}
    virtual void workbookText(const QString & /*text*/) {}
    // Rows converted so far of the rows to convert (2 .. last data row).
    virtual void rowsConverted(int /*done*/, int /*total*/) {}
    // Lines written so far while saving.
    virtual void linesWritten(qint64 /*lines*/) {}
    // The sheet lacks required headings: the message-box text ("Tabelle
    // enthält fehlende notwendige Kopfdaten! " and the headings, each after
    // a CR) and the missing headings themselves.
    virtual void sheetRefused(const QString & /*text*/, const QStringList & /*missing*/) {}
};

} // namespace dn
