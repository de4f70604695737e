/*
 * Opens the OLE2 workbook stream, reads the globals, and then reads only the cells of the active
 * sheet into the sink, reporting progress across both phases as one range of stream bytes.
 */
#include "workbook/xls/xlsreader.h"

#include "base/errors.h"
#include "workbook/cellsink.h"
#include "workbook/readprogress.h"
#include "workbook/xls/biffrecords.h"
#include "workbook/xls/olestream.h"
#include "workbook/xls/xlsglobals.h"
#include "workbook/xls/xlssheetcells.h"

namespace dn {

void XlsReader::readInto(const QString &path, const ReadOptions &, CellSink &sink, const ReadProgress &progress)
{
    ProgressThrottle throttle(progress);
    OleWorkbookStream stream(path);
    BiffRecordReader reader(stream);
    const XlsGlobals globals = readXlsGlobals(reader);
    if (globals.sheets.empty())
        throw WorkbookError(path, QStringLiteral("the workbook has no worksheet"));
    // An activeTab beyond the sheet list falls back to the first sheet.
    const std::size_t active = std::size_t(globals.activeTab) < globals.sheets.size() ? std::size_t(globals.activeTab) : 0;
    const XlsSheetEntry &sheet = globals.sheets[active];
    // An offset inside the globals or past the stream would send the sheet reader to records that
    // are not the sheet's.
    if (sheet.offset < globals.end || sheet.offset >= reader.size())
        reader.damaged(QStringLiteral("the active sheet's offset lies outside the workbook stream"));

    // The sheet runs to the next sheet's start, or to the end of the stream.
    std::uint64_t sheetEnd = reader.size();
    for (const XlsSheetEntry &other : globals.sheets) {
        if (other.offset > sheet.offset && other.offset < sheetEnd)
            sheetEnd = other.offset;
    }
    // Progress counts the globals plus the active sheet only. Globals ending at 2000, a sheet at
    // 5000 and the next sheet at 9000 give a total of 6000; a record at 7000 reports 4000.
    const std::uint64_t total = globals.end + (sheetEnd - sheet.offset);
    throttle.update(globals.end, total);

    readXlsSheetCells(reader, globals, sheet.offset, sink, [&](std::uint64_t position) {
        throttle.update(globals.end + (position - sheet.offset), total);
    });
    sink.finish();
    throttle.finish();
}

} // namespace dn
