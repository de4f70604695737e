// Reads a text file of delimited values (.csv) as a sheet, streaming.
//
// Delimiter: the most frequent of ';', ',' and tab in the first line outside
// quotes (';' on a tie or when there is none). Encoding, field by field: UTF-8
// (with or without byte-order mark) when the field's bytes are valid UTF-8,
// else Windows-1252; a file that has both is noted (Sheet::readerNotes). A
// field longer than a cell can hold, or a non-empty field beyond the last
// column, is refused. Fields may be quoted ("" is a quote, line breaks inside
// quotes belong to the field); lines end in CRLF, LF or CR. Every non-empty
// field is Text: no number guessing, the text stays exactly as written.
//
// Refused with WorkbookError naming the line: a NUL byte (no text file), and
// a line that holds another candidate delimiter but none of the first line's
// while the first line has some (mixed delimiters: its fields would run
// together into one).
#pragma once

#include "workbook/workbookreader.h"

#include <string>
#include <string_view>

namespace dn {

class CsvReader final : public WorkbookReader {
public:
    void readInto(const QString &path, const ReadOptions &options, CellSink &sink,
                  const ReadProgress &progress) override;
};

// Appends the Windows-1252 `bytes` to `out` as UTF-8. Bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0081 etc.
void appendWindows1252AsUtf8(std::string_view bytes, std::string &out);

} // namespace dn
