// One reader per workbook format behind one small interface. Which reader
// reads a file is decided by its content (workbook/detect/workbookformats.h).
#pragma once

#include "workbook/sheet.h"

#include <memory>

namespace dn {

class WorkbookReader {
public:
    virtual ~WorkbookReader() = default;
    // Loads the active sheet of the workbook at `path`. Throws WorkbookError.
    virtual std::unique_ptr<Sheet> read(const QString &path, const ReadOptions &options,
                                        const ReadProgress &progress) = 0;
};

} // namespace dn
