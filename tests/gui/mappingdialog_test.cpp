// The mapping editor: its rows, the choices and texts of an opening, and
// "Intelli Map"; opened after a sheet that a run refused.
#include "mappingdialog.h"

#include "run/conversionrun.h"
#include "support/testfiles.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Collects the item texts in index order, so comparing the result with a header list also checks
// that the order was kept.
QStringList choicesOf(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

class MappingDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Covers construction: one panel and one editable, empty combo box per field, each with a
    // fixed name and geometry, and a caption taken from the headings passed in at creation.
    void rowsAreBuiltFromTheHeadingsAtCreation()
    {
        dn::ExpectedHeadings headings;
        headings.set(2, QStringLiteral("Kurztext"));
        TFormDatanormMapping dialog(headings);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Projekt Feldmapping Kalmora"));
        QCOMPARE(dialog.IntelliMap->text(), QStringLiteral("Intelli Map"));
        QCOMPARE(dialog.BitBtnOK->text(), QStringLiteral("OK"));
        QCOMPARE(dialog.BitbtnCancel->text(), QStringLiteral("Abbruch"));
        for (int n = 1; n <= dn::kFieldCount; ++n) {
            QWidget *panel = dialog.panel(n);
            QComboBox *combo = dialog.comboBox(n);
            QCOMPARE(panel->objectName(), QStringLiteral("Panel_%1").arg(n));
            QCOMPARE(combo->objectName(), QStringLiteral("CB_%1").arg(n));
            QCOMPARE(combo->parentWidget(), panel);
            QCOMPARE(combo->geometry(), QRect(180, 8, 305, 24));
            QVERIFY(combo->isEditable());
            QCOMPARE(combo->currentText(), QString());
            // Field 2 takes the heading set before construction. Every other field is expected to
            // show its catalogue name, and fields 1 to 9 carry the " (*)" mark.
            QString caption = n == 2 ? QStringLiteral("Kurztext") : dn::FieldCatalogue::name(n);
            if (n <= 9)
                caption += QStringLiteral(" (*)");
            QCOMPARE(panel->findChild<QLabel *>()->text(), caption);
        }
        // Later changes of the headings do not reach the captions.
        headings.set(1, QStringLiteral("ArtNr"));
        // The new heading reaches only the combo box's text. The label keeps the caption it was
        // given at creation.
        dialog.ShowExpectedHeadings(headings);
        QCOMPARE(dialog.panel(1)->findChild<QLabel *>()->text(), QStringLiteral("Artikel-Nr. (*)"));
        QCOMPARE(dialog.comboBox(1)->currentText(), QStringLiteral("ArtNr"));
    }

    // Each row gives the sheet headings, one field number and the text that Intelli Map is
    // expected to put into that field's combo box.
    void intelliMapProposesByTheFirstMatchingSynonym_data()
    {
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("proposal");
        // The synonym order decides before the column order.
        QTest::newRow("Artikel-Nr. beats Bestellnummer") << QStringList{"Bestellnummer", "Artikel-Nr."} << 1 << "Artikel-Nr.";
        QTest::newRow("third synonym Text") << QStringList{"Artikel-Nr.", "Kurztext"} << 2 << "Kurztext";
        // "Artikelnummer" contains "me" (in "mme"). Because it comes before "MENGE", it wins.
        QTest::newRow("ME inside a longer heading") << QStringList{"Preis", "Artikelnummer", "MENGE"} << 8 << "Artikelnummer";
        QTest::newRow("case of a to z ignored") << QStringList{"x", "LISTENPREIS brutto"} << 6 << "LISTENPREIS brutto";
        // Both headings contain the synonym, so the left-most one is proposed.
        QTest::newRow("left-most heading with the synonym") << QStringList{"Nettopreis EK", "EK-Preis"} << 7 << "Nettopreis EK";
        // With no headings, or with no match, the combo box stays empty.
        QTest::newRow("no heading") << QStringList{} << 1 << "";
        QTest::newRow("no synonym matches") << QStringList{"Artikel-Nr."} << 25 << "";
    }
    void intelliMapProposesByTheFirstMatchingSynonym()
    {
        QFETCH(QStringList, headers);
        QFETCH(int, field);
        QFETCH(QString, proposal);
        // The dialog is built with empty headings and given the choices, and its texts are then
        // cleared. The proposal after the click therefore comes from Intelli Map alone.
        TFormDatanormMapping dialog{dn::ExpectedHeadings()};
        dialog.SetHeaderChoices(headers);
        dialog.ShowExpectedHeadings(dn::ExpectedHeadings());
        QTest::mouseClick(dialog.IntelliMap, Qt::LeftButton);
        QCOMPARE(dialog.comboBox(field)->currentText(), proposal);
        // Intelli Map sets only the current text. The list of choices stays exactly the headers
        // given.
        QCOMPARE(choicesOf(dialog.comboBox(field)), headers);
    }

    // A run refuses a sheet without the required headings; the editor then
    // shows the sheet's headings. What it shows, Intelli Map and OK included,
    // changes nothing for the next run.
    void afterARefusedSheetTheEditorShowsItsHeadingsAndChangesNothing()
    {
        QTemporaryDir dir;
        const QString workbook = dir.filePath(QStringLiteral("liste.csv"));
        // The fourth heading is empty, so "Preis" lies beyond the first empty heading.
        dn::test::writeCsv(workbook, {{"Bestellnummer", "Kurztext", "Einheit", "", "Preis"},
                                      {"4711", "Schraube", "ST", "", "1,50"}});
        dn::ConversionRun run(dn::RegionalSettings{}, dn::RunLog{});
        QCOMPARE(run.convertWorkbook(workbook), dn::ConversionRun::Outcome::Refused);
        const QStringList headers = run.headerList();
        QCOMPARE(headers, QStringList({"Bestellnummer", "Kurztext", "Einheit"})); // up to the first empty heading

        TFormDatanormMapping dialog(run.expectedHeadings());
        bool answered = false;
        // The zero-delay timer fires only once showFor's event loop is running. The checks below
        // therefore see the dialog while it is open.
        QTimer::singleShot(0, &dialog, [&] {
            QVERIFY(dialog.isVisible());
            for (int n = 1; n <= dn::kFieldCount; ++n) {
                QCOMPARE(choicesOf(dialog.comboBox(n)), headers);
                QCOMPARE(dialog.comboBox(n)->currentText(), run.expectedHeadings().at(n));
            }
            QTest::mouseClick(dialog.IntelliMap, Qt::LeftButton);
            QCOMPARE(dialog.comboBox(1)->currentText(), QStringLiteral("Bestellnummer"));
            QCOMPARE(dialog.comboBox(2)->currentText(), QStringLiteral("Kurztext"));
            QCOMPARE(dialog.comboBox(8)->currentText(), QStringLiteral("Einheit"));
            // None of the three headings left in the list is proposed for field 5, so its text
            // stays empty.
            QCOMPARE(dialog.comboBox(5)->currentText(), QString());
            // Set before the click, since clicking OK closes the dialog and lets showFor return.
            answered = true;
            QTest::mouseClick(dialog.BitBtnOK, Qt::LeftButton);
        });
        dialog.showFor(headers, run.expectedHeadings());
        // Proves that the timer's lambda ran before showFor returned.
        QVERIFY(answered);
        QVERIFY(!dialog.isVisible());

        // After OK, the run still expects the catalogue names for every field. The dialog's texts
        // were not copied back.
        for (int n = 1; n <= dn::kFieldCount; ++n)
            QCOMPARE(run.expectedHeadings().at(n), dn::FieldCatalogue::name(n));
        // With unchanged headings, the same sheet is refused again, and the map for field 1 still
        // reads 0.
        QCOMPARE(run.convertWorkbook(workbook), dn::ConversionRun::Outcome::Refused);
        QCOMPARE(run.columnMap().at(1), 0);

        // The next opening shows the current headings again, not the proposal.
        QTimer::singleShot(0, &dialog, [&] {
            // The combo box shows the run's heading for field 1, not "Bestellnummer", which was
            // Intelli Map's proposal at the last opening.
            QCOMPARE(dialog.comboBox(1)->currentText(), QStringLiteral("Artikel-Nr."));
            QTest::mouseClick(dialog.BitbtnCancel, Qt::LeftButton);
        });
        dialog.showFor(headers, run.expectedHeadings());
        QVERIFY(!dialog.isVisible());
    }
};

// Creates the application object that the widgets need, then runs each private slot as a test.
QTEST_MAIN(MappingDialogTest)
#include "mappingdialog_test.moc"
