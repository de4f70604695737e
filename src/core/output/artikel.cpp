/*
 * Encodes text as Windows-1252 into a field, then cuts it to width bytes.
 */
#include "artikel.h"

#include "codepage.h"

namespace dn {

void storeFixed(std::string &field, QStringView text, std::size_t width)
{
    field.clear();
    appendWindows1252(field, text);
    if (field.size() > width)
        field.resize(width);
}

} // namespace dn
