/*
 * Turns a compact StoredCell back into a CellValue, rebuilding number bits and reading inline
 * texts and error codes from the given pool.
 */
#include "workbook/storedcell.h"

namespace dn {

CellValue StoredCell::value(const StringPool &inlineTexts) const
{
    CellValue value;
    switch (Kind(type)) {
    case KNumber:
        value.type = CellType::Number;
        value.format = NumberFormatKind(format);
        value.number = number();
        break;
    case KBoolean:
        value.type = CellType::Boolean;
        value.number = payload[0] ? 1 : 0;
        break;
    case KInline:
        value.type = CellType::Text;
        value.text = inlineTexts.text(payload[0]);
        break;
    case KShared:
        value.type = CellType::Text;
        break;
    case KError: {
        const std::string_view text = inlineTexts.at(payload[0]);
        value.type = CellType::Error;
        // Error codes are decoded into a new QString on each call, while inline texts go through
        // StringPool::text().
        value.text = QString::fromUtf8(text.data(), qsizetype(text.size()));
        break;
    }
    }
    return value;
}

} // namespace dn
