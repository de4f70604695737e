// Character conversions of the output side.
//
// Record texts are held as Windows-1252 bytes: the fixed-width article fields
// are single-byte text, and a character that Windows-1252 cannot hold becomes
// "?" (a surrogate pair counts as one character). When a file is written, the
// bytes go through the DOS conversion: the German letters get their code page
// 437 positions and the euro sign becomes ESC t 0x13 0xD5; every other byte
// stays as it is.
#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace dn {

void appendWindows1252(std::string &out, QStringView text);
std::string toWindows1252(QStringView text);
QString fromWindows1252(std::string_view bytes);

// Appends `bytes` (Windows-1252) to `out` in the DOS form described above.
void appendDosCodePage(std::string &out, std::string_view bytes);

// Appends lines held as Windows-1252 bytes, each ended by '\n', in the form
// of the files: DOS code page, each line ended by CR LF. Returns the number
// of lines.
std::size_t appendDosLines(std::string &out, std::string_view lines);

// The full conversion of one line of text into the bytes of the files.
std::string convertToDosCodePage(QStringView line);

} // namespace dn
