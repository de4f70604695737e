/*
 * Builds the CellError for an address that checkAddress() refused, with one message for a row or
 * column below 1 and another for a row past kMaxRows.
 */
#include "workbook/sheet.h"

#include "base/errors.h"

#include <algorithm>

namespace dn {

void Sheet::refuseAddress(int row, int column) const
{
    if (row < 1 || column < 1)
        throw CellError(fileName(), std::max(row, 0), std::max(column, 0),
                        QStringLiteral("row and column start at 1"));
    throw CellError(fileName(), row, column,
                    QStringLiteral("the row lies past the last row of a sheet (%1)").arg(kMaxRows));
}

} // namespace dn
