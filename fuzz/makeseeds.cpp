// Writes the seed corpora of the harnesses into DIR/NAME/ (usually
// fuzz/corpus): small inputs of the kinds the tests use, each reaching
// another path of its reader. Run it again after changing a seed:
//   build-fuzz/fuzz/fuzz-seeds fuzz/corpus
#include "fuzzsupport.h"

#include "support/workbookfixtures.h"
#ifdef DN_SEEDS_XLS
#include "support/xlswriter.h"
#endif

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace dn;

namespace {

// The corpus root from argv[1]; main sets it before any seed is written, since seed() builds every
// folder from it.
QString g_root;

// Writes one seed as DIR/harness/name, creating the harness folder on first use; writeBytes
// truncates, so running again replaces a seed of the same name.
void seed(const char *harness, const std::string &name, const std::string &bytes)
{
    const QString dir = g_root + u'/' + QString::fromLatin1(harness);
    QDir().mkpath(dir);
    fuzz::writeBytes(dir + u'/' + QString::fromStdString(name), bytes);
}

// Reads a whole file for seeding; an unreadable file ends the generator with exit status 1 instead
// of abort().
std::string readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    return file.readAll().toStdString();
}

// The entries of a zip file, in their order, leaving out those not needed
// (themes and document properties make seeds large and are never read).
fuzz::ZipEntries zipEntries(const QString &path)
{
    // Opened read-only; zip_discard at the end closes it without writing anything back.
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    fuzz::ZipEntries entries;
    // Entries are read in index order, so joinEntries later keeps the order the writing program
    // used.
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        const std::string name = zip_get_name(zip, zip_uint64_t(i), 0);
        if (name.starts_with("docProps/") || name.starts_with("xl/theme/") || name.starts_with("Thumbnails/")
            || name.starts_with("Configurations2/"))
            continue;
        // An entry that cannot be opened or read is still kept, with empty or partial content, so
        // its name stays in the list.
        zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        std::string content;
        char buffer[4096];
        // Reads 4096 bytes at a time until zip_fread returns 0 at the end or -1 on an error.
        for (zip_int64_t n; file && (n = zip_fread(file, buffer, sizeof buffer)) > 0;)
            content.append(buffer, std::size_t(n));
        if (file)
            zip_fclose(file);
        entries.emplace_back(name, content);
    }
    zip_discard(zip);
    return entries;
}

// Copies the test helper's parts into the vector form, in the order that iterating test::ZipParts
// gives.
fuzz::ZipEntries ordered(const test::ZipParts &parts)
{
    return fuzz::ZipEntries(parts.begin(), parts.end());
}

// The default SpreadsheetML namespace attribute with its leading space, appended straight after
// element names such as <worksheet and <sst.
const std::string kNs = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";

// Eight cell formats, so s="0" to s="7" in the formats seed pick an entry and s="99" points past
// the list; ids 164 to 167 get a formatCode in kNumFmts, while 0, 14, 7 and 4 do not.
const char *kFormats = R"(<xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/>)"
                       R"(<xf numFmtId="7"/><xf numFmtId="166"/><xf numFmtId="167"/><xf numFmtId="4"/>)";
// Custom codes with an escaped space, an entity-quoted euro sign, an [h] elapsed-hours bracket and
// a quoted suffix letter.
const char *kNumFmts = R"(<numFmt numFmtId="164" formatCode="dd/mm/yyyy\ hh:mm"/>)"
                       R"(<numFmt numFmtId="165" formatCode="#,##0.00\ &quot;€&quot;"/>)"
                       R"(<numFmt numFmtId="166" formatCode="[h]:mm"/>)"
                       R"(<numFmt numFmtId="167" formatCode="0.00&quot;d&quot;"/>)";

// A named worksheet seed; in the brace lists below, parts takes the sheetData, then the shared
// strings, then the two format lists and last the workbookPr attributes.
struct SheetSeed {
    const char *name;
    test::XlsxParts parts;
};

// Built once as a function-local static, so main can pick entries by index (1 is "shared", 4 is
// "formats") and every use sees the same parts.
const std::vector<SheetSeed> &sheetSeeds()
{
    // Each seed aims at one reader path: rich and phonetic runs in inline strings, _xHHHH_ escapes
    // and entities, cells without r, every t type and formulas with and without cached values,
    // styled numbers including style 99, the 1904 date system, far-right columns, a comment and
    // CDATA, cell XFD1048576, and a decimal comma next to an unknown t type.
    static const std::vector<SheetSeed> seeds = {
        {"inline", {R"(<row r="1"><c r="A1" t="inlineStr"><is><r><t>Heiz</t></r><r><rPr><b/></rPr><t xml:space="preserve">körper </t></r>)"
                    R"(<rPh sb="0" eb="1"><t>ヘ</t></rPh></is></c>)"
                    R"(<c r="B1" t="inlineStr"><is><t>a_x000D_b &amp; &#228;</t></is></c>)"
                    R"(<c r="C1" t="inlineStr"><is><t>_x005F_x0041_</t></is></c></row>)"}},
        {"shared", {R"(<row r="2"><c r="A2" t="s"><v>0</v></c><c r="B2" t="s"><v>1</v></c><c r="C2" t="s"><v>2</v></c>)"
                    R"(<c r="D2" t="s"><v>3</v></c></row><row r="3"><c r="A3" t="s"><v>4</v></c></row>)",
                    R"(<si><t>plain</t></si><si><r><t>a</t></r><r><rPr><b/></rPr><t>b</t></r><rPh><t>x</t></rPh></si>)"
                    R"(<si><t>l1_x000D_&#10;l2</t></si><si><t>_xD83D__xDE00_</t></si><si><t xml:space="preserve">  </t></si>)"}},
        {"no-references", {R"(<row r="3"><c><v>1</v></c><c r="C3"><v>2</v></c><c><v>3</v></c></row><row><c><v>4</v></c></row>)"}},
        {"types", {R"(<row r="1"><c r="A1" t="b"><v>1</v></c><c r="B1" t="b"><v>0</v></c><c r="C1" t="e"><v>#N/A</v></c>)"
                   R"(<c r="D1" t="str"><f>A1&amp;"x"</f><v>TRUEx</v></c><c r="E1"><f>1+1</f><v>2</v></c>)"
                   R"(<c r="F1"><f>1+1</f></c><c r="G1" t="d"><v>2024-03-15T12:00:00</v></c><c r="H1" t="b"><f>TRUE()</f><v>1</v></c></row>)"}},
        {"formats", {R"(<row r="1"><c r="A1" s="1"><v>45000</v></c><c r="B1" s="1"><v>30</v></c><c r="C1" s="1"><v>60</v></c>)"
                     R"(<c r="D1" s="1"><v>0.25</v></c><c r="E1" s="1"><v>-1</v></c><c r="F1" s="2"><v>61.5</v></c>)"
                     R"(<c r="G1" s="3"><v>9.5</v></c><c r="H1" s="4"><v>1</v></c><c r="I1" s="5"><v>1.5</v></c>)"
                     R"(<c r="J1" s="6"><v>2</v></c><c r="K1" s="7"><v>3</v></c><c r="L1" s="99"><v>4</v></c><c r="M1" s="0"><v>5</v></c></row>)",
                     "", kNumFmts, kFormats}},
        {"date1904", {R"(<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1" s="1"><v>100.5</v></c><c r="C1"><v>100</v></c></row>)", "",
                      kNumFmts, kFormats, R"(date1904="1")"}},
        {"wide", {R"(<row r="1"><c r="CV1" t="s"><v>0</v></c><c r="ATR1" t="s"><v>0</v></c></row>)"
                  R"(<row r="2"><c r="AX2"><v>1</v></c><c r="AY2"><v>2</v></c></row>)"
                  R"(<row r="5"><c r="BA5" t="s"><v>0</v></c></row><row r="6"><c r="BA6" t="s"><v>1</v></c></row>)"
                  R"(<row r="7"><c r="BB7" t="inlineStr"><is><t> </t></is></c></row>)",
                  R"(<si><t>x</t></si><si><t xml:space="preserve"> &#9; </t></si>)"}},
        {"comment-cdata", {R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><!-- note --><c r="A2" t="inlineStr"><is><t><![CDATA[a<b]]></t></is></c>)"
                           R"(<c r="B2"><v>2</v></c></row>)"}},
        {"last-row", {R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>)"}},
        {"bad-number", {R"(<row r="1"><c r="B1"><v>1,5</v></c><c r="C1" t="q"><v>1</v></c></row>)"}},
    };
    return seeds;
}

// Every seed gets the same XML declaration with CRLF, the same dimension A1:C3 whatever its data
// holds, and a trailing pageMargins, so each one also passes elements before and after sheetData.
std::string worksheet(const std::string &sheetData)
{
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\r\n<worksheet" + kNs
        + R"(><dimension ref="A1:C3"/><sheetData>)" + sheetData + R"(</sheetData><pageMargins left="0.7"/></worksheet>)";
}

// Quotes every field, separates with semicolons and ends each row with CRLF; quotes inside a field
// are not doubled, so field texts hold none. Example: {"a","b"} gives "a";"b" and CRLF, and a line
// feed in a field stays inside its quotes.
std::string csvOf(const std::vector<std::vector<std::string>> &rows)
{
    std::string csv;
    for (const auto &row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            csv += (i ? ";\"" : "\"") + row[i] + "\"";
        csv += "\r\n";
    }
    return csv;
}

// Nineteen column names for the run seeds' header row; the first data row below has a value for
// each, the later rows are shorter.
const std::vector<std::string> kHeader = {"Artikel-Nr.", "Bezeichnung1", "Bezeichnung2", "Warengruppe",
                                          "Warengruppenbezeichnung", "Listenpreis", "Kundenpreis", "Mengeneinheit",
                                          "Verpackungseinheit", "Langtext", "EAN", "Matchcode", "Rabattgruppe",
                                          "Rabatt", "Rabattgruppenbezeichnung", "Staffelmenge1", "Staffelpreis1",
                                          "Staffelmenge2", "Staffelpreis2"};

#ifdef DN_SEEDS_XLS
// Legacy workbooks: the kinds of records the reader knows, in both BIFF versions.
void xlsSeeds()
{
    using namespace dn::test;
    // format and xf wrap their payloads with biffRecord; xf puts 16 zero bytes after its two
    // 16-bit values.
    const auto format = [](unsigned id, const std::u16string &code) { return biffRecord(0x041E, le16(id) + biff8String(code)); };
    const auto xf = [](unsigned numberFormat) { return biffRecord(0x00E0, le16(0) + le16(numberFormat) + std::string(16, '\0')); };
    // Two custom formats, 164 and 165, and four xf entries referring to formats 0, 14, 164 and 165
    // in that order.
    const std::string formats = format(164, u"DD.MM.YYYY hh:mm") + format(165, u"#,##0.00\\ \"€\"") + xf(0) + xf(14) + xf(164) + xf(165);
    // Forty pieces, five "äb" then five "λ" with a surrogate-pair emoji, repeated: 20 × 2 + 20 × 3
    // = 100 UTF-16 units mixing Latin-1, wider characters and surrogates.
    std::u16string longMixed;
    for (int i = 0; i < 40; ++i)
        longMixed += (i % 10 < 5) ? u"äb" : u"λ\U0001F600";
    // The first value of each book is its BIFF version, 8, or 5 for "biff5", whose strings are
    // single bytes after a code-page record; "active-tab" holds three sheets and a trailing 1.
    const std::vector<std::pair<const char *, XlsBook>> books = {
        {"numbers", {8, "", {{numberCell(1, 1, 1.5) + rkCell(2, 1, rkInteger(-7)) + rkCell(2, 2, rkInteger(1234, true))
                               + rkCell(2, 3, rkDouble(0.5)) + mulRkCells(3, 2, {rkInteger(1), rkDouble(-3.5)})}}}},
        {"shared-strings", {8, sstRecords({u"Artikel", u"Grüße", longMixed, u"", u"Ende"}, 64),
                            {{labelSstCell(1, 1, 0) + labelSstCell(1, 2, 1) + labelSstCell(2, 1, 2) + labelSstCell(3, 1, 3)
                              + labelSstCell(4, 1, 4)}}}},
        {"labels", {8, "", {{biffRecord(0x0204, le16(0) + le16(0) + le16(0) + biff8String(u"Heizkörper"))
                             + biffRecord(0x00D6, le16(1) + le16(0) + le16(0) + biff8String(u"fett") + le16(1) + le32(0))
                             + biffRecord(0x0204, le16(2) + le16(0) + le16(0) + le16(6) + char(0) + "abc")
                             + biffRecord(0x003C, std::string(1, char(1)) + le16(u'δ') + le16(u'e') + le16(u'f'))}}}},
        {"formulas", {8, formats, {{boolErrCell(1, 1, 1, false) + boolErrCell(1, 2, 0x2A, true) + formulaCell(2, 1, numberResult(42.5))
                                    + formulaCell(2, 2, numberResult(45000), 1) + formulaCell(2, 3, textResult())
                                    + biffRecord(0x0207, biff8String(u"Summe €")) + formulaCell(2, 4, booleanResult(true))
                                    + formulaCell(2, 5, errorResult(0x0F)) + formulaCell(2, 6, emptyTextResult())}}}},
        {"formats-1904", {8, biffRecord(0x0022, le16(1)) + formats,
                          {{numberCell(1, 1, 0, 1) + numberCell(1, 2, 61.5, 2) + numberCell(1, 3, 9.5, 3) + numberCell(65536, 256, 5)}}}},
        {"active-tab", {8, "", {{numberCell(1, 1, 1)}, {numberCell(1, 1, 2)}, {numberCell(1, 1, 3), 2}}, 1}},
        {"biff5", {5, biffRecord(0x0042, le16(1252)) + biffRecord(0x041E, le16(164) + char(9) + "0.00 \x80\" \""),
                   {{biffRecord(0x0204, le16(0) + le16(0) + le16(0) + le16(5) + "Gr\xFC\xDF" "e") + rkCell(2, 1, rkInteger(12))
                     + formulaCell(3, 1, textResult()) + biffRecord(0x0207, le16(2) + "\xC4\xD6")}}}},
    };
    // Every book is written to the same scratch file and read back before the next one overwrites
    // it.
    const QString path = fuzz::scratchPath(QStringLiteral("seed.xls"));
    for (const auto &[name, book] : books) {
        writeXls(path, book);
        seed("xls", name, readFile(path));
    }
}
#endif

#ifdef DN_SEEDS_ODS
// OpenDocument spreadsheets: cell types, texts with their markup, repeated
// and spanned cells, row groups, the active table.
void odsSeeds()
{
    // Wraps rows in a table:table named by its first argument; "groups-active" passes "Zweite" as
    // its last part to name its second table.
    const auto table = [](const std::string &name, const std::string &rows) {
        return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
    };
    // Opening tag of a string cell; each use in "texts" closes it after its own paragraphs.
    const std::string cell = "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\">";
    // In "repeated", the first row repeated twice fills rows 1 and 2, the spanned row is row 3 and
    // the last row repeated 1048570 times runs from row 4 to 1048573, all under a column spec
    // repeated 16384 times.
    const std::vector<std::pair<const char *, test::OdsParts>> books = {
        {"types", {table("T", R"(<table:table-row>)"
                              R"(<table:table-cell office:value-type="float" office:value="1.5"><text:p>1,50</text:p></table:table-cell>)"
                              R"(<table:table-cell office:value-type="percentage" office:value="0.25"><text:p>25 %</text:p></table:table-cell>)"
                              R"(<table:table-cell office:value-type="currency" office:currency="EUR" office:value="9.38"><text:p>9,38 €</text:p></table:table-cell>)"
                              R"(<table:table-cell office:value-type="date" office:date-value="2024-03-15T12:00:00"/>)"
                              R"(<table:table-cell office:value-type="time" office:time-value="PT36H30M"/>)"
                              R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>WAHR</text:p></table:table-cell>)"
                              R"(<table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0" calcext:value-type="error"><text:p>#DIV/0!</text:p></table:table-cell>)"
                              R"(<table:table-cell table:formula="of:=&quot;a&quot;" office:value-type="string" office:string-value="ab"><text:p>ab</text:p></table:table-cell>)"
                              R"(</table:table-row>)")}},
        {"texts", {table("T", "<table:table-row>" + cell + "<text:p>Heizkörper</text:p><text:p>Typ 22</text:p></table:table-cell>"
                                  + cell + R"(<text:p><text:s text:c="2"/>a<text:s/>b<text:tab/>c<text:line-break/>d</text:p></table:table-cell>)"
                                  + cell + R"(<office:annotation><text:p>a note</text:p></office:annotation><text:p>R<text:span text:style-name="T1">ot</text:span> &amp; <text:a xlink:href="x">link</text:a></text:p></table:table-cell>)"
                                  + cell + "<text:p/><text:p>second</text:p></table:table-cell></table:table-row>")}},
        {"repeated", {table("T", R"(<table:table-column table:number-columns-repeated="16384"/>)"
                                 R"(<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="2" office:value-type="float" office:value="7"/>)"
                                 R"(<table:table-cell table:number-columns-repeated="16382"/></table:table-row>)"
                                 R"(<table:table-row><table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="2" office:value-type="float" office:value="1"/>)"
                                 R"(<table:covered-table-cell office:value-type="float" office:value="2"/></table:table-row>)"
                                 R"(<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)")}},
        {"groups-active", {table("Erste", "<table:table-row>" + cell + "<text:p>first</text:p></table:table-cell></table:table-row>")
                               + table("Zweite", R"(<table:table-header-rows><table:table-row><table:table-cell office:value-type="float" office:value="1"/></table:table-row></table:table-header-rows>)"
                                                 R"(<table:table-row-group><table:table-row table:visibility="collapse"><table:table-cell office:value-type="float" office:value="2"/></table:table-row></table:table-row-group>)"),
                           "Zweite"}},
    };
    // Each book is written and read back as zip entries, minus the parts zipEntries leaves out.
    const QString path = fuzz::scratchPath(QStringLiteral("seed.ods"));
    for (const auto &[name, book] : books) {
        test::writeOds(path, book);
        seed("ods", name, fuzz::joinEntries(zipEntries(path)));
    }
}
#endif

} // namespace

// Takes the corpus root as its only argument; any other count prints the usage and returns 2.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds DIR\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    // The source tree's root from the DN_SOURCE_DIR macro; the example workbook, its mapping and
    // the golden files are read from it, so it must exist where the generator runs.
    const QString source = QStringLiteral(DN_SOURCE_DIR);
    // Read once and reused: a whole workbook for xlsx, a package with one sheet replaced, a zip
    // file and a conversion run.
    const fuzz::ZipEntries example = zipEntries(source + QStringLiteral("/examples/Artikelliste.xlsx"));
    const std::string exampleMapping = readFile(source + QStringLiteral("/examples/Artikelliste.txt"));

    // Worksheet parts, shared strings, packages and whole workbooks.
    for (const SheetSeed &s : sheetSeeds()) {
        // Each sheet seed gives up to three seeds: the bare worksheet part, the whole stored
        // package, and its shared-strings part when it has one.
        seed("xlsx_sheet", s.name, worksheet(s.parts.sheetData));
        const test::ZipParts package = test::xlsxPackage(s.parts);
        seed("xlsx", s.name, fuzz::joinEntries(ordered(package)));
        if (!s.parts.sharedStrings.empty())
            seed("xlsx_shared_strings", s.name, package.at("xl/sharedStrings.xml"));
    }
    // A namespace prefix, a single-quoted r, a hexadecimal character reference and an empty row
    // with spans, none of which appear in sheetSeeds.
    seed("xlsx_sheet", "prefixed",
         R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
         R"(<x:row r="1"><x:c r='A1' t="s"><x:v>0</x:v></x:c><x:c r="B1" t="str"><x:v>&#x20AC;</x:v></x:c></x:row>)"
         R"(<x:row spans="1:5"/></x:sheetData></x:worksheet>)");
    // count and uniqueCount attributes, an empty <si/> and a run holding the _x005F_ escape.
    seed("xlsx_shared_strings", "unique-count",
         "<sst" + kNs + R"( count="3" uniqueCount="3"><si><t>a</t></si><si/><si><r><t>_x005F_x0041_</t></r></si></sst>)");

    // Packages: the minimal one, with every part, in unusual places.
    test::XlsxParts full = sheetSeeds()[4].parts;
    full.sharedStrings = "<si><t>x</t></si>";
    full.workbookPr = R"(date1904="true")";
    // Only a sheetData with an empty row 1.
    seed("xlsx_package", "minimal", fuzz::joinEntries(ordered(test::xlsxPackage({R"(<row r="1"/>)"}))));
    seed("xlsx_package", "full", fuzz::joinEntries(ordered(test::xlsxPackage(full))));
    {
        // Parts outside xl/: an absolute officeDocument target, prefixed elements, activeTab="1"
        // over two sheets, a relative target through .. with %20 for the space in "two b.xml", and
        // shared strings at the package root.
        const std::string ns = R"(xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
        const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
        fuzz::ZipEntries moved;
        moved.emplace_back("_rels/.rels", R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                                          R"(<Relationship Id="a" Type=")" + rel + R"(officeDocument" Target="/book/wb.xml"/></Relationships>)");
        moved.emplace_back("book/wb.xml", "<x:workbook " + ns
            + R"( xmlns:rr="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
              R"(<x:bookViews><x:workbookView activeTab="1"/></x:bookViews><x:sheets>)"
              R"(<x:sheet name="one" sheetId="1" rr:id="s1"/><x:sheet name="two" sheetId="2" rr:id="s2"/></x:sheets></x:workbook>)");
        moved.emplace_back("book/_rels/wb.xml.rels",
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="s1" Type=")" + rel + R"(worksheet" Target="/book/sheets/one.xml"/><Relationship Id="s2" Type=")" + rel
            + R"(worksheet" Target="sheets/../other/two%20b.xml"/><Relationship Id="t" Type=")" + rel
            + R"(sharedStrings" Target="/strings.xml"/></Relationships>)");
        moved.emplace_back("book/sheets/one.xml", "<x:worksheet " + ns + R"(><x:sheetData><x:row r="1"><x:c r="A1"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>)");
        moved.emplace_back("book/other/two b.xml", "<x:worksheet " + ns + R"(><x:sheetData><x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>)");
        moved.emplace_back("strings.xml", "<x:sst " + ns + "><x:si><x:t>zwei</x:t></x:si></x:sst>");
        // The same entries go to both the package harness and the whole-workbook harness.
        seed("xlsx_package", "moved", fuzz::joinEntries(moved));
        seed("xlsx", "moved", fuzz::joinEntries(moved));
    }
    {
        // The example package with xl/worksheets/sheet1.xml replaced by a one-cell worksheet,
        // keeping its content types, styles and relationships.
        fuzz::ZipEntries package = example;
        for (auto &[name, content] : package)
            if (name == "xl/worksheets/sheet1.xml")
                content = worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
        seed("xlsx_package", "written", fuzz::joinEntries(package));
    }
    seed("xlsx", "written", fuzz::joinEntries(example));

    // Whole files for detection and the zip layer: deflated packages, the
    // written example, text and the start of a compound file.
    {
        // One scratch file is reused; each writeZip result is read back before the next write
        // replaces it.
        const QString path = fuzz::scratchPath(QStringLiteral("seed.zip"));
        test::writeZip(path, test::xlsxPackage(sheetSeeds()[1].parts));
        seed("zip", "shared.xlsx", readFile(path));
        test::writeZip(path, test::xlsxPackage(sheetSeeds()[4].parts));
        seed("zip", "formats.xlsx", readFile(path));
        seed("zip", "written.xlsx", readFile(source + QStringLiteral("/examples/Artikelliste.xlsx")));
        // A text file, so detection sees bytes that are not a zip.
        seed("zip", "text.csv", "Nr;Preis\r\n1;9,5\r\n");
        // Eight signature bytes then zeros, 512 bytes in all.
        seed("zip", "compound", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
        // Four signature bytes then 18 zeros, 22 bytes in all.
        seed("zip", "empty-zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    }

    // CSV files.
    const std::vector<std::pair<const char *, std::string>> csvs = {
        {"semicolon-bom", "\xEF\xBB\xBFNr;Preis\r\n1;9,5\r\n"},
        {"comma-quoted", "a,\"b;c;d\",e\n1,2,3\n"},
        {"tab", "a\tb\tc;d\n"},
        {"quotes-breaks", "\"x\"\"y\";\"line1\nline2\";\"\"\n"},
        {"cr-empty-lines", "a;b\r\r\n; \rc\r"},
        {"no-final-line-end", "a;;c"},
        {"windows-1252", "Gr\xF6\xDF" "e;\x80\x81\x9F\n"},
        {"as-written", " 007 ;1.5e3;  \n"},
    };
    // The CSV seeds cover a UTF-8 BOM, commas with a quoted semicolon, tabs, doubled quotes and a
    // line break inside quotes, bare CR line ends, no final line end, single-byte text outside
    // ASCII, and values with spaces and an exponent.
    for (const auto &[name, bytes] : csvs)
        seed("csv", name, bytes);

    // Mapping files.
    seed("mapping", "example", exampleMapping);
    // Chained renames, where Bezeichnung1 maps to Bezeichnung2 while Bezeichnung2 itself is
    // renamed, and a lower-case key with spaces around the '='.
    seed("mapping", "renames", "[Mapping]\nBezeichnung1=Bezeichnung2\nBezeichnung2=Text2\nartikel-nr. = ArtNr \n");
    // A lower-case section name, a value with a semicolon, a value of spaces only, and a
    // 0x-prefixed number.
    seed("mapping", "static", "[static]\nHauptwarengruppe=A;B\nMengeneinheit=  \nFaktorLP100=0x7FFFFFFF\n");
    // Single-byte text outside ASCII under [Mapping] and a $-prefixed number under [Static].
    seed("mapping", "windows-1252", "[Mapping]\nWarengruppe=Gr\xF6\xDF" "e\n[Static]\nFaktorLP100=$FF\n");
    // A BOM and CRLF line ends, UTF-8 text, and a negative factor.
    seed("mapping", "bom-crlf", "\xEF\xBB\xBF[Mapping]\r\nEAN=Gr\xC3\xB6\xC3\x9F" "e\r\n[Static]\r\nWaehrung=DM\r\nFaktorLP100=-5\r\n");

    // Conversion runs: mapping file, NUL, sheet.
    const std::string rows = csvOf({kHeader,
                                    {"4711", "Schraube", "", "W1", "Schrauben", "10", "7,5", "", "10 Stk", "", "4006381333931",
                                     "MC", "R1", "5", "Rabatt R1", "10", "9", "10000", "8"},
                                    {"4712", "Kupferrohr halbhart fuer Heizung und Sanitaer", "B2 ", "", "Rohre", "1.234,56",
                                     "", "KG", "", "Ein langer Text\nmit zwei Zeilen", "", "", "R2", "12,5"},
                                    {"", "ohne Nummer"},
                                    {"4713", "Nur Gruppe", "", "G9", ""}});
    // Mapping and sheet are joined by one NUL; the CSV holds no NUL of its own, so fuzz_run writes
    // it as list.csv.
    seed("run", "csv", std::string("[Static]\nWarengruppenBezeichnung=Sonstiges\nMengeneinheit=Stange\n") + '\0' + rows);
    // Nothing before the NUL, so fuzz_run sets no map file.
    seed("run", "csv-no-mapping", std::string(1, '\0') + rows);
    // A two-column header without the expected column names.
    seed("run", "refused", std::string(1, '\0') + csvOf({{"Nummer", "Text"}, {"1", "a"}}));
    // joinEntries puts NUL bytes between the example's entries, so fuzz_run reads this sheet as
    // xlsx entries rather than CSV.
    seed("run", "written", exampleMapping + '\0' + fuzz::joinEntries(example));

    // File sets for the checker: the golden set, and one with damage.
    {
        // The three golden files, in the order the names are listed.
        fuzz::ZipEntries set;
        for (const char *name : {"DATANORM.001", "DATANORM.WRG", "DATPREIS.001"})
            set.emplace_back(name, readFile(source + QStringLiteral("/tests/golden/sample-1/expected/") + QLatin1String(name)));
        seed("check", "golden", fuzz::joinEntries(set));
        // Damage: the first file keeps only its first half (1000 bytes keep 500), then gets short
        // records and a trailing \x1A byte; the second gets a record ending in a bare line feed.
        set[0].second.resize(set[0].second.size() / 2);
        set[0].second += "A;N;1;00;x\r\nB;N;1;;;;;;;;;;0;;;;\r\n\x1A";
        set[1].second += "S;;;\n";
        seed("check", "damaged", fuzz::joinEntries(set));
    }

#ifdef DN_SEEDS_XLS
    // Compiled in only when the build defines DN_SEEDS_XLS.
    xlsSeeds();
#endif
#ifdef DN_SEEDS_ODS
    // Compiled in only when the build defines DN_SEEDS_ODS.
    odsSeeds();
#endif
    // Workbooks saved by another spreadsheet program, where the tests have them.
    const QString saved = source + QStringLiteral("/tests/fixtures/libreoffice/artikel.");
    // Each optional fixture is seeded only when its file exists.
    if (QFile::exists(saved + QStringLiteral("ods")))
        seed("ods", "saved", fuzz::joinEntries(zipEntries(saved + QStringLiteral("ods"))));
    if (QFile::exists(saved + QStringLiteral("xls")))
        seed("xls", "saved", readFile(saved + QStringLiteral("xls")));
    return 0;
}
