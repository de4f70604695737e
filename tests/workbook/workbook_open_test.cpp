// openWorkbook(): format detection from the content and the causes it reports.
#include "base/errors.h"
#include "workbook/detect/workbookformats.h"
#include "workbook/sheet.h"
#include "workbook/zip/ziparchive.h"
#include "support/workbookfixtures.h"

#include <QFile>

#include <zip.h>

#include <gtest/gtest.h>

using namespace dn;

namespace {

// EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a value.
// A failed open is recorded and the test goes on.
std::string fileBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    return bytes.toStdString();
}

// An OLE2 compound file header followed by a directory entry name.
std::string oleFile(const std::u16string &streamName)
{
    // The first 8 bytes are the signature from the comment above, and nothing of the container's
    // tables follows them.
    std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // Zero padding places the name at byte 1024.
    bytes.resize(1024, '\0');
    // Each UTF-16 unit is written low byte first.
    for (char16_t c : streamName) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    // Padding to 4096 bytes. The EncryptedPackage and BrokenOle2Container cases differ only in the
    // name written above.
    bytes.resize(4096, '\0');
    return bytes;
}

// 3000 rows whose texts and numbers vary, for example r = 2 gives text 5831 (15838 % 10007) and
// the number 62. This gives the sheet enough compressed bytes that cutting the file in half or
// flipping 64 bytes hits real data.
std::string validXlsx(const test::TempDir &dir)
{
    std::string rows;
    for (int r = 1; r <= 3000; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"inlineStr\"><is><t>text " + std::to_string(r * 7919 % 10007)
            + "</t></is></c><c><v>" + std::to_string(r * 31) + "</v></c></row>";
    test::writeZip(dir.path("valid.xlsx"), test::xlsxPackage({rows}));
    return fileBytes(dir.path("valid.xlsx"));
}

// The same 3000 rows as validXlsx, written as an OpenDocument table.
std::string validOds(const test::TempDir &dir)
{
    std::string rows;
    for (int r = 1; r <= 3000; ++r)
        rows += R"(<table:table-row><table:table-cell office:value-type="string"><text:p>text )"
            + std::to_string(r * 7919 % 10007) + R"(</text:p></table:table-cell><table:table-cell office:value-type="float" office:value=")"
            + std::to_string(r * 31) + R"("/></table:table-row>)";
    test::writeOds(dir.path("valid.ods"), {"<table:table table:name=\"T\">" + rows + "</table:table>"});
    return fileBytes(dir.path("valid.ods"));
}

struct OpenCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const OpenCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    std::function<std::string(const test::TempDir &)> bytes; // file content
    const char *cause; // expected start of the cause
};

class WorkbookOpenErrors : public testing::TestWithParam<OpenCase> {};

// Every case is written to a file named input.xlsx whatever its content. That is why the
// plain-text and HTML causes mention .xlsx.
TEST_P(WorkbookOpenErrors, NamesTheCause)
{
    const OpenCase &c = GetParam();
    test::TempDir dir;
    const QString path = dir.path("input.xlsx");
    // Each case builds its bytes inside the test's own temp dir, so helper files such as z.zip do
    // not outlive the test.
    test::writeFile(path, c.bytes(dir));
    try {
        openWorkbook(path);
        FAIL() << "no error";
    } catch (const WorkbookError &e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_TRUE(e.cause().startsWith(QString::fromUtf8(c.cause))) << e.cause().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Workbook, WorkbookOpenErrors,
    testing::Values(
        OpenCase{"EncryptedPackage", [](const auto &) { return oleFile(u"EncryptedPackage"); },
                 "the workbook is password-protected"},
        OpenCase{"BrokenOle2Container", [](const auto &) { return oleFile(u"Workbook"); },
                 "the workbook is damaged: its OLE2 container cannot be read"},
        OpenCase{"BinaryFile", [](const auto &) { return std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10); },
                 "not a workbook (unknown file format)"},
        OpenCase{"ZipWithoutWorkbook",
                 [](const test::TempDir &dir) {
                     // A valid zip that holds only a text file, with nothing that makes it a
                     // workbook.
                     test::writeZip(dir.path("z.zip"), {{"readme.txt", "hello"}});
                     return fileBytes(dir.path("z.zip"));
                 },
                 "not a workbook (unknown file format)"},
        OpenCase{"OpenDocument",
                 [](const test::TempDir &dir) {
                     // The mimetype entry declares a spreadsheet, but the content has no table.
                     // The cause therefore moves from the format to the missing sheet.
                     test::writeZip(dir.path("z.ods"), {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                                        {"content.xml", "<x/>"}});
                     return fileBytes(dir.path("z.ods"));
                 },
                 "the workbook has no worksheet"},
        OpenCase{"TruncatedOpenDocument",
                 [](const test::TempDir &dir) {
                     const std::string bytes = validOds(dir);
                     // Half an .ods file loses the zip's central directory at the end of the file.
                     // The expected cause calls the archive incomplete.
                     return bytes.substr(0, bytes.size() / 2);
                 },
                 "the workbook is damaged: the zip archive is incomplete"},
        OpenCase{"PlainTextNamedLikeAWorkbook", [](const auto &) { return std::string("Nr;Text\n42;x\n"); },
                 "the file holds plain text, not an .xlsx workbook"},
        OpenCase{"HtmlNamedLikeAWorkbook",
                 [](const auto &) { return std::string("\xEF\xBB\xBF <html><table><tr><td>1</td></tr></table></html>"); },
                 "the file holds HTML or XML text, not an .xlsx workbook"},
        OpenCase{"EmptyFile", [](const auto &) { return std::string(); }, "the file is empty (0 bytes)"},
        OpenCase{"NoSheets",
                 [](const test::TempDir &dir) {
                     // A normal package whose workbook.xml is replaced by one that lists no
                     // sheets.
                     test::ZipParts parts = test::xlsxPackage({});
                     parts["xl/workbook.xml"] = "<workbook><sheets/></workbook>";
                     test::writeZip(dir.path("n.xlsx"), parts);
                     return fileBytes(dir.path("n.xlsx"));
                 },
                 "the workbook has no worksheet"},
        OpenCase{"Truncated",
                 [](const test::TempDir &dir) {
                     const std::string bytes = validXlsx(dir);
                     // Half of a valid .xlsx. Only the "damaged" prefix is pinned, so any specific
                     // cause after it is accepted.
                     return bytes.substr(0, bytes.size() / 2);
                 },
                 "the workbook is damaged: "},
        OpenCase{"CorruptData",
                 [](const test::TempDir &dir) {
                     // Flip bytes in the middle of the compressed sheet.
                     std::string bytes = validXlsx(dir);
                     // Starts 200 bytes after the first place where the sheet's entry name appears
                     // in the file.
                     const std::size_t at = bytes.find("xl/worksheets/sheet1.xml") + 200;
                     // XOR with a nonzero constant changes each of the 64 bytes, and the bound
                     // stops the loop at the end of the file.
                     for (std::size_t i = at; i < at + 64 && i < bytes.size(); ++i)
                         bytes[i] = char(bytes[i] ^ 0x5A);
                     return bytes;
                 },
                 "the workbook is damaged: "}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WorkbookOpen, ReportsMissingFilesAndDirectories)
{
    test::TempDir dir;
    try {
        // A path that does not exist is reported as "file not found".
        openWorkbook(dir.path("missing.xlsx"));
        FAIL();
    } catch (const WorkbookError &e) {
        EXPECT_EQ(e.cause(), QStringLiteral("file not found"));
    }
    try {
        // An empty name gives the temp dir itself, which must be reported as a directory.
        openWorkbook(dir.path(""));
        FAIL();
    } catch (const WorkbookError &e) {
        EXPECT_EQ(e.cause(), QStringLiteral("is a directory"));
    }
}

TEST(WorkbookOpen, DetectsTheFormatFromTheContentNotTheName)
{
    test::TempDir dir;
    // A valid .xlsx package named .csv must still be read as a workbook: A1 gives the number 42.
    test::writeZip(dir.path("book.csv"), test::xlsxPackage({R"(<row r="1"><c r="A1"><v>42</v></c></row>)"}));
    EXPECT_EQ(openWorkbook(dir.path("book.csv"))->cell(1, 1).number, 42);

    // An OpenDocument file named .xlsx, read by content: A1 gives the number 7.
    test::writeOds(dir.path("book.xlsx"),
                   {R"(<table:table table:name="T"><table:table-row><table:table-cell office:value-type="float" office:value="7"/></table:table-row></table:table>)"});
    EXPECT_EQ(openWorkbook(dir.path("book.xlsx"))->cell(1, 1).number, 7);

    // Text is read as a list under any name but a workbook's.
    for (const char *name : {"list.csv", "list.txt", "list.TXT", "list", "list.dat"}) {
        // The same text is written under names with no suffix, an upper-case suffix and unknown
        // suffixes.
        test::writeFile(dir.path(name), "Nr;Text\n42;x\n");
        const auto csv = openWorkbook(dir.path(name));
        // "42" must stay text: the content is read as a list, not parsed into a number.
        EXPECT_EQ(csv->cell(2, 1).type, CellType::Text) << name;
        EXPECT_EQ(csv->cell(2, 1).text, QStringLiteral("42")) << name;
    }
    // Upper-case suffixes are included, so the suffix comparison must ignore case.
    for (const char *name : {"list.xlsx", "list.XLSM", "list.xls", "list.ods"}) {
        test::writeFile(dir.path(name), "Nr;Text\n42;x\n");
        try {
            openWorkbook(dir.path(name));
            ADD_FAILURE() << name << ": no error";
        } catch (const WorkbookError &e) {
            EXPECT_EQ(e.file(), dir.path(name));
            // Takes the part after the last dot and lowers it: "list.XLSM" gives "xlsm", so the
            // expected cause reads "not an .xlsm workbook".
            const QString suffix = QString::fromUtf8(name).section(u'.', -1).toLower();
            EXPECT_TRUE(e.cause().startsWith(QStringLiteral("the file holds plain text, not an .") + suffix + " workbook"))
                << e.cause().toStdString();
        }
    }
}

TEST(WorkbookOpen, RefusesAPartThatInflatesPastItsBound)
{
    // 64 MiB of zeros deflate to some 64 KiB; read with a bound of 16 MiB.
    test::TempDir dir;
    // 64 << 20 = 67108864 zero bytes, four times the 16 << 20 = 16777216-byte bound passed below.
    const std::string zeros(64 << 20, '\0');
    test::writeZip(dir.path("bomb.zip"), {{"content.xml", zeros}});
    ZipArchive archive(dir.path("bomb.zip"));
    // Both ways of reading the entry, with and without read-ahead, must stop at the same bound.
    for (bool readAhead : {false, true}) {
        try {
            // Entry index 0 is content.xml, the only entry in the archive.
            EntryStream stream(archive, 0, readAhead, 16 << 20);
            // Reads chunk by chunk until an empty one. With the bound in place this loop must end
            // in the WorkbookError.
            while (!stream.next().empty()) {
            }
            ADD_FAILURE() << "no error";
        } catch (const WorkbookError &e) {
            EXPECT_EQ(e.cause(), QStringLiteral("content.xml inflates to more than 16 MiB, far more than any real sheet "
                                                "needs; refused as a zip bomb"));
        }
    }
}

} // namespace

namespace {

TEST(WorkbookOpen, TheOpenDialogAndTheHelpListEveryReadableFormat)
{
    const QString filter = openDialogFilter();
    // The filter must begin with these two groups. Later groups are not pinned.
    EXPECT_TRUE(filter.startsWith(QStringLiteral("Excel Dateien (*.XL*);;Alle Tabellen (*.ods *.xlsx *.xlsm")))
        << filter.toStdString();
    EXPECT_TRUE(filter.contains(QStringLiteral(";;OpenDocument Tabellen (*.ods);;"))) << filter.toStdString();
    // The help text must list ods with its .ods suffix, as this exact string.
    EXPECT_TRUE(workbookFormatsHelp().contains(QStringLiteral("  ods   .ods"))) << workbookFormatsHelp().toStdString();
}

} // namespace
