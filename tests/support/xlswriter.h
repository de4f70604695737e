// Small legacy .xls workbooks written by the tests: BIFF records put
// together one by one and wrapped into an OLE2 compound file by libgsf.
// Records are raw bytes, so a test can write what Excel writes and also
// what it never does (records split anywhere, bad offsets, odd values).
// Rows and columns are 1-based, as everywhere in the tests.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dn::test {

std::string le16(unsigned value);
std::string le32(std::uint32_t value);
std::string le64(double value);

// One record: id, length, data.
std::string biffRecord(std::uint16_t id, std::string_view data);

// A BIFF8 string: 16-bit count (8-bit with `shortLength`), flags, then the
// characters, 8 bits wide when all of them fit, 16 bits otherwise.
std::string biff8String(std::u16string_view text, bool shortLength = false);

// The shared-string table: an SST record and as many CONTINUE records as
// the strings need when no record may hold more than `maxRecord` bytes.
// A string split over records goes on with its own width flag, chosen for
// the characters of that piece (so the width may change at a boundary).
std::string sstRecords(const std::vector<std::u16string> &strings, std::size_t maxRecord = 8224);

// Cell records.
std::string numberCell(int row, int column, double value, int xf = 0);
std::string rkCell(int row, int column, std::uint32_t rk, int xf = 0);
std::string mulRkCells(int row, int firstColumn, const std::vector<std::uint32_t> &rks, int xf = 0);
std::string labelSstCell(int row, int column, std::uint32_t index, int xf = 0);
std::string boolErrCell(int row, int column, int value, bool error);
// A formula whose cached result is the 8 bytes given (see the helpers
// below); its expression is a constant the reader never looks at.
std::string formulaCell(int row, int column, std::string_view result, int xf = 0);
std::string numberResult(double value);
std::string textResult(); // the text follows in a STRING record
std::string booleanResult(bool value);
std::string errorResult(std::uint8_t code);
std::string emptyTextResult();

// Encodes the value in RK form (integers and 2-decimal values where exact).
std::uint32_t rkInteger(std::int32_t value, bool times100 = false);
std::uint32_t rkDouble(double value, bool times100 = false); // top 30 bits of the double

struct XlsSheet {
    std::string records; // cell records between the sheet's BOF and EOF
    std::uint8_t type = 0; // 0 worksheet, 2 chart
};

struct XlsBook {
    int biff = 8; // 8 or 5
    // Records of the globals after BOF (CODEPAGE, DATEMODE, FORMAT, XF, SST ...).
    std::string globals;
    std::vector<XlsSheet> sheets;
    int activeTab = 0;
    bool window = true; // write a WINDOW1 record
};

// The workbook stream: globals, then the sheets, with the sheet offsets filled in.
std::string xlsStream(const XlsBook &book);

// Writes an OLE2 compound file holding the streams given.
void writeOle(const QString &path, const std::vector<std::pair<std::string, std::string>> &streams);

// Writes the workbook into stream "Workbook" (BIFF8) or "Book" (BIFF5).
void writeXls(const QString &path, const XlsBook &book);

} // namespace dn::test
