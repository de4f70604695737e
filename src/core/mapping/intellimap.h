// The headings of the header row and the automatic proposal of a heading for
// each field from its synonym list.
#pragma once

#include "mapping/fieldcatalogue.h"
#include "text/messagelist.h"
#include "text/regionalsettings.h"
#include "base/runlog.h"
#include "workbook/sheet.h"

#include <QStringList>
#include <array>

namespace dn {

constexpr int kListedHeaderColumns = 512;

// The cleaned headings of row 1 from column 1 up to the first empty one (at
// most 512). A cell that cannot be read ends the list early.
QStringList listSheetHeaders(const Sheet &sheet, const RegionalSettings &regional, MessageList &messages,
                             const RunLog &log);

// For each field the first heading that contains one of its synonyms,
// synonyms tried in list order before headings in column order; letters a to
// z compare without regard to case. Empty when none matches. Index 0 is
// unused.
std::array<QString, kFieldCount + 1> runIntelliMap(const QStringList &headers);

} // namespace dn
