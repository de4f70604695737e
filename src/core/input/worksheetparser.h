// Reads the cells of a worksheet part (<sheetData>) into a CellStore.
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

} // namespace dn
