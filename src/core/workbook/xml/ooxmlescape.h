// OOXML writes characters that XML cannot carry (control characters such as
// CR, or a literal "_x" sequence) as _xHHHH_, a UTF-16 code unit in hex;
// "_x005F_" escapes the underscore itself.
#pragma once

#include <string>

namespace dn {

// Replaces every _xHHHH_ in the UTF-8 `text` by the character it stands for,
// left to right without rescanning what was decoded. A surrogate pair written
// as two escapes becomes one character; a lone surrogate becomes U+FFFD.
void decodeOoxmlEscapes(std::string &text);

// Appends the UTF-8 bytes of the code point `c`.
void appendUtf8(std::string &out, char32_t c);

} // namespace dn
