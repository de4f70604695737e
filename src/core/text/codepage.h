// Character conversions of the output side.
//
// Record texts are held as Windows-1252 bytes: the fixed-width article fields
// are single-byte text, and a character that Windows-1252 cannot hold becomes
// "?" (a surrogate pair counts as one character). When a file is written, the
// bytes go through the DOS conversion of the chosen code page:
//  - Dos (the default, which peers rely on): the German letters get their
//    code page 437 positions (which code page 850 shares) and the euro sign
//    becomes ESC t 0x13 0xD5; every other byte stays as it is;
//  - Cp850 (opt-in): every character that code page 850 holds gets its code
//    page 850 byte, the euro sign 0xD5 (its position in code page 858), any
//    other character "?".
#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <string>
#include <string_view>

namespace dn {

enum class CodePage { Dos, Cp850 };

// "dos" or "850", as the command line and the settings store spell it.
QString codePageName(CodePage codePage);
// "850" (also "cp850", "IBM850") or "dos" (also "default"), in any case;
// nothing for any other text.
std::optional<CodePage> parseCodePage(const QString &text);

void appendWindows1252(std::string &out, QStringView text);
std::string toWindows1252(QStringView text);
QString fromWindows1252(std::string_view bytes);

// Appends `bytes` (Windows-1252) to `out` in the DOS form described above.
void appendDosCodePage(std::string &out, std::string_view bytes, CodePage codePage = CodePage::Dos);

// Appends lines held as Windows-1252 bytes, each ended by '\n', in the form
// of the files: DOS code page, each line ended by CR LF. Returns the number
// of lines.
std::size_t appendDosLines(std::string &out, std::string_view lines, CodePage codePage = CodePage::Dos);

// The full conversion of one line of text into the bytes of the files.
std::string convertToDosCodePage(QStringView line, CodePage codePage = CodePage::Dos);

} // namespace dn
