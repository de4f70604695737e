/*
 * Loads a whole sheet by streaming a reader's cells into a new CellStore, which is returned as the
 * Sheet.
 */
#include "workbook/workbookreader.h"

#include "workbook/cellstore.h"

namespace dn {

std::unique_ptr<Sheet> WorkbookReader::read(const QString &path, const ReadOptions &options,
                                            const ReadProgress &progress)
{
    auto store = std::make_unique<CellStore>(path, options);
    readInto(path, options, *store, progress);
    return store;
}

} // namespace dn
