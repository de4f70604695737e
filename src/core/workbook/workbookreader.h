// One reader per workbook format behind one small interface. Which reader
// reads a file is decided by its content (workbook/detect/workbookformats.h).
#pragma once

#include "workbook/sheet.h"

#include <memory>

namespace dn {

class CellSink;

class WorkbookReader {
public:
    virtual ~WorkbookReader() = default;
    // Reads the active sheet of the workbook at `path` into `sink` and
    // finishes the sink. Throws WorkbookError.
    virtual void readInto(const QString &path, const ReadOptions &options, CellSink &sink,
                          const ReadProgress &progress) = 0;
    // Loads the active sheet into memory (a CellStore). Throws WorkbookError.
    std::unique_ptr<Sheet> read(const QString &path, const ReadOptions &options, const ReadProgress &progress);
};

} // namespace dn
