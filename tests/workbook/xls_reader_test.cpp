// The .xls reader against workbook streams written record by record: every
// kind of cell record, strings split over CONTINUE records, number formats,
// both date systems, BIFF5 code pages, the active tab, and damage both in
// the BIFF records and in the OLE2 container around them.
#include "workbook/xls/xlsreader.h"
#include "workbook/xls/olestream.h"
#include "base/errors.h"
#include "support/testfiles.h"
#include "support/workbookfixtures.h"
#include "support/xlswriter.h"
#include "workbook/detect/workbookformats.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <vector>

using namespace dn;
using namespace dn::test;

namespace {

// The fields after column are used only for some types: number for Number and Boolean, text for
// Text and Error, format for Number.
struct ExpectedCell {
    int row;
    int column;
    CellType type;
    double number = 0;
    const char *text = "";
    NumberFormatKind format = NumberFormatKind::General;
};

ExpectedCell text(int row, int column, const char *t) { return {row, column, CellType::Text, 0, t}; }
ExpectedCell number(int row, int column, double n, NumberFormatKind f = NumberFormatKind::General)
{
    return {row, column, CellType::Number, n, "", f};
}
// A Boolean is checked through number, as 1.0 for true and 0.0 for false.
ExpectedCell boolean(int row, int column, bool b) { return {row, column, CellType::Boolean, b ? 1.0 : 0.0}; }
// The error code is expected in the cell's text, for example "#N/A".
ExpectedCell error(int row, int column, const char *code) { return {row, column, CellType::Error, 0, code}; }
ExpectedCell empty(int row, int column) { return {row, column, CellType::Empty}; }

// A case: the book that writeXls turns into a file, the cells it must give, and its last row with
// content.
struct BookCase {
    friend void PrintTo(const BookCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    XlsBook book;
    std::vector<ExpectedCell> cells;
    int lastContentRow;
};

// Joins the records in order into one sheet's record stream.
std::string sheetOf(std::initializer_list<std::string> records)
{
    std::string s;
    for (const std::string &r : records)
        s += r;
    return s;
}

// XF records whose number formats are: 0 General, 1 built-in date (14),
// 2 custom date and time, 3 custom money, 4 built-in money (7),
// 5 percentage (10), 6 custom elapsed time, 7 a text literal with "d".
std::string formatsBiff8()
{
    // Gives a custom number format its id, so that an XF built below can refer to it by that id.
    const auto format = [](unsigned id, const std::u16string &code) {
        return biffRecord(0x041E, le16(id) + biff8String(code));
    };
    // Only the number format id varies. The zeros before and after it fill the rest of the record.
    const auto xf = [](unsigned numberFormat) { return biffRecord(0x00E0, le16(0) + le16(numberFormat) + std::string(16, '\0')); };
    // The XFs are written in the order of the comment above, so XF 2 refers to format 164, XF 6 to
    // format 166, and so on.
    return format(164, u"DD.MM.YYYY hh:mm") + format(165, u"#,##0.00\\ \"€\"") + format(166, u"[h]:mm")
        + format(167, u"0.00\"d\"") + xf(0) + xf(14) + xf(164) + xf(165) + xf(7) + xf(10) + xf(166) + xf(167);
}

// An SST record written by hand: "ab" in the SST record, "ΩΨ" (16-bit) in
// the CONTINUE record after a new width flag; then a rich-text string with
// a phonetic block, split inside its runs.
std::string handSplitSst()
{
    // Two 32-bit counts of 2, then the first string claims 4 characters with flag 0 (8-bit). Only
    // "ab" fits into this record.
    std::string first = le32(2) + le32(2) + le16(4) + char(0) + "ab";
    // The continuation begins with a new flag, 1, and then two 16-bit characters, which complete
    // the 4.
    std::string second = std::string(1, char(1)) + le16(0x03A9) + le16(0x03A8);
    // Rich text (flag 8) with 2 runs, phonetic (flag 4) block of 6 bytes.
    second += le16(3) + char(0x0C) + le16(2) + le32(6) + "xyz" + le32(0x00010000);
    // This record ends the first run, whose other 4 bytes are in the record before, holds the
    // second run, and then holds the 6-byte phonetic block. So the split falls between the two
    // runs.
    std::string third = le32(0x00020003) + "PHONET";
    // The first record is the SST, and the two after it are its continuations.
    return biffRecord(0x00FC, first) + biffRecord(0x003C, second) + biffRecord(0x003C, third);
}

std::vector<BookCase> bookCases()
{
    const std::vector<std::u16string> strings = {u"Artikel", u"Grüße", u"Ωμέγα", u"", u"  "};
    // 300 pieces that switch every 25: "äb" fits in 8 bits, while "λ😀" needs 16-bit units and a
    // surrogate pair. The width therefore changes many times along the string.
    std::u16string longMixed;
    for (int i = 0; i < 300; ++i)
        longMixed += (i % 50 < 25) ? u"äb" : u"λ\U0001F600";
    // The same 300 pieces in UTF-8, which is the text the reader must give.
    std::string longMixedUtf8;
    for (int i = 0; i < 300; ++i)
        longMixedUtf8 += (i % 50 < 25) ? "äb" : "λ\xF0\x9F\x98\x80";
    // Static, because ExpectedCell keeps only a const char*: the c_str() stored below must still
    // be valid after bookCases() returns.
    static std::string longMixedText;
    // Assigned on every call, so each call leaves the text equal to longMixedUtf8.
    longMixedText = longMixedUtf8;

    // A substream nested inside the sheet that holds a number at row 9, column 9. The case expects
    // that cell to stay empty, so the nested cell must not be read into the sheet.
    std::string embeddedChart = biffRecord(0x0809, le16(0x0600) + le16(0x0020) + std::string(12, '\0'))
        + numberCell(9, 9, 99) + biffRecord(0x000A, "");

    // Traced from the expectations: rkInteger(1234, true) reads as 12.34 and rkDouble(100.0, true)
    // as 1. In the 1900 system, 30 and 7 with a date format read as 31 and 8, while 45000 and 61.5
    // stay as they are. Format 166 turns 1.5 into 2.5, and -1 keeps no date format. In the 1904
    // system, 0 reads as 1462 and 100.5 as 1562.5. Formats 167 and 99 stay General. A text result
    // takes the string record that follows it, while a stray one is ignored.
    return {
        {"numbers in NUMBER, RK and MULRK records",
         {8, "", {{sheetOf({numberCell(1, 1, 1.5), numberCell(1, 2, -2.25e-7), rkCell(2, 1, rkInteger(-7)),
                            rkCell(2, 2, rkInteger(1234, true)), rkCell(2, 3, rkDouble(0.5)),
                            rkCell(2, 4, rkDouble(100.0, true)), mulRkCells(3, 2, {rkInteger(1), rkInteger(536870911), rkDouble(-3.5)})})}}},
         {number(1, 1, 1.5), number(1, 2, -2.25e-7), number(2, 1, -7), number(2, 2, 12.34), number(2, 3, 0.5),
          number(2, 4, 1), empty(3, 1), number(3, 2, 1), number(3, 3, 536870911), number(3, 4, -3.5), empty(3, 5)},
         3},
        {"shared strings: 8- and 16-bit, empty, blank",
         {8, sstRecords(strings), {{sheetOf({labelSstCell(1, 1, 0), labelSstCell(1, 2, 1), labelSstCell(2, 1, 2),
                                             labelSstCell(3, 1, 3), labelSstCell(4, 1, 4)})}}},
         {text(1, 1, "Artikel"), text(1, 2, "Grüße"), text(2, 1, "Ωμέγα"), text(3, 1, ""), text(4, 1, "  ")},
         2},
        {"shared strings split over CONTINUE records, the width changing at the boundaries",
         {8, sstRecords({u"Kopf", longMixed, u"Ende"}, 64),
          {{sheetOf({labelSstCell(1, 1, 0), labelSstCell(2, 1, 1), labelSstCell(3, 1, 2)})}}},
         {text(1, 1, "Kopf"), text(2, 1, longMixedText.c_str()), text(3, 1, "Ende")},
         3},
        {"a split string by hand, rich-text runs and a phonetic block skipped",
         {8, handSplitSst(), {{sheetOf({labelSstCell(1, 1, 0), labelSstCell(1, 2, 1)})}}},
         {text(1, 1, "abΩΨ"), text(1, 2, "xyz")},
         1},
        {"LABEL and RSTRING texts, one continued",
         {8, "",
          {{sheetOf({biffRecord(0x0204, le16(0) + le16(0) + le16(0) + biff8String(u"Heizkörper")),
                     biffRecord(0x00D6, le16(1) + le16(0) + le16(0) + biff8String(u"fett") + le16(1) + le32(0)),
                     biffRecord(0x0204, le16(2) + le16(0) + le16(0) + le16(6) + char(0) + "abc")
                         + biffRecord(0x003C, std::string(1, char(1)) + le16(u'δ') + le16(u'e') + le16(u'f'))})}}},
         {text(1, 1, "Heizkörper"), text(2, 1, "fett"), text(3, 1, "abcδef")},
         3},
        {"Booleans and error values",
         {8, "", {{sheetOf({boolErrCell(1, 1, 1, false), boolErrCell(1, 2, 0, false), boolErrCell(1, 3, 0x2A, true),
                            boolErrCell(1, 4, 0x07, true), boolErrCell(1, 5, 0x17, true)})}}},
         {boolean(1, 1, true), boolean(1, 2, false), error(1, 3, "#N/A"), error(1, 4, "#DIV/0!"), error(1, 5, "#REF!")},
         1},
        {"cached formula results",
         {8, formatsBiff8(),
          {{sheetOf({formulaCell(1, 1, numberResult(42.5)), formulaCell(1, 2, numberResult(45000), 1),
                     formulaCell(1, 3, textResult()), biffRecord(0x04BC, std::string(10, '\0')),
                     biffRecord(0x0207, biff8String(u"Summe €")), formulaCell(1, 4, booleanResult(true)),
                     formulaCell(1, 5, errorResult(0x0F)), formulaCell(1, 6, emptyTextResult()),
                     formulaCell(1, 7, textResult()), numberCell(1, 8, 8),
                     biffRecord(0x0207, biff8String(u"stray"))})}}},
         {number(1, 1, 42.5), number(1, 2, 45000, NumberFormatKind::Date), text(1, 3, "Summe €"), boolean(1, 4, true),
          error(1, 5, "#VALUE!"), text(1, 6, ""), empty(1, 7), number(1, 8, 8)},
         1},
        {"number formats and the 1900 date system",
         {8, formatsBiff8(),
          {{sheetOf({numberCell(1, 1, 45000, 1), numberCell(1, 2, 30, 1), numberCell(1, 3, 61.5, 2),
                     numberCell(1, 4, 9.5, 3), numberCell(1, 5, 1, 4), numberCell(1, 6, 0.25, 5),
                     numberCell(1, 7, 1.5, 6), numberCell(1, 8, 2, 7), numberCell(1, 9, -1, 1),
                     numberCell(1, 10, 3, 99), mulRkCells(2, 1, {rkInteger(45000), rkInteger(7)}, 1)})}}},
         {number(1, 1, 45000, NumberFormatKind::Date), number(1, 2, 31, NumberFormatKind::Date),
          number(1, 3, 61.5, NumberFormatKind::Date), number(1, 4, 9.5, NumberFormatKind::Currency),
          number(1, 5, 1, NumberFormatKind::Currency), number(1, 6, 0.25), number(1, 7, 2.5, NumberFormatKind::Date),
          number(1, 8, 2), number(1, 9, -1), number(1, 10, 3), number(2, 1, 45000, NumberFormatKind::Date),
          number(2, 2, 8, NumberFormatKind::Date)},
         2},
        {"the 1904 date system",
         {8, biffRecord(0x0022, le16(1)) + formatsBiff8(),
          {{sheetOf({numberCell(1, 1, 0, 1), rkCell(1, 2, rkDouble(100.5), 2), numberCell(1, 3, 100)})}}},
         {number(1, 1, 1462, NumberFormatKind::Date), number(1, 2, 1562.5, NumberFormatKind::Date), number(1, 3, 100)},
         1},
        {"an embedded chart's substream is skipped",
         {8, "", {{sheetOf({numberCell(1, 1, 1), embeddedChart, numberCell(2, 1, 2)})}}},
         {number(1, 1, 1), number(2, 1, 2), empty(9, 9)},
         2},
        {"the active tab chooses the sheet",
         {8, "", {{numberCell(1, 1, 1)}, {numberCell(1, 1, 2)}, {numberCell(1, 1, 3)}}, 1},
         {number(1, 1, 2)},
         1},
        {"an active tab past the sheets reads the first",
         {8, "", {{numberCell(1, 1, 1)}, {numberCell(1, 1, 2)}}, 7},
         {number(1, 1, 1)},
         1},
        {"no window record reads the first sheet",
         {8, "", {{numberCell(1, 1, 1)}, {numberCell(1, 1, 2)}}, 1, false},
         {number(1, 1, 1)},
         1},
        {"the format's last row and column",
         {8, sstRecords({u"x"}), {{sheetOf({numberCell(65536, 256, 5), labelSstCell(1, 1, 0)})}}},
         {number(65536, 256, 5), text(1, 1, "x")},
         65536},
        {"BIFF5: byte strings in Windows-1252 when no code page is given",
         {5, "",
          {{sheetOf({biffRecord(0x0204, le16(0) + le16(0) + le16(0) + le16(10) + "Gr\xFC\xDF" "e \x80 5%"),
                     biffRecord(0x00D6, le16(1) + le16(0) + le16(0) + le16(3) + "fe\xE4" + char(0)),
                     formulaCell(3, 1, textResult()), biffRecord(0x0207, le16(2) + "\xC4\xD6"),
                     rkCell(4, 1, rkInteger(12))})}}},
         {text(1, 1, "Grüße € 5%"), text(2, 1, "feä"), text(3, 1, "ÄÖ"), number(4, 1, 12)},
         4},
        {"BIFF5: the code page record decides (1251)",
         {5, biffRecord(0x0042, le16(1251)),
          {{biffRecord(0x0204, le16(0) + le16(0) + le16(0) + le16(6) + "\xCF\xF0\xE8\xE2\xE5\xF2")}}},
         {text(1, 1, "Привет")},
         1},
        {"BIFF5: code page 858 and a currency format in the code page",
         {5,
          biffRecord(0x0042, le16(858)) + biffRecord(0x041E, le16(164) + char(9) + "0.00 \xD5\" \"")
              + biffRecord(0x00E0, le16(0) + le16(0) + std::string(12, '\0'))
              + biffRecord(0x00E0, le16(0) + le16(164) + std::string(12, '\0')),
          {{sheetOf({biffRecord(0x0204, le16(0) + le16(0) + le16(0) + le16(3) + "\x81\x94\xE1"), numberCell(2, 1, 3.5, 1)})}}},
         {text(1, 1, "üöß"), number(2, 1, 3.5, NumberFormatKind::Currency)},
         2},
    };
}

class XlsBookCases : public testing::TestWithParam<BookCase> {};

TEST_P(XlsBookCases, ReadsCells)
{
    const BookCase &c = GetParam();
    TempDir dir;
    const QString path = dir.path("case.xls");
    writeXls(path, c.book);
    // The read goes through XlsReader directly, so no content detection is involved.
    const auto sheet = XlsReader().read(path, ReadOptions{512, 512}, {});
    for (const ExpectedCell &e : c.cells) {
        SCOPED_TRACE(cellName(e.row, e.column).toStdString());
        const CellValue v = sheet->cell(e.row, e.column);
        EXPECT_EQ(v.type, e.type);
        // A Boolean is compared through its number, 1 or 0. A cell expected Empty is checked only
        // by its type.
        if (e.type == CellType::Number || e.type == CellType::Boolean) {
            EXPECT_DOUBLE_EQ(v.number, e.number);
        }
        if (e.type == CellType::Number) {
            EXPECT_EQ(v.format, e.format);
        }
        // Error codes live in the text, so they are compared the same way as text.
        if (e.type == CellType::Text || e.type == CellType::Error) {
            EXPECT_EQ(v.text, QString::fromUtf8(e.text));
        }
    }
    EXPECT_EQ(sheet->lastContentRow(), c.lastContentRow);
}

// Maps each character that is not a letter or digit to '_'. "the 1904 date system", for example,
// becomes the_1904_date_system.
std::string caseName(const char *name)
{
    std::string result;
    for (const char *p = name; *p; ++p)
        result += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return result;
}

INSTANTIATE_TEST_SUITE_P(Xls, XlsBookCases, testing::ValuesIn(bookCases()),
                         [](const auto &info) { return caseName(info.param.name); });

// A workbook stream with enough cells to be kept in the container's big
// sectors (4096 bytes and more), where its sector chain can be broken.
XlsBook bigBook()
{
    // 600 rows with two cells each. Column 2 holds r, so cell (600, 2) reads 600 when the stream
    // is intact.
    std::string cells;
    for (int r = 1; r <= 600; ++r)
        cells += numberCell(r, 1, r) + rkCell(r, 2, rkInteger(r));
    // One sheet and one shared string, "x", in the globals.
    return {8, sstRecords({u"x"}), {{cells}}};
}

struct BiffErrorCase {
    friend void PrintTo(const BiffErrorCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    std::function<std::string()> stream; // the workbook stream
    const char *cause; // expected start of the cause
};

// Builds only the workbook stream for a single sheet, not a whole file. The test wraps the stream
// in a container itself.
std::string withSheet(const std::string &records, int biff = 8, const std::string &globals = "")
{
    return xlsStream({biff, globals, {{records}}});
}

class XlsBiffErrors : public testing::TestWithParam<BiffErrorCase> {};

TEST_P(XlsBiffErrors, NamesFileAndCause)
{
    const BiffErrorCase &c = GetParam();
    TempDir dir;
    const QString path = dir.path("bad.xls");
    // The stream is stored under the name "Workbook" in a container written by writeOle, so only
    // the records are damaged.
    writeOle(path, {{"Workbook", c.stream()}});
    try {
        XlsReader().read(path, ReadOptions{}, {});
        FAIL() << "no error";
    } catch (const WorkbookError &e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_TRUE(e.cause().startsWith(QString::fromUtf8(c.cause))) << e.cause().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Xls, XlsBiffErrors,
    testing::Values(
        BiffErrorCase{"PasswordProtected",
                      [] { return withSheet(numberCell(1, 1, 1), 8, biffRecord(0x002F, le16(1) + std::string(52, 'k'))); },
                      "the workbook is password-protected"},
        BiffErrorCase{"ActiveChartSheet",
                      [] {
                          // Two sheets. The second one, made with kind 2 and no records, is made
                          // active by the trailing 1 and must be reported as a chart sheet.
                          return xlsStream({8, "", {{numberCell(1, 1, 1)}, {"", 2}}, 1});
                      },
                      "the active sheet is not a worksheet (a chart sheet)"},
        BiffErrorCase{"NoSheets", [] { return xlsStream({8, "", {}}); }, "the workbook has no worksheet"},
        BiffErrorCase{"SharedStringOutOfRange",
                      [] { return withSheet(labelSstCell(2, 3, 1), 8, sstRecords({u"a"})); },
                      "the workbook is damaged: cell C2 refers to shared string 1, but the workbook has only 1"},
        BiffErrorCase{"ColumnPastTheFormat", [] { return withSheet(numberCell(1, 257, 1)); },
                      "the workbook is damaged: a cell at row 1, column 257 lies outside the 65536 rows and 256 columns"},
        BiffErrorCase{"Biff5RowPastTheFormat", [] { return withSheet(numberCell(16385, 1, 1), 5); },
                      "the workbook is damaged: a cell at row 16385, column 1 lies outside the 16384 rows"},
        BiffErrorCase{"MulRkColumnsDisagree",
                      [] {
                          // Two values from column 1 on row 1.
                          std::string r = mulRkCells(1, 1, {rkInteger(1), rkInteger(2)});
                          // Overwrites the low byte of the record's last 16-bit field. The case
                          // relies on this to make the record's columns disagree with the two
                          // values it carries.
                          r[r.size() - 2] = 7;
                          return withSheet(r);
                      },
                      "the workbook is damaged: a MULRK record"},
        BiffErrorCase{"ShortCellRecord", [] { return withSheet(biffRecord(0x0203, le16(0) + le16(0))); },
                      "the workbook is damaged: cell record 0x0203"},
        BiffErrorCase{"StringPastItsRecords",
                      [] { return withSheet(biffRecord(0x0204, le16(0) + le16(0) + le16(0) + le16(40) + char(0) + "abc")); },
                      "the workbook is damaged: a string in record 0x0204 ends early"},
        BiffErrorCase{"SstCountLargerThanItsStrings",
                      [] {
                          // The header claims 4 billion strings: no reservation
                          // follows the claim, and the strings there are count.
                          std::string sst = sstRecords({u"a"});
                          // Bytes 8 to 11 of the SST output hold the count that is set to
                          // 0xFFFFFFFF. The cause still reports only the 1 string that is really
                          // there.
                          sst.replace(8, 4, le32(0xFFFFFFFF));
                          // Cell A1 refers to string 1, one past the only string, so the claimed
                          // count must not make that index valid.
                          return withSheet(labelSstCell(1, 1, 1), 8, sst);
                      },
                      "the workbook is damaged: cell A1 refers to shared string 1, but the workbook has only 1"},
        BiffErrorCase{"StreamEndsInsideARecord",
                      [] {
                          const std::string s = withSheet(numberCell(1, 1, 1));
                          // Cuts off the last 10 bytes. The expected cause places the end inside
                          // the number cell's record.
                          return s.substr(0, s.size() - 10);
                      },
                      "the workbook is damaged: the workbook stream ends inside record 0x0203"},
        BiffErrorCase{"SheetWithoutEnd",
                      [] {
                          const std::string s = withSheet(numberCell(1, 1, 1));
                          // Only the last 4 bytes go, and the expected cause shows this leaves the
                          // sheet without its end.
                          return s.substr(0, s.size() - 4);
                      },
                      "the workbook is damaged: the active sheet has no end"},
        BiffErrorCase{"SheetOffsetPastTheStream",
                      [] {
                          std::string s = withSheet(numberCell(1, 1, 1));
                          // The first occurrence of the bytes 85 00 is taken as the record that
                          // gives the sheet's position.
                          const std::size_t at = s.find(std::string("\x85\x00", 2));
                          // The 32-bit field 4 bytes into that record is the offset. 0x7FFFFFF0
                          // lies far past the end of the stream.
                          s.replace(at + 4, 4, le32(0x7FFFFFF0));
                          return s;
                      },
                      "the workbook is damaged: the active sheet's offset lies outside the workbook stream"},
        BiffErrorCase{"SheetOffsetIntoTheGlobals",
                      [] {
                          std::string s = withSheet(numberCell(1, 1, 1));
                          const std::size_t at = s.find(std::string("\x85\x00", 2));
                          // Offset 0 is inside the stream, but it points back at the stream's
                          // start rather than at the sheet, and that is refused the same way.
                          s.replace(at + 4, 4, le32(0));
                          return s;
                      },
                      "the workbook is damaged: the active sheet's offset lies outside the workbook stream"},
        BiffErrorCase{"NoBof", [] { return numberCell(1, 1, 1); },
                      "the workbook is damaged: the workbook stream does not start with a BOF record"},
        BiffErrorCase{"OldVersion", [] { return biffRecord(0x0809, le16(0x0400) + le16(5) + le32(0)); },
                      "unsupported .xls version (BIFF 0x0400)"},
        BiffErrorCase{"Excel4", [] { return biffRecord(0x0409, le16(0) + le16(0x10) + le16(0)); },
                      "workbooks of Excel 4.0 and older are not supported"},
        BiffErrorCase{"EmptyStream", [] { return std::string(); },
                      "the workbook is damaged: the workbook stream is empty"}),
    [](const auto &info) { return std::string(info.param.name); });

// The compound file around the stream, read and patched by hand: 512-byte
// sectors, the first sector allocation table (FAT) sector named in the header.
class CompoundFile {
public:
    explicit CompoundFile(std::string bytes) : m_bytes(std::move(bytes)) {}
    std::string &bytes() { return m_bytes; }
    // Reads a little-endian 32-bit value. Each byte goes through uint8_t, so a char above 127 is
    // not sign-extended into the higher bytes.
    std::uint32_t word(std::size_t at) const
    {
        return std::uint32_t(std::uint8_t(m_bytes[at])) | std::uint32_t(std::uint8_t(m_bytes[at + 1])) << 8
            | std::uint32_t(std::uint8_t(m_bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(m_bytes[at + 3])) << 24;
    }
    // Writes the value back little-endian in place, without changing the file's length.
    void setWord(std::size_t at, std::uint32_t value) { m_bytes.replace(at, 4, le32(value)); }
    // The header fills the first 512 bytes, so sector n starts at (n + 1) * 512: sector 0 at 512,
    // sector 3 at 2048.
    static std::size_t sector(std::uint32_t n) { return (std::size_t(n) + 1) * 512; }
    // Takes the first FAT sector from header offset 0x4C and gives the 4-byte entry for sector n
    // in it.
    std::size_t fatEntry(std::uint32_t n) const { return sector(word(0x4C)) + 4 * n; }
    // Reads the header word at 0x30 as the directory's first sector.
    std::uint32_t directorySector() const { return word(0x30); }
    // Offset of the directory entry named `name`, in the directory's first sector.
    std::size_t entry(const std::u16string &name) const
    {
        std::string encoded;
        for (char16_t c : name)
            encoded += le16(c);
        for (std::size_t e = sector(directorySector()); e < sector(directorySector()) + 512; e += 128)
            if (m_bytes.compare(e, encoded.size(), encoded) == 0)
                return e;
        return std::string::npos;
    }

private:
    std::string m_bytes;
};

// Each case damages the file in place, after it is written and before it is read back.
struct ContainerCase {
    friend void PrintTo(const ContainerCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    std::function<void(CompoundFile &)> damage;
    // A short book keeps the stream in 64-byte mini sectors, so the damage must be done through
    // the mini sector table rather than the FAT.
    const char *cause; // nullptr: libgsf copes, and the cells read as written
    bool small = false; // a workbook stream kept in the container's mini stream
};

class XlsContainerDamage : public testing::TestWithParam<ContainerCase> {};

TEST_P(XlsContainerDamage, IsAClearErrorNotACrashOrAHang)
{
    TempDir dir;
    const QString path = dir.path("broken.xls");
    XlsBook book = bigBook();
    if (GetParam().small) // 40 rows: 20 of the mini stream's 64-byte sectors
        book.sheets[0].records.resize(40 * 32);
    writeXls(path, book);
    CompoundFile file(readFile(path).toStdString());
    // Every damage below finds its offsets through this entry, so without it the patches would hit
    // arbitrary bytes.
    ASSERT_NE(file.entry(u"Workbook"), std::string::npos);
    GetParam().damage(file);
    writeFile(path, file.bytes());
    // For a case without a cause, libgsf must read the file and the last cell must come out as
    // written.
    if (!GetParam().cause) {
        const auto sheet = openWorkbook(path);
        // Column 2 of row 600 is the last cell bigBook writes.
        EXPECT_EQ(sheet->cell(600, 2).number, 600);
        return;
    }
    try {
        openWorkbook(path);
        FAIL() << "no error";
    } catch (const WorkbookError &e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_TRUE(e.cause().startsWith(QString::fromUtf8(GetParam().cause))) << e.cause().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Xls, XlsContainerDamage,
    testing::Values(
        ContainerCase{"LoopingSectorChain",
                      [](CompoundFile &f) {
                          // The stream's first sector is read from the directory entry, 0x74 bytes
                          // in.
                          const std::uint32_t start = f.word(f.entry(u"Workbook") + 0x74);
                          // The chain entry of sector start + 3 is pointed back at start + 1,
                          // which forms a loop.
                          f.setWord(f.fatEntry(start + 3), start + 1);
                      },
                      "the workbook is damaged: "},
        ContainerCase{"ChainToItself",
                      [](CompoundFile &f) {
                          const std::uint32_t start = f.word(f.entry(u"Workbook") + 0x74);
                          // The first sector names itself as the next one.
                          f.setWord(f.fatEntry(start), start);
                      },
                      "the workbook is damaged: "},
        ContainerCase{"ChainPastTheFile",
                      [](CompoundFile &f) {
                          const std::uint32_t start = f.word(f.entry(u"Workbook") + 0x74);
                          // The chain continues to a sector number far beyond the end of the file.
                          f.setWord(f.fatEntry(start + 2), 0x00FFFFF0);
                      },
                      "the workbook is damaged: "},
        ContainerCase{"SectorTableOutsideTheFile", [](CompoundFile &f) { f.setWord(0x4C, 0x00FFFFF0); },
                      "the workbook is damaged: "},
        ContainerCase{"LoopingDirectory",
                      [](CompoundFile &f) { f.setWord(f.fatEntry(f.directorySector()), f.directorySector()); },
                      nullptr},
        ContainerCase{"StreamLongerThanItsChain",
                      [](CompoundFile &f) {
                          // The 32-bit stream size is 0x78 bytes into the directory entry. Adding
                          // 4096 claims 8 sectors of 512 bytes more than the chain holds.
                          const std::size_t size = f.entry(u"Workbook") + 0x78;
                          f.setWord(size, f.word(size) + 4096);
                      },
                      "the workbook is damaged: "},
        ContainerCase{"StreamLongerThanTheFile",
                      [](CompoundFile &f) { f.setWord(f.entry(u"Workbook") + 0x78, 0x7FFFFFFF); },
                      "the workbook is damaged: "},
        ContainerCase{"LoopingMiniStreamChain",
                      [](CompoundFile &f) {
                          const std::uint32_t start = f.word(f.entry(u"Workbook") + 0x74);
                          // The word at header offset 0x3C is read as the mini sector table's
                          // first sector. Mini sector start + 1 is made to point back at start.
                          f.setWord(CompoundFile::sector(f.word(0x3C)) + 4 * (start + 1), start);
                      },
                      "the workbook is damaged: ", true},
        ContainerCase{"LoopingExtraSectorTableList",
                      [](CompoundFile &f) {
                          // 200 sector table sectors: the first 109 named in the
                          // header, the rest in a list whose sector names itself
                          // as the next one.
                          const std::uint32_t s = f.word(f.entry(u"Workbook") + 0x74) + 1;
                          f.setWord(0x2C, 200);
                          f.setWord(0x44, s);
                          f.setWord(0x48, 2);
                          // Offset 508 is the last 4 bytes of the 512-byte sector, where the list
                          // names its next sector. Here that is sector s itself.
                          f.setWord(CompoundFile::sector(s) + 508, s);
                      },
                      "the workbook is damaged: "},
        ContainerCase{"HugeSectorCount", [](CompoundFile &f) { f.setWord(0x2C, 0x7FFFFFFF); },
                      "the workbook is damaged: "},
        ContainerCase{"Truncated", [](CompoundFile &f) { f.bytes().resize(f.bytes().size() * 2 / 3); },
                      "the workbook is damaged: "},
        ContainerCase{"NoWorkbookStream",
                      [](CompoundFile &f) { f.bytes().replace(f.entry(u"Workbook"), 8, le16('W') + le16('o') + le16('r') + le16('d')); },
                      "not a workbook (an OLE2 file without a workbook stream)"}),
    [](const auto &info) { return std::string(info.param.name); });

// Bytes changed at random places of a small workbook (seeded, so a failure
// repeats): each file reads or is refused with a WorkbookError, never a
// crash, a hang or another exception. Meant for the sanitizer build.
// libgsf is loaded when the first .xls workbook is opened; should it be
// missing, the reason names the library.
TEST(XlsReader, ALibgsfThatCannotBeLoadedIsNamed)
{
    // The library name is one that cannot exist, so the load fails. The function returns the
    // reason as text.
    const QString failure = loadLibgsf("libgsf-none.so.0");
    EXPECT_TRUE(failure.startsWith(QStringLiteral("the library for .xls workbooks (libgsf-none.so.0) cannot be loaded: ")))
        << failure.toStdString();
    // The system loader's own message is kept after the prefix.
    EXPECT_TRUE(failure.contains(QStringLiteral("libgsf-none.so.0: cannot open shared object file"))) << failure.toStdString();
}

TEST(XlsReader, SurvivesDamagedBytes)
{
    TempDir dir;
    const QString path = dir.path("mutated.xls");
    XlsBook book = bigBook();
    // Formats and shared strings split at 100, so the random changes can hit the format records
    // and continuation records too.
    book.globals = formatsBiff8() + sstRecords({u"Kopf", u"Ωμέγα äöü", std::u16string(300, u'x')}, 100);
    // Column 3 gets shared strings, a formula with a string result and a Boolean, so the random
    // changes can reach those cell kinds.
    book.sheets[0].records += labelSstCell(1, 3, 0) + labelSstCell(2, 3, 1) + labelSstCell(3, 3, 2)
        + formulaCell(4, 3, textResult()) + biffRecord(0x0207, biff8String(u"text")) + boolErrCell(5, 3, 1, false);
    writeXls(path, book);
    const std::string original = readFile(path).toStdString();
    std::uint32_t seed = 12345;
    // Linear congruential steps that wrap modulo 2^32 through uint32 overflow, and the shift drops
    // the 8 low bits. The fixed seed makes every run produce the same 400 files.
    const auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::string bytes = original;
        // Between 1 and 8 changed bytes per file.
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i) {
            // Half the changes hit the container's header and tables, half the records.
            const std::size_t at = (random() % 2) ? random() % 2048 : random() % bytes.size();
            bytes[at] = char(random());
        }
        writeFile(path, bytes);
        try {
            // A successful read is fine, and so is a WorkbookError. Any other exception escapes
            // and fails the test.
            XlsReader().read(path, ReadOptions{}, {});
        } catch (const WorkbookError &e) {
            EXPECT_EQ(e.file(), path);
            ++refused;
        }
    }
    // At least one of the 400 files must be refused, otherwise the changes were too mild to test
    // anything.
    EXPECT_GT(refused, 0);
}

} // namespace
