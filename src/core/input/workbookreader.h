// One reader per workbook format behind one small interface; openWorkbook()
// (workbook.cpp) picks the reader from the file's content.
#pragma once

#include "sheet.h"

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
