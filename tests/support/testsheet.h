// Small in-memory sheets for tests: rows of texts, "" for an empty cell.
#pragma once

#include "workbook/cellstore.h"

#include <QString>
#include <initializer_list>
#include <memory>
#include <vector>

namespace dn::test {

inline std::unique_ptr<CellStore> makeSheet(const std::vector<std::vector<QString>> &rows)
{
    auto store = std::make_unique<CellStore>(QStringLiteral("test.xlsx"), ReadOptions{});
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isEmpty())
                store->addText(int(r + 1), int(c + 1), rows[r][c].toStdString());
    store->finish();
    return store;
}

} // namespace dn::test
