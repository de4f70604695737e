#include "workbook/ods/odsreader.h"

#include "base/errors.h"
#include "workbook/cellsink.h"
#include "workbook/ods/odspackage.h"
#include "workbook/ods/odssheetcells.h"
#include "workbook/readprogress.h"
#include "workbook/xml/xmlscanner.h"
#include "workbook/zip/ziparchive.h"

#include <algorithm>

namespace dn {

void OdsReader::readInto(const QString &path, const ReadOptions &options, CellSink &sink, const ReadProgress &progress)
{
    ZipArchive archive(path);
    // An encrypted document keeps its parts deflated and then encrypted:
    // they would read as garbage, so the manifest is asked first.
    if (odsIsEncrypted(archive))
        throw WorkbookError(path, QStringLiteral("the workbook is password-protected"));
    const auto content = archive.find("content.xml");
    if (!content)
        archive.damaged(QStringLiteral("content.xml is missing"));
    const int kept = std::max(options.headerColumns, options.dataColumns);

    ProgressThrottle throttle(progress);
    const auto afterChunk = [&](const EntryStream &stream) {
        throttle.update(std::uint64_t(stream.done()), std::uint64_t(stream.size()));
    };
    // The fast scanner first; XML beyond its subset goes to expat, which
    // reads it or names the damage.
    const auto readTable = [&](const std::string &table) {
        try {
            OdsSheetCells cells(sink, path, table, kept);
            scanXmlEntry(archive, *content, cells, true, afterChunk);
            return cells.foundTable();
        } catch (const XmlScanUnsupported &) {
            sink.resetCells();
            OdsSheetCells cells(sink, path, table, kept);
            parseXmlEntry(archive, *content, cells, true, afterChunk);
            return cells.foundTable();
        }
    };
    const std::string active = odsActiveTable(archive);
    bool found = readTable(active);
    if (!found && !active.empty()) {
        // The settings name a table the document does not have: the first one.
        sink.resetCells();
        found = readTable(std::string());
    }
    if (!found)
        throw WorkbookError(path, QStringLiteral("the workbook has no worksheet"));
    sink.finish();
    throttle.finish();
}

} // namespace dn
