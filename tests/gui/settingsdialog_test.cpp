// The settings dialog over a store of its own in a temporary directory.
#include "settingsdialog.h"

#include "settings/settingsstore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class SettingsDialogTest : public QObject {
    Q_OBJECT

private:
    // One temporary directory holds the store file for every test; init deletes the file first, so
    // each test starts as on a first program start.
    QTemporaryDir m_dir;
    QString storePath() const { return m_dir.filePath(QStringLiteral("Datanorm.conf")); }
    // The dialog gets a factory rather than a store, and each call opens a new QSettings on the
    // same INI file; the path is copied into the lambda so it does not refer to this test object.
    TForm_DatanormSettings::StoreOpener opener() const
    {
        const QString path = storePath();
        return [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); };
    }
    void writeStore(const QMap<QString, QString> &values)
    {
        // clear() drops keys from an earlier write, and the QSettings destructor at the end of
        // this scope writes the values to the file before any dialog reads it.
        QSettings store(storePath(), QSettings::IniFormat);
        store.clear();
        for (auto it = values.begin(); it != values.end(); ++it)
            store.setValue(it.key(), it.value());
    }
    QMap<QString, QString> readStore() const
    {
        // With no file an empty map comes back; otherwise every key is read as text, so a stored
        // flag reads as "1".
        QMap<QString, QString> values;
        if (!QFile::exists(storePath()))
            return values;
        QSettings store(storePath(), QSettings::IniFormat);
        for (const QString &key : store.allKeys())
            values.insert(key, store.value(key).toString());
        return values;
    }
    // Shows the dialog modally and lets `answer` work in it, as a person
    // would, before exec() returns.
    static int execAnswered(TForm_DatanormSettings &dialog, const std::function<void()> &answer)
    {
        // The answer is queued before exec() starts its loop and runs once the dialog shows; with
        // the dialog as context the call is dropped if the dialog is gone. If the answer leaves
        // the dialog open, done(-1) makes exec() return -1 so the result check fails instead.
        QTimer::singleShot(0, &dialog, [&dialog, answer] {
            QVERIFY(dialog.isVisible());
            answer();
            if (dialog.isVisible())
                dialog.done(-1); // the answer did not close it: fail below instead of hanging
        });
        return dialog.exec();
    }
    static void type(QWidget *field, const QString &text)
    {
        // The field is cleared with Select All and Delete and then typed into key by key, so its
        // limits act as on a keyboard: fifty characters into InfoText2 leave forty. An editable
        // combo box gets the typing in its line edit; `field` must be a QLineEdit or such a combo
        // box.
        if (auto *combo = qobject_cast<QComboBox *>(field))
            field = combo->lineEdit();
        static_cast<QLineEdit *>(field)->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

private slots:
    void init()
    {
        QFile::remove(storePath());
    }

    void firstStartShowsInitialTextsAndDefaults()
    {
        // With no store file the defaults KLT, EUR and STCK are shown, and the unit list holds
        // exactly four entries in this order.
        TForm_DatanormSettings dialog(nullptr, opener());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Einstellungen"));
        QCOMPARE(dialog.InfoText1->text(), QStringLiteral("Datanorm-Konverter 1.0"));
        QVERIFY(dialog.InfoText1->isReadOnly());
        QCOMPARE(dialog.InfoText2->text(), QString());
        QVERIFY(!dialog.AutomatischSpeichern->isChecked());
        QCOMPARE(dialog.Edit_Hauptwarengruppe->text(), QStringLiteral("KLT"));
        QCOMPARE(dialog.EDIT_Waehrung->currentText(), QStringLiteral("EUR"));
        QCOMPARE(dialog.DefaultEinheit->currentText(), QStringLiteral("STCK"));
        QStringList units;
        for (int i = 0; i < dialog.DefaultEinheit->count(); ++i)
            units << dialog.DefaultEinheit->itemText(i);
        QCOMPARE(units, QStringList({"STCK", "LFM", "M", "KG"}));
        QVERIFY(!QFile::exists(storePath())); // nothing is written before OK
        // The object names equal the member names, so the widgets can also be found by name.
        QCOMPARE(dialog.findChild<QCheckBox *>(QStringLiteral("AutomatischSpeichern")), dialog.AutomatischSpeichern);
        QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("EDIT_Waehrung")), dialog.EDIT_Waehrung);
        QCOMPARE(dialog.BitBtn1->text(), QStringLiteral("OK"));
        QVERIFY(dialog.BitBtn1->isDefault());
        QCOMPARE(dialog.BitbtnCancel->text(), QStringLiteral("Abbruch"));
    }

    void storedValuesAreReadAsTheCommandReadsThem_data()
    {
        // "-" leaves AutoSave out of the store. Only "0" unticks the box; a missing value, "1" and
        // any other text such as "nein" tick it.
        QTest::addColumn<QString>("autoSave"); // "-" for no value
        QTest::addColumn<bool>("ticked");
        QTest::newRow("no value") << "-" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("other text") << "nein" << true;
    }
    void storedValuesAreReadAsTheCommandReadsThem()
    {
        QFETCH(QString, autoSave);
        QFETCH(bool, ticked);
        // A stored text longer than the field's typing limit arrives whole.
        QMap<QString, QString> stored{{"Info1", "not read back"},
                                      {"Info2", QString(45, u'x')},
                                      {"Info3", "Drei"},
                                      {"HWG", "ABCD"},
                                      {"EUR", " CHF "},
                                      {"ME", "KG"}};
        if (autoSave != "-")
            stored.insert("AutoSave", autoSave);
        writeStore(stored);

        TForm_DatanormSettings dialog(nullptr, opener());
        // The stored Info1 is ignored: InfoText1 shows dn::ownerText() whatever the store holds.
        QCOMPARE(dialog.InfoText1->text(), dn::ownerText());
        QCOMPARE(dialog.InfoText2->text(), QString(45, u'x'));
        QCOMPARE(dialog.Edit_Hauptwarengruppe->text(), QStringLiteral("ABCD"));
        // The field keeps the currency's blanks; only after applySettingsValues does the run have
        // "CHF".
        QCOMPARE(dialog.EDIT_Waehrung->currentText(), QStringLiteral(" CHF "));
        QCOMPARE(dialog.DefaultEinheit->currentText(), QStringLiteral("KG"));
        QCOMPARE(dialog.AutomatischSpeichern->isChecked(), ticked);
        QCOMPARE(dialog.autoSave(), ticked);

        // A run takes exactly what datanorm-convert takes from the same store.
        QSettings store(storePath(), QSettings::IniFormat);
        // The command's path, loadSettings followed by applySettingsValues, is the reference that
        // each run field taken from the dialog's values() must match.
        const dn::SettingsValues expected = dn::loadSettings(store);
        dn::RunSettings fromDialog, fromCommand;
        dn::applySettingsValues(dialog.values(), fromDialog);
        dn::applySettingsValues(expected, fromCommand);
        QCOMPARE(fromDialog.info1, fromCommand.info1);
        QCOMPARE(fromDialog.info2, fromCommand.info2);
        QCOMPARE(fromDialog.info3, fromCommand.info3);
        QCOMPARE(fromDialog.hauptwarengruppe, fromCommand.hauptwarengruppe);
        QCOMPARE(fromDialog.waehrung, QStringLiteral("CHF"));
        QCOMPARE(fromDialog.waehrung, fromCommand.waehrung);
        QCOMPARE(fromDialog.mengeneinheit, fromCommand.mengeneinheit);
    }

    void okStoresTheFieldsAsTyped()
    {
        TForm_DatanormSettings dialog(nullptr, opener());
        const int result = execAnswered(dialog, [&] {
            // InfoText2 takes at most 40 characters, so ten of the fifty are dropped.
            type(dialog.InfoText2, QString(50, u'a')); // typing stops at 40
            type(dialog.InfoText3, QStringLiteral("Dritter Text"));
            type(dialog.Edit_Hauptwarengruppe, QStringLiteral("   "));
            type(dialog.EDIT_Waehrung, QStringLiteral(" USD "));
            type(dialog.DefaultEinheit, QStringLiteral("LFM"));
            dialog.AutomatischSpeichern->setChecked(true);
            dialog.BitBtn1->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        // Compared whole, so exactly these eight keys are written: Info1 from dn::ownerText(),
        // CodePage as "dos" with no field for it, the currency with its blanks, and HWG as "KLT"
        // because a field of blanks gets the default on OK, in the field as well.
        const QMap<QString, QString> expected{{"Info1", dn::ownerText()},
                                              {"Info2", QString(40, u'a')},
                                              {"Info3", "Dritter Text"},
                                              {"HWG", "KLT"}, // blanks only: the default, on OK
                                              {"EUR", " USD "},
                                              {"ME", "LFM"},
                                              {"AutoSave", "1"},
                                              {"CodePage", "dos"}};
        QCOMPARE(readStore(), expected);
        QCOMPARE(dialog.Edit_Hauptwarengruppe->text(), QStringLiteral("KLT"));
        dn::RunSettings run;
        dn::applySettingsValues(dialog.values(), run);
        // The stored currency keeps its blanks; the run trims " USD " to "USD".
        QCOMPARE(run.waehrung, QStringLiteral("USD"));

        // The next start of the program reads it back.
        TForm_DatanormSettings again(nullptr, opener());
        // A new dialog over the same file reads back what OK wrote.
        QCOMPARE(again.InfoText2->text(), QString(40, u'a'));
        QCOMPARE(again.EDIT_Waehrung->currentText(), QStringLiteral(" USD "));
        QVERIFY(again.AutomatischSpeichern->isChecked());
    }

    // The dialog has no field for the code page; confirming it must not turn
    // a stored strict code page back into the default.
    void okKeepsTheStoredCodePage()
    {
        writeStore({{"HWG", "ABC"}, {"CodePage", "850"}});
        TForm_DatanormSettings dialog(nullptr, opener());
        // The stored "850" is read as dn::CodePage::Cp850 and written back unchanged after OK.
        QCOMPARE(dialog.values().codePage, dn::CodePage::Cp850);
        const int result = execAnswered(dialog, [&] { dialog.BitBtn1->click(); });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(readStore().value("CodePage"), QStringLiteral("850"));
    }

    void cancelRestoresWhatTheOpeningShowedButTheUnit_data()
    {
        // false cancels with the Abbruch button, true with Escape; both must give Rejected.
        QTest::addColumn<bool>("escape");
        QTest::newRow("Abbruch") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelRestoresWhatTheOpeningShowedButTheUnit()
    {
        QFETCH(bool, escape);
        // AutoSave "0" starts the box unticked, so ticking it in the second opening shows whether
        // Cancel takes it back.
        writeStore({{"Info2", "Zwei"}, {"Info3", "Drei"}, {"HWG", "ABC"}, {"EUR", "EUR"}, {"ME", "STCK"},
                    {"AutoSave", "0"}});
        const QMap<QString, QString> before = readStore();
        TForm_DatanormSettings dialog(nullptr, opener());

        // A first opening confirmed with OK moves what Cancel returns to.
        execAnswered(dialog, [&] {
            type(dialog.InfoText2, QStringLiteral("Neu"));
            dialog.BitBtn1->click();
        });
        // After OK the store holds "Neu" for Info2, and Cancel later returns to that rather than
        // to the "Zwei" first written.
        const QMap<QString, QString> afterOk = readStore();
        QCOMPARE(afterOk.value("Info2"), QStringLiteral("Neu"));

        const int result = execAnswered(dialog, [&] {
            type(dialog.InfoText2, QStringLiteral("Verworfen"));
            type(dialog.InfoText3, QStringLiteral("Verworfen"));
            type(dialog.Edit_Hauptwarengruppe, QStringLiteral("XYZ"));
            type(dialog.EDIT_Waehrung, QStringLiteral("CHF"));
            type(dialog.DefaultEinheit, QStringLiteral("KG"));
            dialog.AutomatischSpeichern->setChecked(true);
            if (escape)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.BitbtnCancel->click();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(dialog.InfoText1->text(), dn::ownerText());
        // Every field but the unit shows again what the second opening showed, whatever was typed
        // before cancelling.
        QCOMPARE(dialog.InfoText2->text(), QStringLiteral("Neu"));
        QCOMPARE(dialog.InfoText3->text(), QStringLiteral("Drei"));
        QCOMPARE(dialog.Edit_Hauptwarengruppe->text(), QStringLiteral("ABC"));
        QCOMPARE(dialog.EDIT_Waehrung->currentText(), QStringLiteral("EUR"));
        QVERIFY(!dialog.AutomatischSpeichern->isChecked());
        // The unit is not restored: the next run uses it, the store does not have it.
        QCOMPARE(dialog.DefaultEinheit->currentText(), QStringLiteral("KG"));
        QCOMPARE(dialog.values().defaultEinheit, QStringLiteral("KG"));
        // Cancel writes nothing; because the first OK changed the store, equality with afterOk
        // shows the store is the one OK left, not the one from the start.
        QCOMPARE(readStore(), afterOk);
        QVERIFY(before != afterOk);
    }

    void closingByTheFrameKeepsTheEditsUnstored()
    {
        TForm_DatanormSettings dialog(nullptr, opener());
        // Closing by the frame neither stores nor restores: the edits stay in the dialog and no
        // store file is made.
        const int result = execAnswered(dialog, [&] {
            type(dialog.InfoText2, QStringLiteral("Ungespeichert"));
            // An empty text only presses Delete, so the field is left cleared.
            type(dialog.Edit_Hauptwarengruppe, QString());
            type(dialog.DefaultEinheit, QString());
            dialog.AutomatischSpeichern->setChecked(true);
            dialog.close();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(!QFile::exists(storePath()));
        // No default filled in: the cleared fields stay empty in the dialog...
        QCOMPARE(dialog.Edit_Hauptwarengruppe->text(), QString());
        QCOMPARE(dialog.DefaultEinheit->currentText(), QString());
        QCOMPARE(dialog.InfoText2->text(), QStringLiteral("Ungespeichert"));
        QVERIFY(dialog.autoSave());
        // ...and the run falls back on its own defaults.
        dn::RunSettings run;
        dn::applySettingsValues(dialog.values(), run);
        QCOMPARE(run.info2, QStringLiteral("Ungespeichert"));
        QCOMPARE(run.hauptwarengruppe, QStringLiteral("KLT"));
        // The run's own unit default is "STK", while the dialog's default entry is "STCK".
        QCOMPARE(run.mengeneinheit, QStringLiteral("STK"));

        // The next opening fills the defaults in again.
        execAnswered(dialog, [&] {
            // Opening again puts the defaults back into the two cleared fields.
            QCOMPARE(dialog.Edit_Hauptwarengruppe->text(), QStringLiteral("KLT"));
            QCOMPARE(dialog.DefaultEinheit->currentText(), QStringLiteral("STCK"));
            dialog.BitbtnCancel->click();
        });
    }

    void anUnwritableStoreKeepsTheValuesForThisRun()
    {
        // The store's path is a directory: nothing can be written there.
        const QString blocked = m_dir.filePath(QStringLiteral("blocked"));
        // A directory stands at the file's path, so QSettings cannot write the store there.
        QVERIFY(QDir().mkpath(blocked + QStringLiteral("/Datanorm.conf")));
        TForm_DatanormSettings dialog(nullptr, [blocked] {
            return std::make_unique<QSettings>(blocked + QStringLiteral("/Datanorm.conf"), QSettings::IniFormat);
        });
        const int result = execAnswered(dialog, [&] {
            type(dialog.InfoText3, QStringLiteral("Nur jetzt"));
            dialog.BitBtn1->click();
        });
        QCOMPARE(result, int(QDialog::Accepted));
        // OK still accepts, and values() carries the typed text for this run though it could not
        // be stored.
        QCOMPARE(dialog.values().infoText3, QStringLiteral("Nur jetzt"));
    }
};

QTEST_MAIN(SettingsDialogTest)
#include "settingsdialog_test.moc"
