// A whole conversion run on a small sheet: mapping file, header check, rows
// to records, long texts, prices, and saving the file set. Input: the
// mapping file, a NUL byte, then the sheet: CSV bytes, or (when they hold a
// NUL byte themselves) xlsx zip entries in the form of splitEntries().
#include "fuzzsupport.h"

#include "base/errors.h"
#include "run/conversionrun.h"

#include <QDir>

using namespace dn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view mapping = input.substr(0, split);
    const std::string_view sheet = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    QString sheetPath;
    if (sheet.find('\0') == std::string_view::npos) {
        sheetPath = fuzz::scratchPath(QStringLiteral("list.csv"));
        fuzz::writeBytes(sheetPath, sheet);
    } else {
        sheetPath = fuzz::scratchPath(QStringLiteral("list.xlsx"));
        fuzz::writeStoredZip(sheetPath, fuzz::splitEntries(data + split + 1, sheet.size()));
    }

    ConversionRun run(RegionalSettings{}, RunLog{});
    run.setToday(QDate(2024, 3, 15));
    run.setThreads(1);
    if (!mapping.empty()) {
        const QString mapPath = fuzz::scratchPath(QStringLiteral("map.ini"));
        fuzz::writeBytes(mapPath, mapping);
        run.setMapFile(mapPath);
    }
    try {
        if (run.convertWorkbook(sheetPath) == ConversionRun::Outcome::Accepted && run.canSave()) {
            const QString out = fuzz::scratchPath(QStringLiteral("out"));
            QDir().mkpath(out);
            run.saveDatanormFiles(out);
        }
    } catch (const Error &) {
    }
    return 0;
}
