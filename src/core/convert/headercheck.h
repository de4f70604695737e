// The header check: finds each field's column in the header row (columns 1
// to 50) by comparing matching keys, reports fields 1 to 9 without a column
// and refuses a sheet in which field 1, 2 or 5 has none.
#pragma once

#include "mapping/fieldcatalogue.h"
#include "text/messagelist.h"
#include "text/regionalsettings.h"
#include "base/runlog.h"
#include "workbook/sheet.h"

namespace dn {

constexpr int kHeaderColumns = 50;

// CleanCellText, then ASCII letters and digits only, upper-cased.
QString matchingKey(const QString &text, MessageList &messages);

struct HeaderCheckResult {
    bool accepted = false;
    // For a refused sheet: "Tabelle enthält fehlende notwendige Kopfdaten! "
    // followed by CR + heading for each missing required field.
    QString refusalText;
};

// Rewrites `columns`. Throws CellError when a header cell has no text form.
HeaderCheckResult checkHeader(const Sheet &sheet, const RegionalSettings &regional,
                              const ExpectedHeadings &headings, ColumnMap &columns, MessageList &messages,
                              const RunLog &log);

} // namespace dn
