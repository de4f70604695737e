// The cells of one worksheet substream (BOF to EOF) of a BIFF stream, pushed
// into a CellSink: numbers (NUMBER, RK, MULRK), texts (LABELSST, LABEL,
// RSTRING), Booleans and errors (BOOLERR), and the cached results of
// formulas (FORMULA, with a text result in the STRING record after it).
// Blank cells, merged ranges and everything else are skipped: the value of
// a merged range is its top-left cell.
#pragma once

#include <cstdint>
#include <functional>

namespace dn {

class BiffRecordReader;
class CellSink;
struct XlsGlobals;

// Reads the worksheet whose BOF lies at `offset`. `progress` is called now
// and then with the stream position. Throws WorkbookError for damage, a
// cell outside the format's rows and columns, and a sheet that is not a
// worksheet.
void readXlsSheetCells(BiffRecordReader &reader, const XlsGlobals &globals, std::uint64_t offset, CellSink &sink,
                       const std::function<void(std::uint64_t position)> &progress);

} // namespace dn
