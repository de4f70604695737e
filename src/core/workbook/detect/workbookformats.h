// The table of workbook formats: how each is recognised from a file's
// content, its usual extensions, its name for the open dialog, and its
// reader. Format detection, the open dialog's filter and the command's help
// all come from this one table.
#pragma once

#include "workbook/cellsink.h"
#include "workbook/workbookreader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace dn {

// What detection looks at: the file's path and its first bytes (up to 64 KiB).
struct FileHead {
    QString path;
    QByteArray bytes;
};

struct WorkbookFormat {
    // Short name, used in messages and in --help ("xlsx", "csv", ...).
    QString name;
    // Name of the entry in the open dialog's filter.
    QString dialogName;
    // Usual extensions, lower case, without the dot. Detection never relies
    // on them; they serve the open dialog and the desktop entry.
    QStringList extensions;
    // Whether the file holds this format.
    bool (*recognises)(const FileHead &head);
    std::unique_ptr<WorkbookReader> (*makeReader)();
};

// In the order of detection: the first format that recognises a file reads it.
const std::vector<WorkbookFormat> &workbookFormats();

// The open dialog's filter: "Excel Dateien (*.XL*)" first, then all
// supported formats together, then each format, then all files.
QString openDialogFilter();

// One line per format for --help: name, extensions.
QString workbookFormatsHelp();

// Opens the workbook at `path`, detects its format from its content, and
// loads the sheet that the workbook marks active. Throws WorkbookError with a
// clear cause (missing file, a directory, not a workbook, corrupt or
// truncated, password-protected, unsupported format, empty, a symbolic-link
// loop). A workbook that cannot be read twice (a pipe such as a process
// substitution) is read once, into a temporary file the readers then read.
std::unique_ptr<Sheet> openWorkbook(const QString &path, const ReadOptions &options = {},
                                    const ReadProgress &progress = {});

// Like openWorkbook, but the cells go into `sink` as they are read, and null
// is returned. Should the sink give up (CellSinkGivesUp), the sheet is read
// again into memory and returned instead; the progress then goes on from
// where it was.
std::unique_ptr<Sheet> streamWorkbook(const QString &path, const ReadOptions &options, CellSink &sink,
                                      const ReadProgress &progress = {});

} // namespace dn
