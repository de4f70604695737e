/*
 * Tests how checkHeader turns a one-row header into a ColumnMap from field numbers to sheet
 * columns: its info lines for missing reported fields, its refusal text when required fields are
 * absent, the rightmost-match rule, the 50-column limit, expected headings with an empty key, and
 * the CellError thrown for an error cell. check() builds a sheet from one header row and gathers
 * the result, the column map and the messages for each case. Two runIntelliMap and
 * listSheetHeaders cases follow.
 */
#include "base/errors.h"
#include "convert/headercheck.h"
#include "mapping/intellimap.h"
#include "support/testsheet.h"

#include <gtest/gtest.h>

namespace dn {
namespace {

// All that one checkHeader call gives back.
struct HeaderRun {
    HeaderCheckResult result;
    ColumnMap columns;
    MessageList messages;
};

// An empty ExpectedHeadings leaves checkHeader with the headings it uses when none are supplied.
HeaderRun check(const std::vector<QString> &header, const ExpectedHeadings &headings = {})
{
    const auto sheet = test::makeSheet({header});
    HeaderRun run;
    run.result = checkHeader(*sheet, RegionalSettings{}, headings, run.columns, run.messages, RunLog{});
    return run;
}

TEST(HeaderCheck, MatchesByKeyAndReportsMissingReportedFields)
{
    // The headings differ from the field names in case, blanks and hyphens, yet all three are
    // matched.
    const HeaderRun run = check({"ArtikelNr", "Bezeichnung 1", "WARENGRUPPEN-BEZEICHNUNG"});
    EXPECT_TRUE(run.result.accepted);
    EXPECT_EQ(run.columns.at(1), 1);
    EXPECT_EQ(run.columns.at(2), 2);
    // Field 5 is found in column 3 from "WARENGRUPPEN-BEZEICHNUNG".
    EXPECT_EQ(run.columns.at(5), 3);
    // Each unmatched field the check reports gives one info line, in field order; fields it does
    // not report give none.
    EXPECT_EQ(run.messages.lines(),
              (QStringList{"Info: potentiell Fehlende Spalte: Bezeichnung2", "Info: potentiell Fehlende Spalte: Warengruppe",
                           "Info: potentiell Fehlende Spalte: Listenpreis", "Info: potentiell Fehlende Spalte: Kundenpreis",
                           "Info: potentiell Fehlende Spalte: Mengeneinheit",
                           "Info: potentiell Fehlende Spalte: Verpackungseinheit"}));
}

TEST(HeaderCheck, RightMostMatchWinsAndColumnsPast50AreNotLookedAt)
{
    // Sixty cells, most of them empty; entries are 0-based, so header[6] is column 7.
    std::vector<QString> header(60);
    header[0] = "artikel nr";
    header[1] = "Bezeichnung1";
    header[2] = "EAN";
    header[6] = "Artikel_Nr";
    header[7] = "Warengruppenbezeichnung";
    header[55] = "Kundenpreis";
    // Fills columns 9 to 50, so nothing between the matches and column 50 is empty.
    for (int c = 8; c < 50; ++c)
        header[std::size_t(c)] = QStringLiteral("X%1").arg(c);
    const HeaderRun run = check(header);
    EXPECT_TRUE(run.result.accepted);
    // Field 1 matches both column 1 and column 7; the rightmost, 7, is kept.
    EXPECT_EQ(run.columns.at(1), 7);
    EXPECT_EQ(run.columns.at(11), 3);
    // Kundenpreis stands in column 56, past the limit, so its field stays at 0, meaning unmapped.
    EXPECT_EQ(run.columns.at(7), 0);
}

TEST(HeaderCheck, RefusesASheetWithoutRequiredFields)
{
    const HeaderRun run = check({"Artikel-Nr.", "Warengruppe"});
    EXPECT_FALSE(run.result.accepted);
    // The missing required headings follow the fixed text, each one after a carriage return.
    EXPECT_EQ(run.result.refusalText,
              QStringLiteral("Tabelle enthält fehlende notwendige Kopfdaten! \rBezeichnung1\rWarengruppenbezeichnung"));
}

TEST(HeaderCheck, AnExpectedHeadingWithAnEmptyKeyMatchesTheLastEmptyHeaderCell)
{
    ExpectedHeadings headings;
    headings.set(5, QStringLiteral("Größe")); // key "GRE"
    headings.set(2, QStringLiteral("---"));   // key ""
    const HeaderRun run = check({"Artikel-Nr.", "Gre"}, headings);
    EXPECT_TRUE(run.result.accepted);
    EXPECT_EQ(run.columns.at(5), 2);
    // The empty-key heading matches the last empty header cell within the 50 columns, which is
    // column 50 here.
    EXPECT_EQ(run.columns.at(2), 50);
}

TEST(HeaderCheck, AHeaderCellWithAnErrorValueEndsTheCheck)
{
    CellStore store(QStringLiteral("e.xlsx"), ReadOptions{});
    store.addText(1, 1, "Artikel-Nr.");
    store.addError(1, 2, "#N/A");
    store.finish();
    ColumnMap columns;
    MessageList messages;
    // An error value in the header is thrown as CellError rather than reported as a message.
    EXPECT_THROW(checkHeader(store, RegionalSettings{}, ExpectedHeadings{}, columns, messages, RunLog{}), CellError);
}

TEST(IntelliMap, SynonymOrderDecidesBeforeColumnOrder)
{
    const auto map = runIntelliMap({"Bestellnummer", "Artikel-Nr.", "Kurztext", "Verkaufspreis", "ME"});
    EXPECT_EQ(map[1], QStringLiteral("Artikel-Nr."));
    EXPECT_EQ(map[2], QStringLiteral("Kurztext"));
    EXPECT_EQ(map[6], QStringLiteral("Verkaufspreis"));
    EXPECT_EQ(map[8], QStringLiteral("Bestellnummer")); // "ME" occurs in BestellnumMEr, further left
    EXPECT_EQ(map[13], QString());
}

TEST(IntelliMap, HeaderListStopsAtTheFirstEmptyCell)
{
    // The third cell is empty, so "D" is never listed; " B " is trimmed to "B".
    const auto sheet = test::makeSheet({{"A", " B ", "", "D"}});
    MessageList messages;
    EXPECT_EQ(listSheetHeaders(*sheet, RegionalSettings{}, messages, RunLog{}), (QStringList{"A", "B"}));
}

} // namespace
} // namespace dn
