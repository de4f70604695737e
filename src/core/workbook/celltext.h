// Turns a cell's raw value into the text the conversion works with: empty ->
// "", text unchanged, number -> general format with the locale's decimal
// separator, date-formatted number -> short date (plus the time when it is
// not midnight; the time only for a pure time), currency-formatted number ->
// its value with at most 4 decimals, Boolean -> "True"/"False".
#pragma once

#include "text/regionalsettings.h"
#include "workbook/sheet.h"

namespace dn {

// Throws CellError for a value without a text form (an error value such as
// #N/A) or a value out of range for its format.
QString cellText(const CellValue &value, const RegionalSettings &regional, const QString &file, int row,
                 int column);

} // namespace dn
