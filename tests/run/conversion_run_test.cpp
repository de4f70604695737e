/*
 * Runs a ConversionRun over workbooks written into a temporary directory and checks the lines of
 * its data, waren, preise and messages buffers against exact expected records. Each workbook is a
 * CSV built from rows of cells or an xlsx package built from sheet XML. The fixture keeps one run
 * for the whole test, so settings given to it earlier stay in force for later conversions: the map
 * file, the streaming directory, the thread count and the observer. One test reads a CellStore
 * through a CellReader alone, without a run. SetUp fixes today's date, so every header line
 * carries 101217.
 */
#include "convert/cellreader.h"
#include "workbook/cellstore.h"
#include "run/conversionrun.h"
#include "base/errors.h"
#include "support/testfiles.h"
#include "support/workbookfixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace dn {
namespace {

// Rows below give their cells by position against this order: the sixth cell is Listenpreis, the
// seventh Kundenpreis, the sixteenth to nineteenth the two scale tiers.
const QStringList kHeader = {"Artikel-Nr.", "Bezeichnung1", "Bezeichnung2", "Warengruppe", "Warengruppenbezeichnung",
                             "Listenpreis", "Kundenpreis", "Mengeneinheit", "Verpackungseinheit", "Langtext",
                             "EAN", "Matchcode", "Rabattgruppe", "Rabatt", "Rabattgruppenbezeichnung",
                             "Staffelmenge1", "Staffelpreis1", "Staffelmenge2", "Staffelpreis2"};

class ConversionRunTest : public ::testing::Test {
protected:
    // The mapping is written and set only when it is not empty; the helper never clears a map file
    // that an earlier call set on the shared run.
    ConversionRun::Outcome convert(const std::vector<QStringList> &rows, const QByteArray &mapping = {})
    {
        // Every call writes to the same list.csv, so a second convert replaces the workbook of the
        // first.
        const QString csv = dir.filePath("list.csv");
        test::writeCsv(csv, rows);
        if (!mapping.isEmpty()) {
            test::writeFile(dir.filePath("map.txt"), mapping.toStdString());
            run.setMapFile(dir.filePath("map.txt"));
        }
        return run.convertWorkbook(csv);
    }
    // The first data line is the V header, as the settings test shows, so mid(1) leaves only the
    // article records.
    QStringList dataLines() const { return run.data().lines().mid(1); }

    QTemporaryDir dir;
    // With the default regional settings the decimal separator is a comma: the first message of a
    // run reads "Info DecimalSeparator: ,", and "7,5" below is read as 7.50.
    ConversionRun run{RegionalSettings{}, RunLog{}};
    // Set before any test body runs, so the header lines expected below all carry this date as
    // 101217.
    void SetUp() override { run.setToday(QDate(2017, 12, 10)); }
};

TEST_F(ConversionRunTest, ARowBecomesItsRecords)
{
    // The customer price 7,5 becomes 750 cents in the A record. The preise line has list price 10
    // as 1000 and 2500 for the discount: (10 - 7.5) / 10 = 25 %, kept in hundredths of a percent.
    ASSERT_EQ(convert({kHeader,
                       {"4711", "Schraube", "", "W1", "Schrauben", "10", "7,5", "", "10 Stk", "", "4006381333931",
                        "MC", "R1", "5", "Rabatt R1", "10", "9", "10000", "8"}}),
              ConversionRun::Outcome::Accepted);
    // The scale tier 10 at 9 becomes the Z record's 900 at quantity 10. The second tier's 10000
    // has five digits, so it makes no Z entry at all.
    EXPECT_EQ(dataLines(), (QStringList{"A;N;4711;01;Schraube;;2;0;STCK;750;R1;KLT; ;",
                                        "B;N;4711;MC;;;;;;4006381333931;;W1;0;10;;;", "Z;N;4711;1;1;1;;1;900;10;;"}));
    EXPECT_EQ(run.preise().lines().mid(1),
              QStringList{"P;A;4711;1;1000;1;2500" + QString(23, u';')});
    // The waren list starts with its V line (date, 80 blanks, title padded to 35, then 04 and the
    // currency), then one S line for the main group KLT, then one S line per product group.
    EXPECT_EQ(run.waren().lines(),
              (QStringList{"V 101217" + QString(80, u' ') +
                                                                          QStringLiteral("Warengruppen").leftJustified(35) + "04EUR",
                           "S;;KLT;;;;", "S;;KLT;;W1;Schrauben;"}));
    // The over-long scale quantity is refused, not cut to another tier.
    EXPECT_TRUE(run.messages().lines().contains("Error Staffelmenge (max. 4 Zeichen) : 10000"));
    EXPECT_TRUE(run.canSave());
}

TEST_F(ConversionRunTest, ShortTextsDefaultsAndProductGroups)
{
    // At 45 characters, this text has to be split across the two text fields of the A record.
    const QString long45 = QStringLiteral("Kupferrohr halbhart fuer Heizung und Sanitaer");     // 45
    const QString noBreak50 = QString(50, u'x');
    ASSERT_EQ(convert({kHeader,
                       {"1", long45, "B2 ", "", "Rohre", "", "", "KG"},
                       {"2", noBreak50, "", "R", "Andere Beschreibung"},
                       {"3", "Kurz", "", "", ""},
                       {"4", "Nur Gruppe", "", "G9", ""}},
                      "[Static]\nWarengruppenBezeichnung=Sonstiges und Weiteres mehr\nMengeneinheit=Stange\n"),
              ConversionRun::Outcome::Accepted);
    const QStringList lines = dataLines();
    ASSERT_EQ(lines.size(), 8);
    // The split comes after the last blank that fits within 40 characters, so 37 characters stay
    // in the first field. The rest, "Sanitaer", follows the trimmed Bezeichnung2 "B2" directly,
    // and the flag reads 00 instead of 01.
    EXPECT_EQ(lines[0], "A;N;1;00;Kupferrohr halbhart fuer Heizung und ;B2Sanitaer;2;0;KG;0;;KLT; ;");
    // A text with no blank is cut hard at 40, and its last 10 characters go to the second field.
    // The unit is the static "Stange" cut to 4 characters, "Stan".
    EXPECT_EQ(lines[2], "A;N;2;00;" + QString(40, u'x') + ";" + QString(10, u'x') + ";2;0;Stan;0;;KLT; ;");
    EXPECT_EQ(lines[4], "A;N;3;01;Kurz;;2;0;Stan;0;;KLT; ;");
    EXPECT_EQ(lines[5], "B;N;3;;;;;;;;;;0;;;;");
    // Row 1 has no group key, so its description "Rohre" serves as the key. Row 3 has neither, so
    // it takes the static description, and that description's first 10 characters become the key
    // "Sonstiges ". Row 4 keeps its key G9 with the static description.
    EXPECT_EQ(run.waren().lines().mid(2),
              (QStringList{"S;;KLT;;Rohre;Rohre;", "S;;KLT;;R;Andere Beschreibung;",
                           "S;;KLT;;Sonstiges ;Sonstiges und Weiteres mehr;", "S;;KLT;;G9;Sonstiges und Weiteres mehr;"}));
}

TEST_F(ConversionRunTest, DiscountsAndTheListPriceFactor)
{
    // The rows are (list 10, customer 12), (list 0, customer 5) and (list 4, no customer price).
    ASSERT_EQ(convert({kHeader, {"1", "a", "", "", "G", "10", "12"}, {"2", "b", "", "", "G", "0", "5"},
                       {"3", "c", "", "", "G", "4"}},
                      "[Static]\nFaktorLP100=50\n"),
              ConversionRun::Outcome::Accepted);
    const QStringList lines = dataLines();
    // The A record carries the customer price 12 as 1200, with price flag 2.
    EXPECT_EQ(lines[0], "A;N;1;01;a;;2;0;STCK;1200;;KLT; ;");
    // With no customer price the list price stands in, under flag 1. FaktorLP100=50 doubles it: 4
    // * 100 / 50 = 8, written 800.
    EXPECT_EQ(lines[4], "A;N;3;01;c;;1;0;STCK;800;;KLT; ;");
    // Only row 1 yields a preise line. The list price 10 becomes 20.00 under the factor, and the
    // discount is (20 - 12) / 20 = 40 %, written 4000.
    EXPECT_EQ(run.preise().lines().mid(1), QStringList{"P;A;1;1;2000;1;4000" + QString(23, u';')});
    // Row 2's list price is 0, so no discount can be worked out from it; the run reports that
    // instead of writing one.
    EXPECT_TRUE(run.messages().lines().contains("Error Berechnung Rabatt"));
}

TEST_F(ConversionRunTest, NegativePricesAreNotWritten)
{
    ASSERT_EQ(convert({kHeader,
                       {"1", "a", "", "", "G", "-3,5", "12"},
                       {"2", "b", "", "", "G", "10", "-1.5"},
                       {"3", "c", "", "", "G", "-0,001", "", "", "", "", "", "", "", "", "", "5", "-2", "6", "-0,004"}}),
              ConversionRun::Outcome::Accepted);
    const QStringList lines = dataLines();
    // Three A and three B records, and one Z record for the single scale tier that is kept.
    ASSERT_EQ(lines.size(), 7);
    // Without the list price only the customer price is left; without the
    // customer price the list price is the article's price; no discount.
    EXPECT_EQ(lines[0], "A;N;1;01;a;;2;0;STCK;1200;;KLT; ;");
    EXPECT_EQ(lines[2], "A;N;2;01;b;;1;0;STCK;1000;;KLT; ;");
    // A single line means only the preise header: neither row with a negative price yields a
    // discount line.
    EXPECT_EQ(run.preise().lineCount(), 1);
    // What rounds to zero cents is 0, not negative; the negative scale price
    // makes no scale record.
    EXPECT_EQ(lines[4], "A;N;3;01;c;;1;0;STCK;0;;KLT; ;");
    // -0,004 rounds to 0 cents and gives the Z record at quantity 6. The tier 5 at -2 is dropped.
    EXPECT_EQ(lines[6], "Z;N;3;1;1;1;;1;0;6;;");
    const QStringList messages = run.messages().lines();
    EXPECT_TRUE(messages.contains("Error Money (negativer Preis) : -3,5"));
    EXPECT_TRUE(messages.contains("Error Money (negativer Preis) : -2"));
    // After the normalisation's own lines.
    const qsizetype info = messages.indexOf("Info Money (Nur Zahl erwartet) . -> , : -1.5");
    ASSERT_GE(info, 0);
    EXPECT_EQ(messages.value(info + 1), "Error Money (negativer Preis) : -1.5");
    // Three refusals only: -0,001 and -0,004 round to zero and give no message.
    EXPECT_EQ(messages.filter("negativer Preis").size(), 3);
}

TEST_F(ConversionRunTest, NegativeNumberCellsAreNotWrittenEither)
{
    // Builds an inline string cell, so text cells need no shared strings part.
    auto text = [](const char *ref, const char *t) {
        return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
    };
    const std::string sheet = "<row r=\"1\">" + text("A1", "Artikel-Nr.") + text("B1", "Bezeichnung1") +
                              text("C1", "Warengruppenbezeichnung") + text("D1", "Listenpreis") +
                              text("E1", "Kundenpreis") + "</row><row r=\"2\">" + text("A2", "1") + text("B2", "a") +
                              text("C2", "G") + "<c r=\"D2\"><v>-3.5</v></c><c r=\"E2\"><v>12</v></c></row>";
    const QString path = dir.filePath("list.xlsx");
    test::writeZip(path, test::xlsxPackage({sheet}));
    // The xlsx path goes through the same price rules as CSV: the negative list price is refused,
    // and the customer price 12 is written.
    ASSERT_EQ(run.convertWorkbook(path), ConversionRun::Outcome::Accepted);
    EXPECT_EQ(dataLines().value(0), "A;N;1;01;a;;2;0;STCK;1200;;KLT; ;");
    EXPECT_EQ(run.preise().lineCount(), 1);
    EXPECT_TRUE(run.messages().lines().contains("Error Money (negativer Preis) : -3,5"));
}

TEST_F(ConversionRunTest, TheCheckOfTheWrittenFilesFindsArticleNumbersMergedByTheCut)
{
    // Both long numbers are 16 characters and differ only in the last one, so cutting them to 15
    // makes them equal.
    ASSERT_EQ(convert({kHeader,
                       {"ROHR-KUPFER-15-A", "Rohr A", "", "R", "Rohre"},
                       {"ROHR-KUPFER-15-B", "Rohr B", "", "R", "Rohre"},
                       {"3", "Bogen 90°", "", "F", "Fittings"}}),
              ConversionRun::Outcome::Accepted);
    // The directory out does not exist yet when this save runs.
    run.saveDatanormFiles(dir.filePath("out"));
    std::vector<Finding> findings;
    const CheckReport report =
        run.checkWrittenFiles(dir.filePath("out"), [&](const Finding &f) { findings.push_back(f); });
    ASSERT_EQ(findings.size(), 2u) << report.summaryLine().toStdString();
    EXPECT_EQ(findings[0].toString(), QStringLiteral("DATANORM.001:4: error: article number 'ROHR-KUPFER-15-' "
                                                     "already has an A record at DATANORM.001:2"));
    EXPECT_EQ(findings[1].kind, FindingKind::CodePage);
    EXPECT_EQ(report.summaryLine(),
              QStringLiteral("1 error (1 duplicate article number), 1 warning (1 code page 850)"));
}

TEST_F(ConversionRunTest, TheTableEndsAtTheFirstEmptyArticleNumber)
{
    // A cell of blanks alone counts as an empty article number and ends the table at row 3. Row 4
    // is never converted.
    ASSERT_EQ(convert({kHeader, {"1", "a", "", "", "G"}, {"  ", "b"}, {"3", "c", "", "", "G"}}),
              ConversionRun::Outcome::Accepted);
    // Rows are counted from the header as row 1, so the last data row is 2.
    EXPECT_EQ(run.lastDataRow(), 2);
    EXPECT_EQ(dataLines().size(), 2);
    const QStringList messages = run.messages().lines();
    EXPECT_EQ(messages.value(0), QStringLiteral("Info DecimalSeparator: ,"));
    EXPECT_EQ(messages.value(1), QStringLiteral("Info: Ungültiges Eingabe Daten in:  ->"));
    // Row 3 still holds "b", so the run reports that content stands below the end of the table.
    EXPECT_EQ(messages.value(2), QStringLiteral("Info: Zeile 3 ohne Artikel-Nr. beendet die Tabelle, Zeilen mit "
                                                "Inhalt darunter werden nicht umgesetzt"));

    // A row of blanks only below the table is no content.
    ASSERT_EQ(convert({kHeader, {"1", "a", "", "", "G"}, {"", "  "}}), ConversionRun::Outcome::Accepted);
    // The same conversion run again with a row of blanks only: there is nothing below the table,
    // so no message names row 3.
    EXPECT_FALSE(run.messages().lines().join('\n').contains("Zeile 3"));
}

TEST_F(ConversionRunTest, LongArticleNumbersAreCutWithAMessage)
{
    ASSERT_EQ(convert({kHeader, {"1234567890ABCDEFGH", "a", "", "", "G"}}), ConversionRun::Outcome::Accepted);
    // 18 characters cut to the first 15, with the message giving both forms.
    EXPECT_EQ(dataLines()[0], "A;N;1234567890ABCDE;01;a;;2;0;STCK;0;;KLT; ;");
    EXPECT_TRUE(run.messages().lines().contains(
        QStringLiteral("Info: Artikel-Nr. auf 15 Zeichen gekürzt: 1234567890ABCDEFGH->1234567890ABCDE")));
}

TEST_F(ConversionRunTest, SettingsValuesCannotBreakARecord)
{
    // The source is a callable, so the run gets these values when it converts; they are set before
    // convert is called.
    run.setSettingsSource([] {
        SettingsValues v;
        v.infoText1 = QStringLiteral("Owner;1");
        v.infoText2 = QString(45, u'2');
        v.infoText3 = QStringLiteral("drei\nzeilen");
        v.hauptwarengruppe = QStringLiteral(" H;G ");
        v.waehrung = QStringLiteral("EUR");
        v.defaultEinheit = QStringLiteral("ST");
        return v;
    });
    ASSERT_EQ(convert({kHeader, {"1", "a", "", "", "G"}}), ConversionRun::Outcome::Accepted);
    const QString v = run.data().lines().first();
    // Semicolons become commas, the line break becomes a blank, and the 45-character text is cut
    // to 40. Each info text is padded to its field width, so the V line keeps its layout.
    EXPECT_EQ(v, "V 101217" + QStringLiteral("Owner,1").leftJustified(40) + QString(40, u'2') +
                     QStringLiteral("drei zeilen").leftJustified(35) + "04EUR");
    // The main group is trimmed and its semicolon made a comma. The result, "H,G", then takes the
    // place of KLT in both the S line and the A record.
    EXPECT_EQ(run.waren().lines()[1], QStringLiteral("S;;H,G;Owner,1;;;"));
    EXPECT_EQ(dataLines()[0], "A;N;1;01;a;;2;0;ST;0;;H,G; ;");
}

TEST_F(ConversionRunTest, ARefusedSheetOffersItsHeadingsAndCannotBeSaved)
{
    // Keeps what the run reports through sheetRefused, so it can be checked against what the run
    // itself keeps.
    struct Observer : RunObserver {
        QString refused;
        QStringList missing;
        void sheetRefused(const QString &text, const QStringList &m) override
        {
            refused = text;
            missing = m;
        }
    } observer;
    run.setObserver(&observer);
    // None of the headings matches, so the sheet is refused and no record is built.
    ASSERT_EQ(convert({{"Nr", "Name", "Gruppe"}, {"1", "a", "b"}}), ConversionRun::Outcome::Refused);
    EXPECT_FALSE(run.canSave());
    EXPECT_EQ(run.headerList(), (QStringList{"Nr", "Name", "Gruppe"}));
    EXPECT_TRUE(observer.refused.startsWith(QStringLiteral("Tabelle enthält fehlende notwendige Kopfdaten! \rArtikel-Nr.")));
    EXPECT_EQ(run.refusalText(), observer.refused);
    // Only three of the nineteen headings are named as missing. The others are not demanded.
    EXPECT_EQ(observer.missing, (QStringList{"Artikel-Nr.", "Bezeichnung1", "Warengruppenbezeichnung"}));
    EXPECT_EQ(run.missingHeadings(), observer.missing);
    EXPECT_EQ(run.data().lineCount(), 0);
}

TEST_F(ConversionRunTest, EmptyAndHeaderOnlySheets)
{
    // A file of 0 bytes is no workbook at all; a blank line is a sheet without headings.
    test::writeFile(dir.filePath("empty.csv"), "");
    // A file of zero bytes throws WorkbookError, while a single line break gives a sheet that is
    // refused without throwing.
    EXPECT_THROW(run.convertWorkbook(dir.filePath("empty.csv")), WorkbookError);
    test::writeFile(dir.filePath("blank.csv"), "\n");
    EXPECT_EQ(run.convertWorkbook(dir.filePath("blank.csv")), ConversionRun::Outcome::Refused);

    ASSERT_EQ(convert({kHeader}), ConversionRun::Outcome::Accepted);
    // With only the header row, the last data row is that row itself.
    EXPECT_EQ(run.lastDataRow(), 1);
    EXPECT_EQ(run.data().lineCount(), 1);
    // The data holds only its V line. The waren list holds its V line and the main group's S line,
    // with no product group.
    EXPECT_EQ(run.waren().lineCount(), 2);
    EXPECT_TRUE(run.canSave());
}

TEST(CellReaderTest, AColumnFilledToTheLastRowOfASheetEndsThere)
{
    CellStore store(QStringLiteral("full.xlsx"), ReadOptions{});
    store.addText(1, 1, "Artikel-Nr.");
    // Each row holds its own row number as a number, so the cell in the last row reads as kMaxRows
    // written out.
    for (int r = 2; r <= Sheet::kMaxRows; ++r)
        store.addNumber(r, 1, r, NumberFormatKind::General);
    store.finish();
    ColumnMap columns;
    columns.set(ArtikelNrField, 1);
    MessageList messages;
    const CellReader reader(store, columns, RegionalSettings{});
    EXPECT_EQ(reader.lastDataRow(messages), Sheet::kMaxRows);
    // A number in General format reads back as a whole number, with no decimals.
    EXPECT_EQ(reader.readCell(Sheet::kMaxRows, ArtikelNrField, messages), QStringLiteral("1048576"));
    // One row past the limit reads as an empty string and does not throw.
    EXPECT_EQ(reader.readCell(Sheet::kMaxRows + 1, ArtikelNrField, messages), QString());
    EXPECT_EQ(store.lastContentRow(), Sheet::kMaxRows);
}

TEST_F(ConversionRunTest, SharedStringTextsOutliveTheWorkbook)
{
    // Texts of shared strings refer to the sheet's storage; what the run
    // keeps after the workbook is closed must be copies.
    test::XlsxParts parts;
    parts.sharedStrings = "<si><t>Nr</t></si><si><t>Name</t></si><si><t>Artikel 1</t></si>";
    parts.sheetData = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
                      R"(<row r="2"><c r="A2" t="s"><v>2</v></c></row>)";
    test::writeZip(dir.filePath("shared.xlsx"), test::xlsxPackage(parts));
    // The headings Nr and Name are not the ones needed, so the sheet is refused. Its headings stay
    // readable through headerList.
    ASSERT_EQ(run.convertWorkbook(dir.filePath("shared.xlsx")), ConversionRun::Outcome::Refused);
    const QStringList headers = run.headerList();
    // Allocating many small strings after the workbook is gone gives any freed storage a chance to
    // be overwritten before headers is compared.
    std::vector<QString> filler; // reuse the freed memory, if any
    for (int i = 0; i < 1000; ++i)
        filler.push_back(QString(8, QChar(u'x')));
    EXPECT_EQ(headers, (QStringList{"Nr", "Name"}));
}

// A value with no text form never becomes a silent 0: it stays empty and a
// message names the row and cell. Notes of the reader reach the messages.
TEST_F(ConversionRunTest, ErrorValuesAndInvalidNumbersAreReportedByRow)
{
    const auto text = [](const char *ref, const char *t) {
        return std::string(R"(<c r=")") + ref + R"(" t="inlineStr"><is><t>)" + t + "</t></is></c>";
    };
    test::XlsxParts parts;
    parts.sheetData = "<row r=\"1\">" + text("A1", "Artikel-Nr.") + text("B1", "Bezeichnung1") +
                      text("C1", "Warengruppenbezeichnung") + text("D1", "Listenpreis") + text("E1", "Kundenpreis") +
                      text("F1", "Verpackungseinheit") + "</row>";
    // Row 2 holds error values in D2 and F2 and a NaN number in E2. None of the three has a usable
    // text form.
    parts.sheetData += "<row r=\"2\">" + text("A2", "1") + text("B2", "a") + text("C2", "G") +
                       R"(<c r="D2" t="e"><v>#N/A</v></c><c r="E2"><v>NaN</v></c><c r="F2" t="e"><v>#DIV/0!</v></c></row>)";
    // INF and -inf in number cells are refused like NaN. The 4 in F3 is a valid number.
    parts.sheetData += "<row r=\"3\">" + text("A3", "2") + text("B3", "b") + text("C3", "G") +
                       R"(<c r="D3"><v>INF</v></c><c r="E3"><v>-inf</v></c><c r="F3"><v>4</v></c></row>)";
    // Row 3 appears a second time. For a column it shares, the later value wins, so B3 becomes
    // "b2" and C3 becomes an error value.
    parts.sheetData += "<row r=\"3\">" + text("B3", "b2") + R"(<c r="C3" t="e"><v>#REF!</v></c></row>)";
    test::writeZip(dir.filePath("errors.xlsx"), test::xlsxPackage(parts));
    ASSERT_EQ(run.convertWorkbook(dir.filePath("errors.xlsx")), ConversionRun::Outcome::Accepted);
    const QStringList messages = run.messages().lines();
    // Each of these lines must appear in the messages. The failure output lists them all to show
    // which is missing.
    for (const char *line : {"Info: Zeile 3 steht in der Tabelle mehrfach, bei gleicher Spalte gilt der spätere Wert",
                             "Error Zeile 2, Zelle D2: Fehlerwert #N/A, Wert bleibt leer",
                             "Error Zeile 2, Zelle E2: keine gültige Zahl, Wert bleibt leer",
                             "Error Zeile 2, Zelle F2: Fehlerwert #DIV/0!, Wert bleibt leer",
                             "Error Zeile 3, Zelle D3: keine gültige Zahl, Wert bleibt leer",
                             "Error Zeile 3, Zelle E3: keine gültige Zahl, Wert bleibt leer"})
        EXPECT_TRUE(messages.contains(QString::fromUtf8(line))) << line << "\n" << messages.join(u'\n').toStdString();
    // Other fields take an error value as empty, as ever, without a message.
    EXPECT_FALSE(messages.join(u'\n').contains(QStringLiteral("#REF!")));
    // No price: the record says 0 as for an empty cell, with the messages above.
    EXPECT_EQ(dataLines()[0], "A;N;1;01;a;;2;0;STCK;0;;KLT; ;");
    // The third data line is article 2's A record, and it carries the later B3 value. Its error
    // group cell leaves KLT unchanged.
    EXPECT_EQ(dataLines()[2], "A;N;2;01;b2;;2;0;STCK;0;;KLT; ;");
}

TEST_F(ConversionRunTest, AMissingWorkbookIsAnError)
{
    // The file does not exist, so the conversion throws before any record is built and leaves
    // nothing to save.
    EXPECT_THROW(run.convertWorkbook(dir.filePath("missing.xlsx")), WorkbookError);
    EXPECT_FALSE(run.canSave());
    // The decimal separator line is written before the workbook is opened, so it is the only
    // message.
    EXPECT_EQ(run.messages().lines(), QStringList{"Info DecimalSeparator: ,"});
}

TEST_F(ConversionRunTest, AStreamedRunWritesTheSameFilesAndIsSavedOnce)
{
    std::vector<QStringList> rows{kHeader};
    for (int r = 0; r < 2500; ++r)
        rows.push_back({QString::number(r), QStringLiteral("Artikel %1 für Ä-Kunden €").arg(r), "", "G", "Gruppe",
                        QString::number(r + 10), QString::number(r + 5)});
    // First an in-memory run, saved as the reference files for the streamed run.
    convert(rows);
    run.saveDatanormFiles(dir.filePath("memory"));

    // A limit of 0 sends every line to temporary files in that directory as it is made. The
    // directory does not exist yet, and the run creates it, as the next check shows.
    run.setStreamingDirectory(dir.filePath("streamed/"), 0); // everything goes to the files at once
    convert(rows);
    EXPECT_TRUE(QFileInfo(dir.filePath("streamed")).isDir());
    // entryList without QDir::Hidden shows nothing, because the temporary files are hidden until
    // the save.
    EXPECT_TRUE(QDir(dir.filePath("streamed")).entryList(QDir::Files).isEmpty()); // only temporary files yet
    run.saveDatanormFiles(dir.filePath("streamed"));
    for (const char *name : {"DATANORM.001", "DATANORM.WRG", "DATPREIS.001", "QuorKonverter.LOG"}) {
        const QByteArray expected = test::readFile(dir.filePath("memory/") + name);
        EXPECT_FALSE(expected.isEmpty()) << name;
        EXPECT_EQ(test::readFile(dir.filePath("streamed/") + name), expected) << name;
    }
    // With hidden entries counted, only the four saved files remain, so the save left no temporary
    // file behind.
    EXPECT_EQ(QDir(dir.filePath("streamed")).entryList(QDir::Files | QDir::Hidden).size(), 4);
    // Saving this streamed run again, into a different directory, throws.
    EXPECT_THROW(run.saveDatanormFiles(dir.filePath("elsewhere")), OutputError);
}

TEST_F(ConversionRunTest, ConvertingInParallelGivesTheSameOutput)
{
    std::vector<QStringList> rows{kHeader};
    // Every seventh row gets a six-digit article number, every eleventh a trailing blank. The
    // descriptions are long and hold semicolons, and the prices are given with decimal commas.
    for (int r = 0; r < 3000; ++r)
        rows.push_back({QString::number(r % 7 == 3 ? 100000 + r : r) + (r % 11 == 0 ? " " : ""),
                        QStringLiteral("Artikel %1 mit einer recht langen Bezeichnung; Teil %2 und noch mehr Text dazu").arg(r).arg(r * 7),
                        "", QStringLiteral("G%1").arg(r % 37), QStringLiteral("Gruppe %1").arg(r % 41),
                        QString::number(r * 1.25, 'f', 2).replace('.', ','), QString::number(r, 'f', 1), "",
                        QString::number(r % 5), r % 3 ? QString() : QStringLiteral("Langer Text [%1]").arg(r), "",
                        "", "", "", "", QString::number(r % 13), QString::number(r % 9)});
    convert(rows);
    const QStringList data1 = run.data().lines(), waren1 = run.waren().lines(), preise1 = run.preise().lines();
    const QStringList messages1 = run.messages().lines();
    // The same rows converted again on three threads must give the same lines in the same order,
    // messages included.
    run.setThreads(3);
    convert(rows);
    EXPECT_EQ(run.data().lines(), data1);
    EXPECT_EQ(run.waren().lines(), waren1);
    EXPECT_EQ(run.preise().lines(), preise1);
    EXPECT_EQ(run.messages().lines(), messages1);
    // r % 37 gives 37 group keys, G0 to G36, each with one S line, plus the V line and the main
    // group's line. The 41 different descriptions add no keys.
    EXPECT_EQ(waren1.size(), 2 + 37);
}

// Cancelling stops the run while it reads or between batches of rows, and
// leaves everything as the run before left it; the next run is not affected.
TEST_F(ConversionRunTest, ACancelledRunLeavesThePreviousOutput)
{
    enum class When { Reading, Converting };
    // Cancels the run from inside its own progress callback, either while the file is read or
    // after a batch of rows.
    struct Canceller : RunObserver {
        ConversionRun *run = nullptr;
        When when = When::Reading;
        void readingProgress(double) override
        {
            if (when == When::Reading)
                run->cancel();
        }
        void rowsConverted(int, int) override
        {
            if (when == When::Converting)
                run->cancel();
        }
    };
    std::vector<QStringList> rows{kHeader};
    for (int r = 1; r <= 5000; ++r)
        rows.push_back({QString::number(r), "Artikel", "", "G", "Gruppe"});

    for (When when : {When::Reading, When::Converting}) {
        SCOPED_TRACE(when == When::Reading ? "reading" : "converting");
        // Cleared so the small reference run completes; the canceller of the round before has
        // already been detached at the end of its round.
        run.setObserver(nullptr);
        ASSERT_EQ(convert({kHeader, {"1", "a", "", "", "G"}}), ConversionRun::Outcome::Accepted);
        // The output is captured as it stands after the reference run, to show that the cancelled
        // run changes none of it.
        const auto before = run.output();
        const QStringList dataBefore = run.data().lines();

        Canceller canceller;
        canceller.run = &run;
        canceller.when = when;
        run.setObserver(&canceller);
        EXPECT_EQ(convert(rows), ConversionRun::Outcome::Cancelled);
        EXPECT_EQ(run.output(), before);
        EXPECT_EQ(run.data().lines(), dataBefore);
        EXPECT_TRUE(run.canSave());
        // Still the reference run's last data row: the cancelled run's 5001 rows left no trace.
        EXPECT_EQ(run.lastDataRow(), 2);

        // Detached before the full run, and before this round's canceller goes out of scope at the
        // end of the loop body.
        run.setObserver(nullptr);
        ASSERT_EQ(convert(rows), ConversionRun::Outcome::Accepted);
        // The V line, plus an A and a B record for each of the 5000 rows.
        EXPECT_EQ(run.data().lineCount(), 1 + 5000 * 2);
    }
}

// Every run reads the mapping file from the headings in force before that
// file was first read, so a file that swaps two headings reads the same
// columns on every run; a second file is still keyed by the first's headings.
TEST_F(ConversionRunTest, ReadingAMappingFileAgainGivesTheSameHeadings)
{
    const std::vector<QStringList> rows{{"Artikel-Nr.", "Bezeichnung1", "Bezeichnung2", "Warengruppenbezeichnung"},
                                        {"1", "erste", "zweite", "G"}};
    // The mapping names the two description headings for each other, so reading it twice in a row
    // could swap them back if it were keyed by the headings it has just set.
    const QByteArray swap = "[Mapping]\nBezeichnung1=Bezeichnung2\nBezeichnung2=Bezeichnung1\n";
    ASSERT_EQ(convert(rows, swap), ConversionRun::Outcome::Accepted);
    const QStringList first = dataLines();
    // The output shows the two texts in swapped order, which proves the swap took effect.
    ASSERT_TRUE(first.join(u'\n').contains(";zweite;erste;")) << first.join(u'\n').toStdString();
    EXPECT_EQ(run.expectedHeadings().at(2), QStringLiteral("Bezeichnung2"));
    // The file is read once more here, and once again inside the next conversion. Each read starts
    // from the headings in force before the first one.
    run.readMappingFile(); // the command that chooses the file reads it once more
    ASSERT_EQ(convert(rows, swap), ConversionRun::Outcome::Accepted);
    EXPECT_EQ(dataLines(), first);
    EXPECT_EQ(run.expectedHeadings().at(2), QStringLiteral("Bezeichnung2"));
    EXPECT_EQ(run.expectedHeadings().at(3), QStringLiteral("Bezeichnung1"));

    // A second file keyed by the headings the first one set.
    test::writeFile(dir.filePath("second.txt"), "[Mapping]\nBezeichnung2=Bezeichnung1 neu\n");
    // second.txt is keyed by "Bezeichnung2", the heading the swap gave this entry. It replaces
    // that heading with "Bezeichnung1 neu".
    run.setMapFile(dir.filePath("second.txt"));
    run.readMappingFile();
    EXPECT_EQ(run.expectedHeadings().at(2), QStringLiteral("Bezeichnung1 neu"));
    // A further read of the same file gives the same heading, so repeated reads do not stack.
    run.readMappingFile();
    EXPECT_EQ(run.expectedHeadings().at(2), QStringLiteral("Bezeichnung1 neu"));
}

} // namespace
} // namespace dn
