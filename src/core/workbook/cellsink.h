// Where a reader puts the cells it reads: row by row, in sheet order as far
// as the file keeps it. A reader knows nothing of what lies behind the sink
// (the cell store, or a converter that works on rows as they come).
//
// Rows and columns are 1-based and within Sheet's limits; readers check them,
// because they know how to word the damage. Texts are UTF-8.
#pragma once

#include "workbook/sheet.h"

#include <string_view>

namespace dn {

class CellSink {
public:
    virtual ~CellSink() = default;

    virtual void addNumber(int row, int column, double value, NumberFormatKind format) = 0;
    virtual void addBoolean(int row, int column, bool value) = 0;
    virtual void addText(int row, int column, std::string_view utf8) = 0;
    // An error value such as "#N/A".
    virtual void addError(int row, int column, std::string_view code) = 0;
};

} // namespace dn
