// The package of a workbook: content types, relationships from the root to
// the workbook and on to the active sheet, shared strings and styles, the
// date system, and the styles part's number formats. Input: zip entries in
// the form of splitEntries() (fuzzsupport.h).
#include "fuzzsupport.h"

#include "base/errors.h"
#include "workbook/xlsx/xlsxpackage.h"
#include "workbook/zip/ziparchive.h"

using namespace dn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::ZipEntries entries = fuzz::splitEntries(data, size);
    const QString path = fuzz::scratchPath(QStringLiteral("package.xlsx"));
    fuzz::writeStoredZip(path, entries);
    try {
        ZipArchive archive(path);
        const XlsxParts parts = locateXlsxParts(archive);
        if (!parts.styles.empty())
            readCellFormatKinds(archive, parts.styles);
    } catch (const Error &) {
    }
    // Relationship targets as they stand in the entries' names, resolved
    // against each other.
    for (std::size_t i = 0; i + 1 < entries.size() && i < 8; ++i)
        resolveRelationshipTarget(entries[i].first, entries[i + 1].first);
    return 0;
}
