// The workbook globals of a BIFF stream: the first substream, from its BOF
// to its EOF. It lists the sheets with their stream offsets, marks the
// active one, and holds what the cells refer to: the shared strings, the
// cell formats with their number formats, the date system and, for BIFF5,
// the code page of byte strings.
#pragma once

#include "workbook/sheet.h"
#include "workbook/stringpool.h"

#include <QStringDecoder>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dn {

class BiffRecordReader;

struct XlsSheetEntry {
    std::uint32_t offset = 0; // stream position of the sheet's BOF
    std::uint8_t type = 0; // 0 worksheet (or dialog), 1 macro sheet, 2 chart, 6 VBA module
};

struct XlsGlobals {
    int biffVersion = 8; // 5 (Excel 5.0/95) or 8 (Excel 97-2003)
    bool date1904 = false;
    int activeTab = 0;
    std::vector<XlsSheetEntry> sheets;
    // Number format kind of each cell format (XF), by index.
    std::vector<NumberFormatKind> xfKinds;
    StringPool sharedStrings; // BIFF8 only
    // Decodes BIFF5 byte strings in the workbook's code page.
    mutable QStringDecoder codePage{"windows-1252", QStringDecoder::Flag::Stateless};
    // End of the globals in the stream.
    std::uint64_t end = 0;

    // A BIFF5 byte string as UTF-8.
    void appendBytes(std::string &utf8, std::string_view bytes) const;
};

// Reads the globals from the start of the stream. Throws WorkbookError for
// a stream that is no BIFF5/BIFF8 workbook, a password-protected one, and
// for damage.
XlsGlobals readXlsGlobals(BiffRecordReader &reader);

// The QStringDecoder name of a Windows code page number (CODEPAGE record);
// Windows-1252 for numbers it does not know.
const char *codePageName(std::uint16_t codePage);

} // namespace dn
