// One cell as the compact stores hold it (the cell store of a whole sheet,
// a batch of rows): 12 bytes, the payload a double or an index into one of
// the store's string pools.
#pragma once

#include "workbook/sheet.h"
#include "workbook/stringpool.h"

#include <cstdint>
#include <cstring>

namespace dn {

struct StoredCell {
    enum Kind : std::uint8_t { KNumber, KBoolean, KInline, KShared, KError };

    std::uint16_t column;
    std::uint8_t type; // Kind
    std::uint8_t format; // NumberFormatKind
    std::uint32_t payload[2];

    // A number cell's value.
    double number() const
    {
        const std::uint64_t bits = payload[0] | (std::uint64_t(payload[1]) << 32);
        double value;
        std::memcpy(&value, &bits, sizeof bits);
        return value;
    }

    // The cell's value, texts and error codes taken from `inlineTexts`; a
    // shared string's text is the caller's to look up (only the type is set).
    CellValue value(const StringPool &inlineTexts) const;
};

} // namespace dn
