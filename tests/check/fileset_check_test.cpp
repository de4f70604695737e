// The file-set checker: written lines and the findings they must give, small
// broken sets, and the golden sets of the test suite.
#include "text/codepage850.h"
#include "check/filesetcheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace dn {
namespace {

// Builds a V record of 8 + 40 + 40 + 35 + 5 = 128 bytes: "V " with the date 121226, a 40-byte
// supplier text, 40 blanks, info3 padded to 35, then the tail. leftJustified only pads, so an
// info3 longer than 35 or a shorter tail changes the length; the HeaderRecords cases rely on this,
// e.g. tail "04" gives 125.
QByteArray header(const QByteArray &info3 = QByteArray(), const QByteArray &tail = "04EUR")
{
    QByteArray v = "V 121226" + QByteArray("Lieferant").leftJustified(40, ' ') + QByteArray(40, ' ') +
                   info3.leftJustified(35, ' ');
    return v + tail;
}

// A P record that has one article, quantity 1 and the given price, followed by a fixed 2496 and 22
// empty-field semicolons; the price is passed as text, so a negative price such as "-120" can be
// written.
QByteArray priceLine(const QByteArray &article, const QByteArray &price)
{
    return "P;A;" + article + ";1;" + price + ";1;2496;" + QByteArray(22, ';');
}

using Set = std::map<QString, QByteArrayList>;

// A set without findings: every record type, every reference settled.
Set validSet()
{
    return {
        {"DATANORM.WRG", {header("Warengruppen"), "S;;SAN;Lieferant;;;", "S;;SAN;;R10;Rohre;"}},
        {"DATANORM.001",
         {header(), "T;N;4;;1;;Kupferrohr halbhart;2;;in Stangen;", "A;N;K-1;30;Kupferrohr;Stange 5 m;1;0;M;938;;SAN;4;",
          "B;N;K-1;KUPFER15;;;;;;4006381333931;;R10;0;5;;;", "Z;N;K-1;1;1;1;;1;1190;10;;"}},
        {"DATPREIS.001", {header(), priceLine("K-1", "1250")}},
    };
}

// Copies the fields of each Finding inside the callback so they can be compared once checkFileSet
// has returned.
struct Seen {
    FindingKind kind;
    QString file;
    qint64 line;
    QString text;
};

// Each test writes a set into its own temporary directory, runs the checker once or more and
// compares the findings in the order the callback received them; report keeps the totals of the
// most recent run only.
class CheckTest : public ::testing::Test {
protected:
    // Each line is written with lineEnd appended, CR LF by default. Files already in the directory
    // are never removed, so a second write replaces files of the same name and leaves all others,
    // such as a DATANORM.002, in place.
    void write(const Set &set, const QByteArray &lineEnd = "\r\n")
    {
        for (const auto &[name, lines] : set) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            for (const QByteArray &line : lines)
                f.write(line + lineEnd);
        }
    }
    // Writes the bytes exactly as given and appends no line end, for a last line without CR LF or
    // a file of 0 bytes.
    void writeRaw(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // An empty where checks the fixture directory; any other path, e.g. a missing one or the
    // golden set, is checked in its place. The findings are returned in callback order and report
    // is overwritten.
    std::vector<Seen> check(CodePage cp = CodePage::Dos, const QString &where = QString())
    {
        std::vector<Seen> seen;
        report = checkFileSet(where.isEmpty() ? dir.path() : where, CheckOptions{cp},
                              [&](const Finding &f) { seen.push_back({f.kind, f.file, f.line, f.text}); });
        return seen;
    }
    // Renders the findings as "file:line [kind] text", one per line, so a failed expectation
    // prints everything the checker said.
    static QString describe(const std::vector<Seen> &seen)
    {
        QStringList out;
        for (const Seen &s : seen)
            out << QStringLiteral("%1:%2 [%3] %4").arg(s.file).arg(s.line).arg(kindName(s.kind), s.text);
        return out.join(u'\n');
    }

    QTemporaryDir dir;
    CheckReport report;
};

// Three files of a combined 10 lines with no finding must also yield the summary with plural
// counts of zero.
TEST_F(CheckTest, ValidSetHasNoFindings)
{
    write(validSet());
    const auto seen = check();
    EXPECT_TRUE(seen.empty()) << describe(seen).toStdString();
    EXPECT_EQ(report.files, 3);
    EXPECT_EQ(report.lines, 10);
    EXPECT_FALSE(report.hasErrors());
    EXPECT_EQ(report.summaryLine(), QStringLiteral("0 errors, 0 warnings"));
}

// One written line, appended to DATANORM.001 of the valid set (line 6), and
// the kinds of findings it must give there, in order.
struct LineCase {
    // Used as the gtest name of the case through the name generator, so each must be unique and
    // made only of letters, digits and underscores.
    const char *name;
    QByteArray line;
    // An empty list means the line must pass without any finding.
    std::vector<FindingKind> kinds;
    const char *text = nullptr; // a part of the first finding's text
};

// Lets gtest print a failing parameter by its name instead of dumping the bytes of the struct.
void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class CheckLineTest : public CheckTest, public ::testing::WithParamInterface<LineCase> {};

// Every finding must lie on DATANORM.001:6, the appended line, which also shows the appended line
// does not disturb the findings of the valid lines before it.
TEST_P(CheckLineTest, FindsWhatIsWrong)
{
    const LineCase &c = GetParam();
    Set set = validSet();
    set["DATANORM.001"].append(c.line);
    write(set);
    const auto seen = check();
    std::vector<FindingKind> kinds;
    for (const Seen &s : seen) {
        kinds.push_back(s.kind);
        EXPECT_EQ(s.file, QStringLiteral("DATANORM.001")) << describe(seen).toStdString();
        EXPECT_EQ(s.line, 6) << describe(seen).toStdString();
    }
    EXPECT_EQ(kinds, c.kinds) << describe(seen).toStdString();
    // Only the first finding's text is checked, and only for cases that give a text part.
    if (c.text && !seen.empty()) {
        EXPECT_TRUE(seen.front().text.contains(QString::fromUtf8(c.text))) << describe(seen).toStdString();
    }
}

using K = FindingKind;

// Worked widths from the cases: 39 x's plus the four-byte euro escape make 40 characters, within
// the short-text limit, while 41 x's exceed it; "K-12345678901234" has 16 characters against 15;
// "123456789" has 9 digits against 8. A four-letter main group gives two findings, one for its
// width and one because no S record has that key.
INSTANTIATE_TEST_SUITE_P(
    Lines, CheckLineTest,
    ::testing::Values(
        LineCase{"plain_article", "A;N;K-2;01;Schraube;;2;0;ST;30;;SAN; ;", {}},
        LineCase{"german_letters_and_euro_escape", "A;N;K-2;01;H\x94he \x1bt\x13\xd5 \x84\x81\x8e\x99\x9a\xe1;;2;0;ST;30;;SAN; ;", {}},
        LineCase{"euro_escape_counts_as_one_character",
                 "A;N;K-2;01;" + QByteArray(39, 'x') + "\x1bt\x13\xd5;;2;0;ST;30;;SAN; ;", {}},
        LineCase{"negative_price", "A;N;K-2;01;Kurz;;2;0;ST;-350;;SAN; ;", {K::NegativePrice}, "'-350' is negative"},
        LineCase{"price_of_nine_digits", "A;N;K-2;01;Kurz;;2;0;ST;123456789;;SAN; ;", {K::FieldWidth}, "9 digits, at most 8"},
        LineCase{"price_with_comma", "A;N;K-2;01;Kurz;;2;0;ST;12,50;;SAN; ;", {K::NotDigits}, "field 10 (price)"},
        LineCase{"empty_price", "A;N;K-2;01;Kurz;;2;0;ST;;;SAN; ;", {K::NotDigits}},
        LineCase{"article_number_of_16", "A;N;K-12345678901234;01;Kurz;;2;0;ST;0;;SAN; ;", {K::FieldWidth},
                 "has 16 characters, at most 15"},
        LineCase{"empty_article_number", "A;N; ;01;Kurz;;2;0;ST;0;;SAN; ;", {K::EmptyField}},
        LineCase{"short_text_of_41", "A;N;K-2;01;" + QByteArray(41, 'x') + ";;2;0;ST;0;;SAN; ;", {K::FieldWidth},
                 "field 5 (short text 1)"},
        LineCase{"unit_of_5", "A;N;K-2;01;Kurz;;2;0;STUCK;0;;SAN; ;", {K::FieldWidth}},
        LineCase{"text_flag_not_digits", "A;N;K-2;0x;Kurz;;2;0;ST;0;;SAN; ;", {K::NotDigits}},
        LineCase{"main_group_of_4", "A;N;K-2;01;Kurz;;2;0;ST;0;;SANI; ;", {K::FieldWidth, K::MissingProductGroup}},
        LineCase{"twelve_fields", "A;N;K-2;01;Kurz;;2;0;ST;0;;SAN;", {K::FieldCount}, "12 fields; the format has 13"},
        LineCase{"last_field_unterminated", "A;N;K-2;01;Kurz;;2;0;ST;0;;SAN; ", {K::FieldCount}, "not followed by"},
        LineCase{"duplicate_article", "A;N;K-1;01;Zweiter;;2;0;ST;0;;SAN; ;", {K::DuplicateArticle},
                 "'K-1' already has an A record at DATANORM.001:3"},
        LineCase{"long_text_without_t", "A;N;K-2;30;Kurz;;2;0;ST;0;;SAN;77;", {K::MissingLongText}, "'77'"},
        LineCase{"main_group_without_s", "A;N;K-2;01;Kurz;;2;0;ST;0;;XYZ; ;", {K::MissingProductGroup},
                 "main product group 'XYZ' has no S record in DATANORM.WRG"},
        LineCase{"b_without_a", "B;N;K-9;;;;;;;;;R10;0;5;;;", {K::MissingArticle}, "B record for article number 'K-9'"},
        LineCase{"z_without_a", "Z;N;K-9;1;1;1;;1;100;10;;", {K::MissingArticle}},
        LineCase{"z_negative_price", "Z;N;K-1;1;1;1;;1;-5;10;;", {K::NegativePrice}, "scale price"},
        LineCase{"b_ean_with_letters_and_unknown_group", "B;N;K-1;;;;;;;ABC;;R99;0;;;;",
                 {K::NotDigits, K::MissingProductGroup}},
        LineCase{"b_fifteen_fields", "B;N;K-1;;;;;;;;;R10;0;5;;", {K::FieldCount}},
        LineCase{"t_without_text", "T;N;5;;1;;;2;;;", {K::EmptyLongText}},
        LineCase{"t_line_number_not_digits", "T;N;5;;x;;Text;2;;;", {K::NotDigits}},
        LineCase{"t_text_of_41", "T;N;5;;1;;" + QByteArray(41, 'y') + ";2;;;", {K::FieldWidth}},
        LineCase{"unknown_letter", "X;N;K-2;", {K::RecordType}, "unknown record type 'X'"},
        LineCase{"letter_not_followed_by_semicolon", "AN;K-2;01;Kurz;;2;0;ST;0;;SAN; ;", {K::RecordType}},
        LineCase{"empty_line", "", {K::RecordType}, "empty line"},
        LineCase{"p_in_article_file", priceLine("K-1", "100"), {K::RecordType}, "readers look for it in DATPREIS.001"},
        LineCase{"other_record_types_pass", "D;N;K-1;1;;Text;", {}},
        LineCase{"header_after_first_line", header(), {K::Header}},
        LineCase{"tab_in_text", "A;N;K-2;01;Kurz\tText;;2;0;ST;0;;SAN; ;", {K::ControlCharacter},
                 "control character 0x09 at position 16"},
        LineCase{"escape_without_euro", "A;N;K-2;01;Kurz\x1b;;2;0;ST;0;;SAN; ;", {K::ControlCharacter}},
        LineCase{"windows_1252_bytes", "A;N;K-2;01;Bogen 90\xb0 \xd8 15 Caf\xe9 \xb0;;2;0;ST;0;;SAN; ;", {K::CodePage},
                 "'\u00b0' (0xB0) as '\u2591', '\u00d8' (0xD8) as '\u00cf', '\u00e9' (0xE9) as '\u00da'"}),
    [](const auto &info) { return std::string(info.param.name); });

// Other writers fill empty fields with a blank, use alphanumeric long-text
// keys, put three articles into a P record and add records we do not write.
TEST_F(CheckTest, AnotherWritersSetPasses)
{
    write({
        {"DATANORM.WRG", {header("Warengruppen"), "S;;004;Sicherheit;;;", "S;;004;;004.050;Melder;"}},
        {"DATANORM.001",
         {header(), "A;N;100200300;40;Bewegungsmelder;Infrarot;1;0;St.;28000;06;004;TXT0001;",
          "B;N;100200300; ; ; ;0;0;0; ; ;004.050;0;0; ; ;",
          "T;N;TXT0001;;1;;Der Melder erfasst ;2;;Bewegungen im Raum ;",
          "T;N;TXT0001;;3;;bis 20 m.;4;; ;",
          "A;N;100200301;00;Deckenmelder;;1;2;St.;9950;06;004; ;",
          "D;N;100200301;1;;Masse 10 x 10 cm;;"}},
        {"DATPREIS.001",
         {header(), "K;;123456; ;", "C;;TERMIN-1;01082025;",
          "P;A;100200300;1;28000;1;5500;;;;;100200301;2;9950;;;;;;;;;;;;;;;;"}},
    });
    // The set mixes blanks in empty fields, an alphanumeric long-text key, a three-article P
    // record and K, C and D records, and still no finding may appear.
    const auto seen = check();
    EXPECT_TRUE(seen.empty()) << describe(seen).toStdString();
}

TEST_F(CheckTest, StrictCodePageSetsTakeHighBytesAsCodePage850)
{
    Set set = validSet();
    set["DATANORM.001"].append("A;N;K-2;01;Bogen 90\xf8 Caf\x82;;2;0;ST;30;;SAN; ;");
    set["DATANORM.001"].append("A;N;K-3;01;Preis \x1bt\x13\xd5;;2;0;ST;30;;SAN; ;");
    write(set);
    const auto seen = check(CodePage::Cp850);
    ASSERT_EQ(seen.size(), 1u) << describe(seen).toStdString();
    EXPECT_EQ(seen[0].kind, FindingKind::ControlCharacter); // the escape belongs to the default code page only
    EXPECT_EQ(seen[0].line, 7);
}

TEST_F(CheckTest, HeaderRecords)
{
    struct Case {
        QByteArray v;
        int findings;
        const char *text;
    } cases[] = {
        {header().left(127), 1, "127 characters, not 128"},
        {header(QByteArray(), "03EUR"), 1, "format '03'"},
        {header(QByteArray(), "04"), 2, "125 characters"},
        {header(QByteArray(), "04   "), 1, "no currency"},
        {"V xx1226" + header().mid(8), 1, "no date DDMMYY"},
    };
    for (const Case &c : cases) {
        Set set = validSet();
        // Index 0 is the header record, replaced before the set is written again over the same
        // files.
        set["DATANORM.001"][0] = c.v;
        write(set);
        const auto seen = check();
        ASSERT_EQ(int(seen.size()), c.findings) << c.text << "\n" << describe(seen).toStdString();
        for (const Seen &s : seen) {
            EXPECT_EQ(s.kind, FindingKind::Header);
            EXPECT_EQ(s.line, 1);
        }
        EXPECT_TRUE(describe(seen).contains(QString::fromUtf8(c.text))) << describe(seen).toStdString();
    }

    Set set = validSet();
    set["DATANORM.001"].removeFirst();
    write(set);
    const auto seen = check();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].kind, FindingKind::Header);
    EXPECT_EQ(seen[0].text, QStringLiteral("the file does not start with a header record V"));
}

TEST_F(CheckTest, LineEnds)
{
    // With LF only, each of the 10 lines gets its own LineEnd error, so the count per kind and the
    // error total are both 10.
    write(validSet(), "\n");
    auto seen = check();
    EXPECT_EQ(report.byKind[std::size_t(FindingKind::LineEnd)], 10) << describe(seen).toStdString();
    EXPECT_EQ(report.errors, 10);

    write(validSet());
    writeRaw("DATPREIS.001", header() + "\r\n" + priceLine("K-1", "1250"));
    seen = check();
    ASSERT_EQ(seen.size(), 1u) << describe(seen).toStdString();
    EXPECT_EQ(seen[0].kind, FindingKind::LineEnd);
    EXPECT_EQ(seen[0].file, QStringLiteral("DATPREIS.001"));
    EXPECT_EQ(seen[0].line, 2);
    EXPECT_EQ(seen[0].text, QStringLiteral("the last line does not end in CR LF"));
}

TEST_F(CheckTest, PriceRecords)
{
    Set set = validSet();
    set["DATPREIS.001"] << priceLine("K-9", "100") << priceLine("K-1", "-120")
                        << "P;A;K-1;1;100;1;0;;;;;K-8;1;200;1;0;" + QByteArray(13, ';');
    write(set);
    const auto seen = check();
    ASSERT_EQ(seen.size(), 3u) << describe(seen).toStdString();
    EXPECT_EQ(seen[0].kind, FindingKind::MissingArticle);
    EXPECT_EQ(seen[0].line, 3);
    EXPECT_EQ(seen[1].kind, FindingKind::NegativePrice);
    EXPECT_EQ(seen[1].line, 4);
    EXPECT_EQ(seen[2].kind, FindingKind::MissingArticle); // the second article of the record
    EXPECT_TRUE(seen[2].text.contains(QStringLiteral("'K-8'")));

    // A price file alone updates articles the reader has: no A records needed.
    QDir(dir.path()).remove("DATANORM.001");
    QDir(dir.path()).remove("DATANORM.WRG");
    const auto alone = check();
    ASSERT_EQ(alone.size(), 1u) << describe(alone).toStdString();
    EXPECT_EQ(alone[0].kind, FindingKind::NegativePrice);
}

TEST_F(CheckTest, ReferencesMaySettleLater)
{
    // The B for K-5 precedes its A and the A refers to long-text key 9 before the T record with
    // that key; no finding means references are settled against the whole set, not in reading
    // order.
    Set set = validSet();
    // B before its A, and an A before its T records.
    set["DATANORM.001"] << "B;N;K-5;;;;;;;;;R10;0;;;;" << "A;N;K-5;30;Kurz;;2;0;ST;0;;SAN;9;"
                        << "T;N;9;;1;;Text;2;;;";
    write(set);
    const auto seen = check();
    EXPECT_TRUE(seen.empty()) << describe(seen).toStdString();
}

TEST_F(CheckTest, DuplicatesAcrossFilesAndProductGroupsOncePerGroup)
{
    Set set = validSet();
    set["DATANORM.002"] = {header(), "A;N;K-1;01;Zweiter;;2;0;ST;0;;SAN; ;"};
    for (int i = 0; i < 3; ++i)
        set["DATANORM.002"] << QByteArray("B;N;K-1;;;;;;;;;NEU;0;;;;");
    write(set);
    const auto seen = check();
    ASSERT_EQ(seen.size(), 2u) << describe(seen).toStdString();
    EXPECT_EQ(seen[0].kind, FindingKind::DuplicateArticle);
    EXPECT_EQ(seen[0].file, QStringLiteral("DATANORM.002"));
    EXPECT_EQ(seen[0].line, 2);
    EXPECT_TRUE(seen[0].text.contains(QStringLiteral("DATANORM.001:3")));
    EXPECT_EQ(seen[1].kind, FindingKind::MissingProductGroup);
    EXPECT_EQ(seen[1].line, 3);
    EXPECT_EQ(seen[1].text, QStringLiteral("product group 'NEU' has no S record in DATANORM.WRG (3 references)"));
    EXPECT_EQ(report.summaryLine(),
              QStringLiteral("1 error (1 duplicate article number), 1 warning (1 product group without S record)"));
}

TEST_F(CheckTest, DirectoriesWithoutASet)
{
    // A directory that does not exist gives one Unreadable finding whose printed form is the path
    // followed by ": error: does not exist".
    auto seen = check(CodePage::Dos, dir.filePath("missing"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, FindingKind::Unreadable);
    const Finding missing{seen[0].kind, seen[0].file, seen[0].line, seen[0].text};
    EXPECT_EQ(missing.toString(dir.filePath("missing")), dir.filePath("missing") + QStringLiteral(": error: does not exist"));

    // A directory that holds only a file outside the set is also reported as Unreadable.
    writeRaw("QuorKonverter.LOG", "Info\r\n");
    seen = check();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, FindingKind::Unreadable);

    // A lower-case name is taken as part of the set; being empty, it gives a Header finding
    // instead of Unreadable.
    writeRaw("datanorm.001", QByteArray()); // names in any case
    seen = check();
    ASSERT_EQ(seen.size(), 1u) << describe(seen).toStdString();
    EXPECT_EQ(seen[0].file, QStringLiteral("datanorm.001"));
    EXPECT_EQ(seen[0].kind, FindingKind::Header);
}

// toString joins the given prefix and the file name with "/", then the line, the severity and the
// text, e.g. "out/DATANORM.001:6: error: ...".
TEST_F(CheckTest, FindingsPrintAsFileLineWhat)
{
    Set set = validSet();
    set["DATANORM.001"].append("A;N;K-2;01;Kurz;;2;0;ST;-350;;SAN; ;");
    write(set);
    check();
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings[0].toString(QStringLiteral("out")),
              QStringLiteral("out/DATANORM.001:6: error: A record, field 10 (price) '-350' is negative"));
    EXPECT_TRUE(report.hasErrors());
}

// The golden sets carry one finding on purpose: the degree sign of
// "Bogen 90°", which the default code page writes as its Windows-1252 byte.
TEST_F(CheckTest, GoldenSets)
{
    // DN_SOURCE_DIR is a compile-time string literal, so the path is joined by literal
    // concatenation.
    const QString golden = QStringLiteral(DN_SOURCE_DIR "/tests/golden/sample-1/expected");
    const auto seen = check(CodePage::Dos, golden);
    ASSERT_EQ(seen.size(), 1u) << describe(seen).toStdString();
    EXPECT_EQ(seen[0].kind, FindingKind::CodePage);
    EXPECT_EQ(seen[0].file, QStringLiteral("DATANORM.001"));
    EXPECT_EQ(seen[0].line, 6);
    // The golden set holds DATANORM.001, DATANORM.WRG and DATPREIS.001, all three counted.
    EXPECT_EQ(report.files, 3);
}

TEST(CodePage850, TableIsABijectionOverTheHighBytes)
{
    // Mapping every byte to Unicode and back must give the same byte for all 256 values, so no two
    // bytes share a character.
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(unicodeToCp850(cp850ToUnicode(static_cast<unsigned char>(b))), b) << b;
    EXPECT_EQ(unicodeToCp850(u'\u20AC'), 0); // the euro sign is code page 858 only
    EXPECT_EQ(fromCp850("\x84\x94\x81\x8e\x99\x9a\xe1\xf8\x82"), QStringLiteral("äöüÄÖÜß°é"));
}

} // namespace
} // namespace dn
