// A worksheet part read by the fast scanner and by expat: both must give the
// same cells, the same last content row and the same failure. When the
// scanner gives up, the store is reset and expat reads into it, as the xlsx
// reader does; that, too, must equal a fresh read with expat.
#include "fuzzsupport.h"

#include "base/errors.h"
#include "workbook/cellstore.h"
#include "workbook/xlsx/worksheetcells.h"
#include "workbook/xlsx/worksheetparser.h"
#include "workbook/xml/xmlscanner.h"
#include "workbook/zip/ziparchive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace dn;

namespace {

// What one read leaves behind for comparison; cells holds one line per non-empty cell in
// row-then-column order, so two outcomes compare with plain ==.
struct Outcome {
    bool unsupported = false; // the scanner gave up (before the fallback)
    bool failed = false;
    std::vector<std::string> cells;
    int lastContentRow = 0;
};

// Joins type, format, number and text with '|', the enums as their integer values, so a difference
// in any one of the four makes the lines differ.
std::string describe(const CellValue &v)
{
    return std::to_string(int(v.type)) + "|" + std::to_string(int(v.format)) + "|" + std::to_string(v.number) + "|"
        + v.text.toStdString();
}

// Both reads get the same five shared strings before parsing, so t="s" cells with indices 0 to 4
// resolve alike; one holds the _x000D_ escape, one a single space, one is empty.
void fillSharedStrings(CellStore &store)
{
    for (const char *s : {"zero", " ", "two_x000D_", "", "vier"})
        store.sharedStrings().add(s);
}

Outcome read(const QString &path, bool fast)
{
    // One format table for both reads, so a differing format in describe() can only come from the
    // parser.
    static const std::vector<NumberFormatKind> formats = {NumberFormatKind::General, NumberFormatKind::Date,
                                                          NumberFormatKind::Currency};
    Outcome outcome;
    ZipArchive archive(path);
    const std::uint64_t index = *archive.find("sheet.xml");
    CellStore store(path, ReadOptions{40, 30});
    fillSharedStrings(store);
    try {
        if (fast) {
            try {
                WorksheetCells cells(store, path, formats, false);
                scanWorksheet(archive, index, cells, {});
            } catch (const XmlScanUnsupported &) {
                outcome.unsupported = true;
                // resetCells drops what the scanner stored before it gave up, so expat starts from
                // the state of a fresh read; without it, partial scanner cells would differ from
                // the plain expat read.
                store.resetCells();
                WorksheetCells cells(store, path, formats, false);
                readWorksheetWithExpat(archive, index, cells, {});
            }
        } else {
            WorksheetCells cells(store, path, formats, false);
            readWorksheetWithExpat(archive, index, cells, {});
        }
        // Both calls follow the parse in every branch, so the two reads finish their stores the
        // same way.
        store.sharedStringsComplete();
        store.finish();
    } catch (const WorkbookError &) {
        outcome.failed = true;
        return outcome;
    }
    outcome.lastContentRow = store.lastContentRow();
    // Rows past the first 200 are compared through the last content row only.
    const int rows = std::min(outcome.lastContentRow + 1, 200);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= 42; ++c) {
            const CellValue v = store.cell(r, c);
            if (v.type != CellType::Empty)
                outcome.cells.push_back(cellName(r, c).toStdString() + "|" + describe(v));
        }
    return outcome;
}

// Prints both outcomes, expat first, and aborts so libFuzzer keeps the input as a crash; the
// header says whether the scanner's cells came from the expat fallback.
[[noreturn]] void differ(const char *what, const Outcome &expat, const Outcome &fast)
{
    std::fprintf(stderr, "scanner and expat differ in %s (scanner %s)\n", what,
                 fast.unsupported ? "gave up, expat read again" : "read it");
    std::fprintf(stderr, "expat: failed=%d last=%d cells=%zu\n", expat.failed, expat.lastContentRow, expat.cells.size());
    for (const std::string &c : expat.cells)
        std::fprintf(stderr, "  %s\n", c.c_str());
    std::fprintf(stderr, "scanner: failed=%d last=%d cells=%zu\n", fast.failed, fast.lastContentRow, fast.cells.size());
    for (const std::string &c : fast.cells)
        std::fprintf(stderr, "  %s\n", c.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = fuzz::scratchPath(QStringLiteral("sheet.xlsx"));
    fuzz::writeStoredZip(path, {{"sheet.xml", std::string(reinterpret_cast<const char *>(data), size)}});
    const Outcome expat = read(path, false);
    const Outcome fast = read(path, true);
    // Failure is checked first, since a failed outcome carries no cells and a last row of 0.
    if (fast.failed != expat.failed)
        differ("failing", expat, fast);
    if (fast.lastContentRow != expat.lastContentRow)
        differ("the last content row", expat, fast);
    if (fast.cells != expat.cells)
        differ("the cells", expat, fast);
    return 0;
}
