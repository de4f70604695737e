// Code page 850, the DOS code page that DATANORM readers assume.
#pragma once

#include <QString>
#include <string_view>

namespace dn {

// The character that a code page 850 reader shows for `byte`.
char16_t cp850ToUnicode(unsigned char byte);

// The code page 850 byte of a character, 0 when code page 850 has none.
// Bytes below 0x80 are ASCII and stand for themselves.
unsigned char unicodeToCp850(char16_t c);

// `bytes` as a code page 850 reader shows them.
QString fromCp850(std::string_view bytes);

} // namespace dn
