// What a spreadsheet number format means for the text of a number: a date,
// an amount of money, or neither. Also the date systems' serial numbers.
#pragma once

#include "workbook/sheet.h"

#include <optional>
#include <string_view>

namespace dn {

// Kind of a built-in number format id (0-163; the ids of OOXML and of the
// binary .xls format agree). Unknown ids are General.
NumberFormatKind builtinNumberFormatKind(int id);

// Kind of a format code such as "dd.mm.yyyy" or "#,##0.00 [$€-407]". Only the
// first section (positive numbers) counts. A date or time token outside
// quotes, escapes and brackets makes a Date; [h], [m] and [s] count as time.
// A currency symbol ($ € £ ¥), quoted or not, or a locale tag [$X-...] with a
// symbol X makes Currency. Sections that are only the quoted words TRUE and
// FALSE (or WAHR and FALSCH) make Boolean.
NumberFormatKind numberFormatKind(std::string_view formatCode);

// Converts a date serial of the workbook's date system into an OLE
// automation date (days since 1899-12-30). The 1900 system counts the
// fictitious 1900-02-29 as day 60, so days before it are one off. Returns
// nothing for a negative serial, which is no date.
std::optional<double> oleDateFromSerial(double serial, bool date1904);

// Converts an ISO 8601 date/time as stored in cells of type "d"
// ("2024-03-15", "2024-03-15T08:30:00", "08:30:00") into an OLE automation
// date. Returns nothing when the text is not such a date.
std::optional<double> oleDateFromIso(std::string_view text);

} // namespace dn
