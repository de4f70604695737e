// openWorkbook(): format detection from the content and the causes it reports.
#include "base/errors.h"
#include "workbook/detect/workbookformats.h"
#include "workbook/sheet.h"
#include "support/workbookfixtures.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace dn;

namespace {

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
    std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    bytes.resize(1024, '\0');
    for (char16_t c : streamName) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    bytes.resize(4096, '\0');
    return bytes;
}

std::string validXlsx(const test::TempDir &dir)
{
    std::string rows;
    for (int r = 1; r <= 3000; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"inlineStr\"><is><t>text " + std::to_string(r * 7919 % 10007)
            + "</t></is></c><c><v>" + std::to_string(r * 31) + "</v></c></row>";
    test::writeZip(dir.path("valid.xlsx"), test::xlsxPackage({rows}));
    return fileBytes(dir.path("valid.xlsx"));
}

struct OpenCase {
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const OpenCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    std::function<std::string(const test::TempDir &)> bytes; // file content
    const char *cause; // expected start of the cause
};

class WorkbookOpenErrors : public testing::TestWithParam<OpenCase> {};

TEST_P(WorkbookOpenErrors, NamesTheCause)
{
    const OpenCase &c = GetParam();
    test::TempDir dir;
    const QString path = dir.path("input.xlsx");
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
        OpenCase{"LegacyXls", [](const auto &) { return oleFile(u"Workbook"); },
                 ".xls workbooks are not supported yet"},
        OpenCase{"BinaryFile", [](const auto &) { return std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10); },
                 "not a workbook (unknown file format)"},
        OpenCase{"ZipWithoutWorkbook",
                 [](const test::TempDir &dir) {
                     test::writeZip(dir.path("z.zip"), {{"readme.txt", "hello"}});
                     return fileBytes(dir.path("z.zip"));
                 },
                 "not a workbook (unknown file format)"},
        OpenCase{"OpenDocument",
                 [](const test::TempDir &dir) {
                     test::writeZip(dir.path("z.ods"), {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                                        {"content.xml", "<x/>"}});
                     return fileBytes(dir.path("z.ods"));
                 },
                 ".ods workbooks are not supported yet"},
        OpenCase{"NoSheets",
                 [](const test::TempDir &dir) {
                     test::ZipParts parts = test::xlsxPackage({});
                     parts["xl/workbook.xml"] = "<workbook><sheets/></workbook>";
                     test::writeZip(dir.path("n.xlsx"), parts);
                     return fileBytes(dir.path("n.xlsx"));
                 },
                 "the workbook has no worksheet"},
        OpenCase{"Truncated",
                 [](const test::TempDir &dir) {
                     const std::string bytes = validXlsx(dir);
                     return bytes.substr(0, bytes.size() / 2);
                 },
                 "the workbook is damaged: "},
        OpenCase{"CorruptData",
                 [](const test::TempDir &dir) {
                     // Flip bytes in the middle of the compressed sheet.
                     std::string bytes = validXlsx(dir);
                     const std::size_t at = bytes.find("xl/worksheets/sheet1.xml") + 200;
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
        openWorkbook(dir.path("missing.xlsx"));
        FAIL();
    } catch (const WorkbookError &e) {
        EXPECT_EQ(e.cause(), QStringLiteral("file not found"));
    }
    try {
        openWorkbook(dir.path(""));
        FAIL();
    } catch (const WorkbookError &e) {
        EXPECT_EQ(e.cause(), QStringLiteral("is a directory"));
    }
}

TEST(WorkbookOpen, DetectsTheFormatFromTheContentNotTheName)
{
    test::TempDir dir;
    test::writeZip(dir.path("book.csv"), test::xlsxPackage({R"(<row r="1"><c r="A1"><v>42</v></c></row>)"}));
    EXPECT_EQ(openWorkbook(dir.path("book.csv"))->cell(1, 1).number, 42);

    test::writeFile(dir.path("list.xlsx"), "Nr;Text\n42;x\n");
    const auto csv = openWorkbook(dir.path("list.xlsx"));
    EXPECT_EQ(csv->cell(2, 1).type, CellType::Text);
    EXPECT_EQ(csv->cell(2, 1).text, QStringLiteral("42"));
}

} // namespace
