// What a conversion run needs from its front end: progress display, and the
// places where the desktop program involves a person. The headless converter
// answers all of them without waiting.
#pragma once

#include <QString>
#include <QStringList>

namespace dn {

class RunObserver {
public:
    virtual ~RunObserver() = default;

    // Reading the workbook: fraction 0..1 (called from the reading thread).
    virtual void readingProgress(double /*fraction*/) {}
    // Status texts: panel 0 (the progress counter) and panel 1 (the workbook).
    virtual void progressText(const QString & /*text*/) {}
    virtual void workbookText(const QString & /*text*/) {}
    // Rows converted so far of the rows to convert (2 .. last data row).
    virtual void rowsConverted(int /*done*/, int /*total*/) {}
    // Lines written so far while saving.
    virtual void linesWritten(qint64 /*lines*/) {}
    // A chance for the window to process pending events.
    virtual void processEvents() {}
    // The sheet lacks required headings: the message box text.
    virtual void sheetRefused(const QString & /*text*/) {}
    // After a refused sheet, with the headings of the sheet: the mapping editor.
    virtual void editMapping(const QStringList & /*headers*/) {}
};

} // namespace dn
