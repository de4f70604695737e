// Pure text helpers used by the cell cleaning, the header check, the number
// normalisation and the long texts. Characters are UTF-16 code units.
// "Trim" everywhere removes leading and trailing characters with code <= 32.
#pragma once

#include <QString>
#include <QStringView>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace dn {

QString trimmed(const QString &text);
// The same for bytes: without leading and trailing bytes up to 32.
inline std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}
// Appends the decimal digits of `value` (with '-' when negative), as
// std::to_string gives them, without a string of their own.
inline void appendDecimal(std::string &out, std::int64_t value)
{
    char digits[24];
    out.append(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}
bool isBlank(QStringView text); // only characters <= 32 (or empty)
// The same for UTF-8 bytes (every byte of a multi-byte character is > 32).
inline bool isBlank(std::string_view utf8)
{
    for (char c : utf8)
        if (static_cast<unsigned char>(c) > 32)
            return false;
    return true;
}

// The characters that cannot stand in a DATANORM text: [ \ ] ^ { | } ~
constexpr bool isInvalidChar(char16_t c) { return (c >= 91 && c <= 94) || (c >= 123 && c <= 126); }

QString replaceChar(QString text, QChar find, QChar replacement);

// Replaces the first occurrence of `pattern` again and again, each search
// starting from the beginning of the text as it is after the last
// replacement, until none is left; done in one pass over the text. A
// replacement that contains the pattern is applied once per original
// occurrence (the repeated form would never end).
QString replaceText(const QString &text, const QString &pattern, const QString &replacement);

// Takes the part before the first `separator` out of `text` (removing it and
// the separator) and returns it; without a separator the whole text.
QString takeToken(QString &text, QChar separator);

// ÄÖÜßäöü, the letters the filters keep beyond ASCII.
constexpr bool isGermanLetter(char16_t c)
{
    return c == 196 || c == 214 || c == 220 || c == 223 || c == 228 || c == 246 || c == 252;
}

// Whether FilterTextChars keeps the character: codes 20..122 (a..z tested as
// A..Z, which keeps them as well) and ÄÖÜßäöü.
constexpr bool isTextChar(char16_t c)
{
    return (c >= 20 && c <= 122) || isGermanLetter(c);
}

QString filterTextChars(QStringView text);   // the characters of isTextChar, trimmed
QString filterNumberChars(QStringView text); // + , - . and digits, trimmed
QString filterCodeChars(QStringView text);   // - digits letters ÄÖÜßäöü, trimmed
bool isCodeChar(char16_t c);
QString keepAlphaNum(QStringView text);      // ASCII digits and letters only

// A text from a file as a message quotes it: characters below 32 written as
// \t, \n, \r or \xHH, and cut after `maxChars` characters with "..." added,
// so that one cell can neither break a message into lines nor flood it.
constexpr qsizetype kQuotedChars = 500;
QString quotedText(QStringView text, qsizetype maxChars = kQuotedChars);

// Upper-cases the letters a to z only.
QString upperAscii(QString text);

} // namespace dn
