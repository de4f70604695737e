// A whole conversion run on a small sheet: mapping file, header check, rows
// to records, long texts, prices, saving the file set, and the checker's
// verdict on its structure. Input: the
// mapping file, a NUL byte, then the sheet: CSV bytes, or (when they hold a
// NUL byte themselves) xlsx zip entries in the form of splitEntries().
#include "fuzzsupport.h"

#include "base/errors.h"
#include "run/conversionrun.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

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
            // What the run wrote must hold together as a file set. Findings
            // about the values the sheet gave (digits, widths of prices,
            // duplicates, control characters) are the sheet's; these are the
            // writer's own.
            bool broken = false;
            run.checkWrittenFiles(out, [&broken](const Finding &f) {
                switch (f.kind) {
                case FindingKind::Unreadable:
                case FindingKind::RecordType:
                case FindingKind::FieldCount:
                case FindingKind::Header:
                case FindingKind::LineEnd:
                case FindingKind::MissingArticle:
                case FindingKind::MissingLongText:
                    std::fprintf(stderr, "%s\n", qPrintable(f.toString()));
                    broken = true;
                    break;
                default:
                    break;
                }
            });
            if (broken) {
                std::fprintf(stderr, "the written set does not hold together\n");
                std::abort();
            }
        }
    } catch (const Error &) {
    }
    return 0;
}
