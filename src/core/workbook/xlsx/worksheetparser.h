// Reads the cells of a worksheet part (<sheetData>) into a CellSink.
#pragma once

#include <cstdint>
#include <functional>

namespace dn {

class EntryStream;
class WorksheetCells;
class ZipArchive;

// The expat path: every construct of XML is understood. `afterChunk` runs
// between chunks, outside the parser (progress, waiting for shared strings).
void readWorksheetWithExpat(const ZipArchive &archive, std::uint64_t index, WorksheetCells &cells,
                            const std::function<void(const EntryStream &)> &afterChunk);

// The fast path: the same handling of elements, fed by XmlScanner. Throws
// XmlScanUnsupported on XML outside its subset, possibly after adding cells:
// the caller then resets the sink and reads with expat.
void scanWorksheet(const ZipArchive &archive, std::uint64_t index, WorksheetCells &cells,
                   const std::function<void(const EntryStream &)> &afterChunk);

} // namespace dn
