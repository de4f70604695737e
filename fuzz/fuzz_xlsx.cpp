// A whole xlsx workbook through the reader (package, styles, shared strings
// in their thread, the sheet by the scanner with expat to fall back on), and
// every kept cell turned into its text. Input: zip entries in the form of
// splitEntries() (fuzzsupport.h).
#include "fuzzsupport.h"

#include "base/errors.h"
#include "text/regionalsettings.h"
#include "workbook/celltext.h"
#include "workbook/xlsx/xlsxreader.h"

#include <algorithm>

using namespace dn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = fuzz::scratchPath(QStringLiteral("workbook.xlsx"));
    fuzz::writeStoredZip(path, fuzz::splitEntries(data, size));
    try {
        XlsxReader reader;
        const std::unique_ptr<Sheet> sheet = reader.read(path, ReadOptions{20, 10}, [](double) {});
        const RegionalSettings regional;
        const int rows = std::min(sheet->lastContentRow(), 100);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= 20; ++c)
                cellText(sheet->cell(r, c), regional, path, r, c);
    } catch (const Error &) {
    }
    return 0;
}
