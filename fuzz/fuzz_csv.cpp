// A delimited text file through the CSV reader, every kept cell turned into
// its text. Input: the file's bytes.
#include "fuzzsupport.h"

#include "base/errors.h"
#include "text/regionalsettings.h"
#include "workbook/celltext.h"
#include "workbook/csv/csvreader.h"

#include <algorithm>

using namespace dn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = fuzz::scratchPath(QStringLiteral("list.csv"));
    fuzz::writeBytes(path, std::string_view(reinterpret_cast<const char *>(data), size));
    try {
        CsvReader reader;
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
