// The main window driven as a user drives it: open a workbook, look at the
// views and the status bar, save, answer the questions, change settings,
// meet a refused sheet, cancel a run or a save by closing the window; the
// record caches; and the batch run of the DataNorm program against
// datanorm-convert, and sent a terminating signal.
//
// Every dialog is answered by the test as soon as it is shown (Answers);
// a dialog nobody expected is closed and fails the test.
#include "application.h"
#include "commandline.h"
#include "mainwindow.h"
#include "mappingdialog.h"
#include "recordmodel.h"
#include "saveindialog.h"
#include "settingsdialog.h"
#include "startup.h"

#include "output/filewriter.h"
#include "output/tempfile.h"
#include "run/batchjob.h"

#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QDebug>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The header row of every generated workbook: eight headings that checkHeader accepts, so these
// sheets are converted rather than refused.
const QStringList kHeader = {"Artikel-Nr.", "Bezeichnung1", "Bezeichnung2", "Warengruppe",
                             "Warengruppenbezeichnung", "Listenpreis", "Kundenpreis", "Mengeneinheit"};

// A failing QVERIFY returns only from this helper, but it still marks the current test as failed.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty bytes, so a comparison with a file that should
    // exist still fails instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using Snapshot = std::map<QString, QByteArray>;

// Every file of the directory, hidden ones too, with its bytes.
Snapshot snapshot(const QString &dir)
{
    Snapshot files;
    // Hidden files are listed too because temporary files start with a dot
    // (".DATANORM.001.tmp-..."); the map keeps names sorted, so two snapshots compare name by
    // name.
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
        files[name] = readBytes(dir + u'/' + name);
    return files;
}

// A ";"-separated CSV workbook.
void writeCsv(const QString &path, const QList<QStringList> &rows)
{
    QByteArray bytes;
    for (const QStringList &row : rows)
        bytes += row.join(u';').toUtf8() + "\r\n";
    writeBytes(path, bytes);
}

// The header and then `count` articles. Article 3, for example, is "3;Artikel 3 Größe;;G3;Gruppe
// 3;13,50;8,25;ST": prices with a decimal comma, and seven groups by r % 7.
QList<QStringList> articles(int count)
{
    QList<QStringList> rows{kHeader};
    for (int r = 1; r <= count; ++r)
        rows.append({QString::number(r), QStringLiteral("Artikel %1 Größe").arg(r), QString(),
                     QStringLiteral("G%1").arg(r % 7), QStringLiteral("Gruppe %1").arg(r % 7),
                     QStringLiteral("%1,50").arg(r + 10), QStringLiteral("%1,25").arg(r + 5), QStringLiteral("ST")});
    return rows;
}

// Answers modal windows one after the other as they appear.
class Answers : public QObject {
public:
    using Answer = std::function<void(QWidget *)>;

    // Polls every 5 ms. The timer keeps firing inside the nested event loop of a modal exec(), so
    // the answer runs while the call that opened the window is still blocked.
    Answers()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &Answers::tick);
        m_timer.start();
    }
    void add(Answer answer) { m_queue.append(std::move(answer)); }
    bool done() const { return m_queue.isEmpty(); }
    // Modal windows that came when no answer was waiting (window titles).
    QStringList unexpected;

private:
    // Gives each appearance of a modal window exactly one answer. m_last keeps a window that is
    // still open from being answered again on later ticks, and it is cleared once no modal window
    // is visible.
    void tick()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) {
            m_last = nullptr;
            return;
        }
        if (w == m_last)
            return;
        m_last = w;
        // No answer is queued: the title and any message text are recorded and a dialog is
        // rejected. A modal widget that is not a QDialog stays open.
        if (m_queue.isEmpty()) {
            unexpected.append(w->windowTitle() + QStringLiteral(": ") +
                              (qobject_cast<QMessageBox *>(w) ? static_cast<QMessageBox *>(w)->text() : QString()));
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
            return;
        }
        const Answer answer = m_queue.takeFirst();
        answer(w);
        // The answer closed the window, so a reused dialog shown again counts as a new appearance
        // and takes the next answer.
        if (!w->isVisible()) // answered: the same window may come again
            m_last = nullptr;
    }

    QTimer m_timer;
    QList<Answer> m_queue;
    // A QPointer, so a window deleted between ticks compares as null instead of dangling.
    QPointer<QWidget> m_last;
};

// Logs the expected and the actual class and returns null, so a wrong window gets no answer from
// the caller's lambda.
template <typename T> T *as(QWidget *w)
{
    T *t = qobject_cast<T *>(w);
    if (!t)
        qWarning("expected a %s, got a %s titled %s", T::staticMetaObject.className(), w->metaObject()->className(),
                 qPrintable(w->windowTitle()));
    return t;
}

Answers::Answer chooseFile(const QString &path)
{
    return [path](QWidget *w) {
        if (auto *d = as<QFileDialog>(w)) {
            // What the dialog reports when a person picks the file and
            // presses Open (its folder view lists files in the background,
            // too late for a test).
            emit d->fileSelected(path);
            // Ends the dialog's exec() as accepted right after reporting the file, so the window's
            // code sees the path.
            static_cast<QDialog *>(d)->done(QDialog::Accepted);
        }
    };
}

Answers::Answer chooseDirectory(const QString &path)
{
    return [path](QWidget *w) {
        // Sets the directory, then clicks BitBtn1 to close the dialog with it.
        if (auto *d = as<TForm_DatanormSaveIn>(w)) {
            d->setCurrentDirectory(path);
            d->BitBtn1->click();
        }
    };
}

// Checks the box's caption and text, then presses `button`.
Answers::Answer messageBox(const QString &caption, const QString &text, QMessageBox::StandardButton button,
                           QString *seen = nullptr)
{
    return [=](QWidget *w) {
        auto *box = as<QMessageBox>(w);
        if (!box)
            return;
        if (seen)
            *seen = box->windowTitle() + u'|' + box->text();
        // A null caption accepts any box and only records it and presses the button; with a
        // caption, a different title or text only logs a warning, and the button is still pressed.
        if (!caption.isNull() && (box->windowTitle() != caption || box->text() != text))
            qWarning("unexpected box: %s | %s", qPrintable(box->windowTitle()), qPrintable(box->text()));
        box->button(button)->click();
    };
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // One temporary directory for all test functions of this object. Files written by one test
    // stay for later ones; aSignalDuringABatchRunLeavesNoTemporaryFile relies on this to reuse its
    // large workbook.
    QTemporaryDir m_dir;
    // Owns every window; m_main points into it and is cleared in cleanup().
    dn::gui::Windows m_windows;
    TForm_DatanormMain *m_main = nullptr;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Each call of the opener makes a new QSettings over the same INI file in m_dir, so the
    // settings dialog never touches the user's own store.
    TForm_DatanormSettings::StoreOpener storeOpener() const
    {
        const QString store = path(QStringLiteral("settings.conf"));
        return [store] { return std::make_unique<QSettings>(store, QSettings::IniFormat); };
    }

    void openWindow(const QStringList &arguments = {})
    {
        m_windows = dn::gui::createWindows(arguments, dn::RegionalSettings{}, dn::RunLog{}, storeOpener());
        m_main = m_windows.main.get();
        m_main->setPersonPresent(true);
        // A fixed day, so output that depends on the date is the same on every run of the tests.
        m_main->run().setToday(QDate(2017, 12, 10));
    }

    // Opens `workbook` with the open button and waits for the run's end.
    // `then`: the answers to what the run shows afterwards.
    bool open(Answers &answers, const QString &workbook, const QList<Answers::Answer> &then = {})
    {
        // The spy is set up before the click, so a runFinished emitted before wait() begins is
        // still counted; hence the count() check first.
        QSignalSpy finished(m_main, &TForm_DatanormMain::runFinished);
        answers.add(chooseFile(workbook));
        for (const auto &answer : then)
            answers.add(answer);
        m_main->But1->click();
        // Waits up to 20 seconds; false means the run never signalled its end.
        return finished.count() > 0 || finished.wait(20000);
    }

    bool save(Answers &answers, const QString &directory)
    {
        QSignalSpy finished(m_main, &TForm_DatanormMain::saveFinished);
        answers.add(chooseDirectory(directory));
        m_main->But3->click();
        return finished.count() > 0 || finished.wait(20000);
    }

    QStringList runLines(const dn::LineBuffer &buffer) const { return buffer.lines(); }

private slots:
    void init()
    {
        // Removes the store so every test starts from the default settings.
        QFile::remove(path(QStringLiteral("settings.conf")));
        openWindow();
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main));
    }

    void cleanup()
    {
        // Replacing the Windows value destroys the previous windows before the next init() builds
        // new ones.
        m_windows = {};
        m_main = nullptr;
    }

    void theWindowAsCreated()
    {
        QCOMPARE(m_main->windowTitle(), QStringLiteral("QUOR DATANORM Konverter 2017"));
        QCOMPARE(m_main->But1->text(), QStringLiteral("Tabelle ö&ffnen"));
        QCOMPARE(m_main->But3->text(), QStringLiteral("Datanorm &speichern"));
        QCOMPARE(m_main->BitBtn4->text(), QStringLiteral("&Beenden"));
        QVERIFY(!m_main->But3->isEnabled());
        QVERIFY(!m_main->P2->isEnabled());
        QVERIFY(m_main->Rabatte->isHidden());
        const QList<std::pair<QAction *, QString>> items{
            {m_main->P1, "Ctrl+O"}, {m_main->P2, "Ctrl+S"}, {m_main->Einstellungen1, "Ctrl+E"},
            {m_main->Beenden1, "Ctrl+F4"}, {m_main->Mappingfileffnen1, ""}, {m_main->Version11R100520001, ""}};
        // Each action's key sequence as text; an empty string means no shortcut.
        for (const auto &[action, shortcut] : items)
            QCOMPARE(action->shortcut().toString(), shortcut);
        QCOMPARE(m_main->Datei1->title(), QStringLiteral("&Datei"));
        QCOMPARE(m_main->Mappingbearbeiten1->text(), QStringLiteral("Mapping bearbeiten"));
        QCOMPARE(m_main->OpenDialog1->windowTitle(),
                 QStringLiteral("Exceldatei mit den Stammdaten für die Konvertierung öffnen"));
        QVERIFY(m_main->OpenDialog1->nameFilters().first().startsWith(QStringLiteral("Excel Dateien (*.XL*)")));
        QCOMPARE(m_main->OpenDialog2->windowTitle(), QStringLiteral("Mappingfile für Konvertierung öffnen"));
        QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("Kalmora 4 Konverter"));
    }

    void openingAWorkbookShowsItsRecordsAndEnablesSaving()
    {
        const QString workbook = path(QStringLiteral("list.csv"));
        writeCsv(workbook, articles(3));
        Answers answers;
        QVERIFY(open(answers, workbook));
        QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join('\n')));

        // The first message line of a run names the decimal separator in use; comma here, from the
        // default RegionalSettings.
        QCOMPARE(m_main->RichEdit_Error->lines().value(0), QStringLiteral("Info DecimalSeparator: ,"));
        QCOMPARE(m_main->statusText(1), QStringLiteral("Geöffnet Tabelle: ") + workbook);
        QCOMPARE(m_main->statusText(0), QStringLiteral("0 / 4"));
        QVERIFY(m_main->But3->isEnabled());
        QVERIFY(m_main->P2->isEnabled());
        QCOMPARE(m_main->Data->lines(), m_main->run().data().lines());
        // One line plus two per article: 1 + 3 * 2 = 7 for three articles.
        QCOMPARE(m_main->Data->lines().size(), 1 + 3 * 2);
        QVERIFY(m_main->Data->lines().at(1).contains(QStringLiteral("Artikel 1 Größe")));
        QCOMPARE(m_main->Waren->lines(), m_main->run().waren().lines());
        QCOMPARE(m_main->Preise->lines(), m_main->run().preise().lines());
        QCOMPARE(m_main->RichEdit_Error->lines(), m_main->run().messages().lines());

        // A second workbook that the reader cannot open: an error box naming
        // the file and the cause; saving stays off, the program goes on.
        const QString broken = path(QStringLiteral("broken.xlsx"));
        // Starts like a zip archive and then holds nothing more, so the reader fails to open it.
        writeBytes(broken, QByteArray("PK\x03\x04") + " this is no workbook");
        QString seen;
        QVERIFY(open(answers, broken, {messageBox(QString(), QString(), QMessageBox::Ok, &seen)}));
        QVERIFY2(seen.startsWith(QStringLiteral("Kalmora 4 Konverter|") + broken + QStringLiteral(": ")),
                 qPrintable(seen + u'/' + answers.unexpected.join(u'/') + u'/' + m_main->statusText(1) + u'/' +
                            m_main->RichEdit_Error->lines().join(u'/')));
        // A failed open clears the views back to the separator line and turns saving off, while
        // status field 1 still names the earlier workbook.
        QCOMPARE(m_main->RichEdit_Error->lines(), QStringList{QStringLiteral("Info DecimalSeparator: ,")});
        QCOMPARE(m_main->Data->lines(), QStringList());
        QCOMPARE(m_main->statusText(1), QStringLiteral("Geöffnet Tabelle: ") + workbook); // unchanged
        QVERIFY(!m_main->But3->isEnabled());
        QVERIFY(m_main->But1->isEnabled());
        QVERIFY(m_main->isVisible());
    }

    void savingAsksBeforeOverwritingAnExistingSet()
    {
        const QString workbook = path(QStringLiteral("save.csv"));
        writeCsv(workbook, articles(5));
        Answers answers;
        QVERIFY(open(answers, workbook));
        const QString expected = path(QStringLiteral("expected"));
        // The reference set, written straight from the run's buffers, to compare with what the
        // save button writes.
        dn::saveDatanormFiles(expected, m_main->run().output()->buffers());

        const QString target = path(QStringLiteral("out/new"));
        QVERIFY(QDir().mkpath(target));
        QVERIFY(save(answers, target)); // no question: no DATANORM.001 there yet
        QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join('\n')));
        for (const char *name : {"DATANORM.001", "DATANORM.WRG", "DATPREIS.001", "QuorKonverter.LOG"})
            QCOMPARE(readBytes(target + u'/' + QLatin1String(name)), readBytes(expected + u'/' + QLatin1String(name)));

        // Saving there again asks; No writes nothing.
        writeBytes(target + QStringLiteral("/DATANORM.001"), "changed");
        const QString question = QStringLiteral("In diesem Verzeichnis sind bereits Dateien vorhanden!\n"
                                                "Sollen diese überschreiben werden?");
        QSignalSpy saved(m_main, &TForm_DatanormMain::saveFinished);
        answers.add(chooseDirectory(target));
        answers.add(messageBox(QStringLiteral("Warnung"), question, QMessageBox::No));
        m_main->But3->click();
        // Waits until both answers were used; the 50 ms that follow give a late saveFinished time
        // to arrive.
        QTRY_VERIFY(answers.done());
        QTest::qWait(50);
        QCOMPARE(saved.count(), 0);
        QCOMPARE(readBytes(target + QStringLiteral("/DATANORM.001")), QByteArray("changed"));

        // Yes overwrites.
        QString seen;
        answers.add(chooseDirectory(target));
        answers.add(messageBox(QStringLiteral("Warnung"), question, QMessageBox::Yes, &seen));
        m_main->But3->click();
        // saved was set up before the "No" attempt, which gave no signal; this is its first count.
        QVERIFY(saved.wait(20000) || saved.count() > 0);
        QCOMPARE(seen, QStringLiteral("Warnung|") + question);
        QCOMPARE(readBytes(target + QStringLiteral("/DATANORM.001")), readBytes(expected + QStringLiteral("/DATANORM.001")));
        // The status bar shows what the check of the written set found.
        QVERIFY2(m_main->statusText(2).startsWith(QStringLiteral("Prüfung: 0 errors, 0 warnings")),
                 qPrintable(m_main->statusText(2)));

        // A set that cannot be written: the error box names the file, the
        // program goes on.
        const QString blocked = path(QStringLiteral("blocked"));
        // A directory stands where DATANORM.001 should be written, so writing the set there fails.
        QVERIFY(QDir().mkpath(blocked + QStringLiteral("/DATANORM.001")));
        QString error;
        answers.add(chooseDirectory(blocked));
        answers.add(messageBox(QStringLiteral("Warnung"), question, QMessageBox::Yes));
        answers.add(messageBox(QString(), QString(), QMessageBox::Ok, &error));
        m_main->But3->click();
        // The second saveFinished on this spy; the failed save still ends with the signal.
        QVERIFY(saved.wait(20000) || saved.count() > 1);
        QVERIFY2(error.contains(blocked), qPrintable(error));
        QVERIFY(m_main->But3->isEnabled());
        QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join('\n')));
    }

    void automaticSavingFollowsOnlyARunThatCanBeSaved()
    {
        // With automatic saving on, a run that can be saved is followed by the directory question
        // and a save, with no click on the save button.
        m_windows.settings->AutomatischSpeichern->setChecked(true);
        const QString good = path(QStringLiteral("auto.csv"));
        writeCsv(good, articles(2));
        const QString target = path(QStringLiteral("auto-out"));
        QVERIFY(QDir().mkpath(target));
        Answers answers;
        QSignalSpy saved(m_main, &TForm_DatanormMain::saveFinished);
        answers.add(chooseFile(good));
        answers.add(chooseDirectory(target));
        m_main->But1->click();
        QVERIFY(saved.wait(20000) || saved.count() > 0);
        QVERIFY(QFile::exists(target + QStringLiteral("/DATANORM.001")));
        const QByteArray before = readBytes(target + QStringLiteral("/DATANORM.001"));

        // A refused sheet: the box and the editor, but no save over the good set.
        const QString refused = path(QStringLiteral("refused.csv"));
        // None of these headings matches a required field, so the sheet is refused.
        writeCsv(refused, {{"Nr", "Name", "Gruppe"}, {"1", "a", "b"}});
        QVERIFY(open(answers, refused,
                     {messageBox(QString(), QString(), QMessageBox::Ok), [](QWidget *w) {
                          if (auto *d = as<TFormDatanormMapping>(w))
                              d->BitBtnOK->click();
                      }}));
        QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join('\n')));
        // Still the single save of the good run: a refused run starts none.
        QCOMPARE(saved.count(), 1);
        QCOMPARE(readBytes(target + QStringLiteral("/DATANORM.001")), before);
    }

    void aRefusedSheetShowsItsMissingHeadingsAndTheMappingEditor()
    {
        const QString workbook = path(QStringLiteral("refused.csv"));
        writeCsv(workbook, {{"Nr", "Artikelname", "Gruppe", "Preis"}, {"1", "a", "b", "1"}});
        Answers answers;
        QString box;
        QStringList choices;
        QString intelli, shown;
        // Records the workbook's headings offered in the first combo box and the second combo box
        // before and after "Intelli Map", then confirms with OK.
        const Answers::Answer editorAnswer = [&](QWidget *w) {
            auto *editor = as<TFormDatanormMapping>(w);
            if (!editor)
                return;
            for (int i = 0; i < editor->comboBox(1)->count(); ++i)
                choices.append(editor->comboBox(1)->itemText(i));
            shown = editor->comboBox(2)->currentText();
            editor->IntelliMap->click();
            intelli = editor->comboBox(2)->currentText();
            editor->BitBtnOK->click();
        };
        QVERIFY(open(answers, workbook, {messageBox(QString(), QString(), QMessageBox::Ok, &box), editorAnswer}));
        QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join('\n')));
        QCOMPARE(box, QStringLiteral("Kalmora 4 Konverter|Tabelle enthält fehlende notwendige Kopfdaten! \n"
                                     "Artikel-Nr.\nBezeichnung1\nWarengruppenbezeichnung"));
        QCOMPARE(choices, (QStringList{"Nr", "Artikelname", "Gruppe", "Preis"}));
        QCOMPARE(shown, QStringLiteral("Bezeichnung1"));
        QCOMPARE(intelli, QStringLiteral("Artikelname"));
        QCOMPARE(m_main->statusText(1), QStringLiteral("Ungültige Tabelle: ") + workbook);
        QCOMPARE(m_main->statusText(0), QString());
        QVERIFY(!m_main->But3->isEnabled());
        QCOMPARE(m_main->Data->lines(), QStringList());
        // OK after "Intelli Map" changes nothing: the next check is the same.
        QCOMPARE(m_main->run().expectedHeadings().at(2), QStringLiteral("Bezeichnung1"));

        // From the menu, between runs, the editor offers no headings.
        int offered = -1;
        // From the menu with no run open, the editor is expected to list no sheet headings; it is
        // then cancelled.
        answers.add([&](QWidget *w) {
            if (auto *editor = as<TFormDatanormMapping>(w)) {
                offered = editor->comboBox(1)->count();
                editor->BitbtnCancel->click();
            }
        });
        m_main->Mappingbearbeiten1->trigger();
        QCOMPARE(offered, 0);
    }

    void settingsOkCancelAndCloseByFrame()
    {
        auto *settings = m_windows.settings;
        Answers answers;
        // Queues the answer and then triggers the menu entry; the dialog's exec() blocks inside
        // trigger(), and the answer runs during it.
        auto edit = [&](const QString &group, const std::function<void(TForm_DatanormSettings *)> &close) {
            answers.add([=](QWidget *w) {
                auto *d = as<TForm_DatanormSettings>(w);
                if (!d)
                    return;
                d->Edit_Hauptwarengruppe->setText(group);
                close(d);
            });
            m_main->Einstellungen1->trigger();
        };
        // OK both stores the value in the INI file and hands it to the run.
        edit(QStringLiteral("ABC"), [](TForm_DatanormSettings *d) { d->BitBtn1->click(); });
        QCOMPARE(QSettings(path(QStringLiteral("settings.conf")), QSettings::IniFormat).value("HWG").toString(),
                 QStringLiteral("ABC"));
        QCOMPARE(m_main->run().runValues().settings.hauptwarengruppe, QStringLiteral("ABC"));

        // Cancel returns the field to the stored value, and the run keeps it.
        edit(QStringLiteral("XYZ"), [](TForm_DatanormSettings *d) { d->BitbtnCancel->click(); });
        QCOMPARE(settings->Edit_Hauptwarengruppe->text(), QStringLiteral("ABC"));
        QCOMPARE(m_main->run().runValues().settings.hauptwarengruppe, QStringLiteral("ABC"));

        // Closing by the frame passes the value to the run without storing it, as the two checks
        // below show.
        edit(QStringLiteral("QQ"), [](TForm_DatanormSettings *d) { d->close(); });
        QCOMPARE(m_main->run().runValues().settings.hauptwarengruppe, QStringLiteral("QQ"));
        QCOMPARE(QSettings(path(QStringLiteral("settings.conf")), QSettings::IniFormat).value("HWG").toString(),
                 QStringLiteral("ABC"));
        QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join('\n')));

        // The run takes the values: the main product group record.
        const QString workbook = path(QStringLiteral("groups.csv"));
        writeCsv(workbook, articles(1));
        QVERIFY(open(answers, workbook));
        // The second line of Waren starts with the main group text set in the dialog.
        QVERIFY2(m_main->Waren->lines().value(1).startsWith(QStringLiteral("S;;QQ;")),
                 qPrintable(m_main->Waren->lines().join('\n')));
    }

    void choosingAMappingFileAppliesItToTheNextRuns()
    {
        const QString workbook = path(QStringLiteral("mapped.csv"));
        writeCsv(workbook, {{"Nummer", "Bezeichnung1", "Warengruppenbezeichnung"}, {"7", "Sieben", "G"}});
        const QString map = path(QStringLiteral("map.ini"));
        // An INI mapping that expects the heading "Nummer" for the field "Artikel-Nr.".
        writeBytes(map, "[Mapping]\nArtikel-Nr.=Nummer\n");
        Answers answers;
        answers.add(chooseFile(map));
        m_main->Mappingfileffnen1->trigger();
        QTRY_VERIFY(answers.done());
        QCOMPARE(m_main->mapFile(), map);
        QCOMPARE(m_main->run().expectedHeadings().at(1), QStringLiteral("Nummer"));
        // Two runs with the same mapping: both are accepted and both enable saving.
        for (int i = 0; i < 2; ++i) { // the same columns on every run
            QVERIFY(open(answers, workbook));
            QVERIFY(m_main->But3->isEnabled());
        }
        // Cancelling the dialog changes nothing.
        answers.add([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
        m_main->Mappingfileffnen1->trigger();
        QCOMPARE(m_main->mapFile(), map);
        QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join('\n')));
    }

    void closingTheWindowDuringARunCancelsIt()
    {
        const QString small = path(QStringLiteral("small.csv"));
        writeCsv(small, articles(2));
        Answers answers;
        QVERIFY(open(answers, small));
        const QStringList data = m_main->Data->lines();
        const QString saved = path(QStringLiteral("kept"));
        QVERIFY(QDir().mkpath(saved));
        QVERIFY(save(answers, saved));
        const QByteArray savedBytes = readBytes(saved + QStringLiteral("/DATANORM.001"));

        const QString big = path(QStringLiteral("big.csv"));
        // 150000 articles, so the run is still going when the checks below look at the window.
        writeCsv(big, articles(150000));
        QSignalSpy finished(m_main, &TForm_DatanormMain::runFinished);
        // Starts the run directly, with no file dialog, and returns while it is still going.
        m_main->ConvertWorkbook(big);
        // While it runs, every command that would disturb it is off.
        QVERIFY(m_main->isBusy());
        for (QAction *a : {m_main->P1, m_main->P2, m_main->Mappingfileffnen1, m_main->Mappingbearbeiten1,
                           m_main->Einstellungen1})
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        QVERIFY(!m_main->But1->isEnabled());
        QVERIFY(!m_main->But3->isEnabled());
        QCOMPARE(m_main->RichEdit_Error->lines(), QStringList{QStringLiteral("Info DecimalSeparator: ,")});

        // Closing while busy is deferred: the window stays until the run has stopped.
        m_main->close();
        QVERIFY(m_main->isVisible()); // until the run has stopped
        QVERIFY(finished.wait(20000));
        QVERIFY(!m_main->isVisible());
        // The cancelled run leaves the earlier run's records, its saveable state and its last data
        // row (3: the header plus two articles).
        QCOMPARE(m_main->Data->lines(), data);
        QVERIFY(m_main->run().canSave());
        QCOMPARE(m_main->run().lastDataRow(), 3);
        QCOMPARE(readBytes(saved + QStringLiteral("/DATANORM.001")), savedBytes);
        QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join('\n')));
    }

    // Closing the window while a save is under way: the save ends first
    // (completed, or failed and reported), then the window closes; the
    // directory holds the new set or the old one, never a mix, and no
    // temporary file.
    void closingTheWindowDuringASave_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("the save completes") << false;
        QTest::newRow("the save fails") << true;
    }

    void closingTheWindowDuringASave()
    {
        QFETCH(bool, fails);
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first.csv"));
        writeCsv(first, articles(2));
        Answers answers;
        QVERIFY(open(answers, first));
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        QVERIFY(save(answers, target));
        const Snapshot old = snapshot(target);

        // A second workbook: its records differ from the first.
        const QString second = dir.filePath(QStringLiteral("second.csv"));
        writeCsv(second, articles(40));
        QVERIFY(open(answers, second));
        const QString expected = dir.filePath(QStringLiteral("expected"));
        dn::saveDatanormFiles(expected, m_main->run().output()->buffers());
        const Snapshot fresh = snapshot(expected);
        QCOMPARE(fresh.size(), old.size());
        for (const char *name : {"DATANORM.001", "DATANORM.WRG", "DATPREIS.001"})
            QVERIFY2(fresh.at(name) != old.at(name), name);

        // The save waits at its first write until the window was closed.
        QSemaphore entered, go;
        // Only the first "write" step blocks; held makes later writes pass straight through.
        std::atomic<bool> held{false};
        // The hook is called with each save step's name. In these tests, returning EIO from the
        // "replace" step makes it fail, and the reported error text then reads "Input/output
        // error".
        dn::setSaveFaultHook([&](const char *step, const QString &) {
            if (QLatin1String(step) == QLatin1String("write") && !held.exchange(true)) {
                entered.release();
                go.acquire();
            }
            return fails && QLatin1String(step) == QLatin1String("replace") ? EIO : 0;
        });
        // Clears the hook at scope end, even when a QVERIFY returns early.
        struct NoHook {
            ~NoHook() { dn::setSaveFaultHook({}); }
        } noHook;
        QSignalSpy saved(m_main, &TForm_DatanormMain::saveFinished);
        answers.add(chooseDirectory(target));
        answers.add(messageBox(QStringLiteral("Warnung"),
                               QStringLiteral("In diesem Verzeichnis sind bereits Dateien vorhanden!\n"
                                              "Sollen diese überschreiben werden?"),
                               QMessageBox::Yes));
        QString error;
        if (fails)
            answers.add(messageBox(QString(), QString(), QMessageBox::Ok, &error));
        m_main->But3->click();
        // Polls with qWaitFor, so the event loop keeps running while the save thread waits on go.
        QVERIFY(QTest::qWaitFor([&] { return entered.tryAcquire(); }, 20000));

        m_main->close();
        QVERIFY(m_main->isVisible()); // until the save has ended
        QVERIFY(m_main->isBusy());
        // Releases the save only after the close was asked for, so the close meets a save in
        // progress.
        go.release();
        QVERIFY(saved.wait(20000) || saved.count() > 0);
        QTRY_VERIFY(!m_main->isVisible());
        QVERIFY(!m_main->isBusy());
        for (QWidget *w : QApplication::topLevelWidgets()) // nothing left open: the program ends here
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        // The target holds exactly the old set or exactly the new one, with no temporary file left
        // beside it.
        QCOMPARE(snapshot(target), fails ? old : fresh);
        if (fails)
            QVERIFY2(error.contains(target) && error.contains(QStringLiteral("Input/output error")), qPrintable(error));
        QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join('\n')));
    }

    // An interactive run keeps its large record buffers in cache files: the
    // views and every save show and write what a run held in memory would,
    // and the files go with the output.
    void theRecordsOfARunWaitInTheCache()
    {
        const QString cache = path(QStringLiteral("cache"));
        const QString workbook = path(QStringLiteral("cached.csv"));
        writeCsv(workbook, articles(3000));
        Answers answers;

        // Caches the run's large buffers in files under `cache`; each cache file is checked below
        // to exceed 4096 bytes.
        m_main->run().setCacheDirectory(cache, 4096);
        QVERIFY(open(answers, workbook));
        const Snapshot files = snapshot(cache);
        QCOMPARE(files.size(), std::size_t(2)); // DATANORM.001 and DATPREIS.001
        for (const auto &[name, bytes] : files)
            QVERIFY2(name.contains(QStringLiteral(".tmp-%1-").arg(::getpid())) && bytes.size() > 4096, qPrintable(name));
        const QStringList data = m_main->Data->lines(), preise = m_main->Preise->lines();
        QVERIFY(m_main->run().data().spilledBytes() > 0);
        QCOMPARE(data.size(), 1 + 3000 * 2);
        // Article n's first line is 2 * (n - 1) + 1; for n = 3000 that is 5999, which lies in the
        // cached part.
        QCOMPARE(data.value(2 * 2999 + 1), m_main->run().data().lines().value(2 * 2999 + 1));
        QVERIFY(data.value(2 * 2999 + 1).contains(QStringLiteral("Artikel 3000 Größe")));
        const QString once = path(QStringLiteral("once")), twice = path(QStringLiteral("twice"));
        // Two saves from the same cache: reading the cache files must not use them up.
        for (const QString &dir : {once, twice}) {
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(save(answers, dir));
        }

        // The same workbook held in memory: the same lines and files. The
        // cached output is gone, and so are its files.
        m_main->run().setCacheDirectory(QString());
        QVERIFY(open(answers, workbook));
        QVERIFY(snapshot(cache).empty());
        QCOMPARE(m_main->Data->lines(), data);
        QCOMPARE(m_main->Preise->lines(), preise);
        const QString memory = path(QStringLiteral("memory"));
        QVERIFY(QDir().mkpath(memory));
        QVERIFY(save(answers, memory));
        QCOMPARE(snapshot(once), snapshot(memory));
        QCOMPARE(snapshot(twice), snapshot(memory));
        QVERIFY2(answers.unexpected.isEmpty(), qPrintable(answers.unexpected.join('\n')));
    }

    // At start the program removes what processes that are gone left in the
    // cache; files of running ones stay.
    void staleCacheFilesAreRemoved()
    {
        const QString cache = path(QStringLiteral("stale"));
        QVERIFY(QDir().mkpath(cache));
        // The child exits at once; after waitpid its id no longer names a running process.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0); // its id now names a process that is gone
        const QString gone = QString::number(child), alive = QString::number(::getpid());
        for (const QString &name : QStringList{".DATANORM.001.tmp-" + gone + "-0", ".DATPREIS.001.tmp-" + gone + "-1",
                                    ".DATANORM.001.tmp-" + alive + "-0", QStringLiteral("unrelated")})
            writeBytes(cache + u'/' + name, "x");
        dn::gui::removeStaleCacheFiles(cache);
        // Only the dead process's files go; this process's file and the unrelated file stay.
        QCOMPARE(QDir(cache).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{".DATANORM.001.tmp-" + alive + "-0", "unrelated"}));
        // A missing directory is no error.
        dn::gui::removeStaleCacheFiles(path(QStringLiteral("no such directory"))); // nothing to do
    }

    void theUsageMessage()
    {
        // Drops the windows made by init() and builds new ones from command-line arguments.
        cleanup();
        // OutDir alone, with no InFile, is wrong usage.
        openWindow({QStringLiteral("OutDir=/x")});
        Answers answers;
        QString seen;
        answers.add(messageBox(QString(), QString(), QMessageBox::Ok, &seen));
        m_main->show();
        QTRY_VERIFY(answers.done());
        // The usage text, then what each parameter name received from the arguments.
        QCOMPARE(seen, QStringLiteral("Kalmora 4 Konverter|Falsche Commandline Parameter!\nFormat:\n"
                                      " DataNorm.exe InFile=<ExcelDatei> [OutDir=<Ausgabeverzeichnis>] "
                                      "[MapFile=<Feldmappingdatei>] \n InFile=OutDir=/x\n OutDir=/x\n MapFile="));
        QTest::qWait(20);
        QVERIFY(m_main->isVisible()); // interactive use goes on
        // After the usage box, interactive use goes on with exit status 0.
        QCOMPARE(m_main->exitStatus(), 0);
    }

    void parameters_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        const QString longPath = QStringLiteral("/tmp/") + QString(300, u'a') + QStringLiteral("/list.xlsx");
        // Names match in any case.
        QTest::newRow("any case") << QStringList{"infile=/a/B.xlsx"} << "InFile=" << "/a/B.xlsx";
        // With a name given twice, the first is used.
        QTest::newRow("first wins") << QStringList{"OutDir=/one", "OUTDIR=/two"} << "OutDir=" << "/one";
        // Blanks and tabs around the value are trimmed.
        QTest::newRow("trimmed") << QStringList{"MapFile=  /m.txt \t"} << "MapFile=" << "/m.txt";
        // "InFileX=" does not start with "InFile=", so nothing is found.
        QTest::newRow("not a prefix") << QStringList{"InFileX=/a"} << "InFile=" << "";
        QTest::newRow("absent") << QStringList{"/a.xlsx"} << "MapFile=" << "";
        // A path of more than 300 characters comes back whole.
        QTest::newRow("long path kept") << QStringList{"InFile=" + longPath} << "InFile=" << longPath;
    }

    void parameters()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QCOMPARE(dn::gui::GetParamValue(arguments, name), value);
    }

    void theIndexFindsEveryLineOfALargeBuffer_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("in memory") << false;
        QTest::newRow("mostly in a cache file") << true;
    }

    void theIndexFindsEveryLineOfALargeBuffer()
    {
        QFETCH(bool, cached);
        dn::LineBuffer buffer;
        // Lines beyond the first 100000 go to a cache file written in the DOS code page.
        if (cached)
            buffer.spillTo(std::make_shared<dn::TempFile>(m_dir.path(), QStringLiteral("DATANORM.001")), 100000,
                           dn::CodePage::Dos, dn::LineBuffer::SpillForm::Cache);
        std::size_t longest = 0;
        for (int i = 0; i < 200000; ++i) {
            // Line length varies with i % 97, so the longest line is not the last one.
            const std::string line = QStringLiteral("A;N;%1;%2").arg(i).arg(QString(i % 97, u'x')).toStdString();
            longest = std::max(longest, line.size());
            buffer.append(line);
        }
        QCOMPARE(buffer.spilledBytes() > 0, cached);
        const dn::gui::LineIndex index(buffer);
        QCOMPARE(index.size(), 200000);
        // The first lines, lines around 4096, the middle and the last two, in memory and in the
        // cache file alike.
        for (int i : {0, 1, 4095, 100000, 150000, 199998, 199999})
            QCOMPARE(QString::fromStdString(std::string(index.line(i))),
                     QStringLiteral("A;N;%1;%2").arg(i).arg(QString(i % 97, u'x')));
        // longestLine() gives an index, and the line at that index must have the greatest length
        // seen.
        QCOMPARE(index.line(index.longestLine()).size(), longest);
    }

    void theRecordViewScrollsSelectsAndCopies()
    {
        auto buffer = std::make_shared<dn::LineBuffer>();
        // Lines with non-ASCII characters, to check the text shown and copied.
        for (int i = 0; i < 100000; ++i)
            buffer->appendText(QStringLiteral("Z;%1;Größe").arg(i));
        dn::gui::RecordView view;
        view.resize(300, 200);
        view.setSource(dn::gui::bufferSource(buffer, *buffer));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.recordModel()->rowCount(), 100000);
        QCOMPARE(view.recordModel()->line(99999), QStringLiteral("Z;99999;Größe"));
        // End jumps to the last row and scrolls there; Shift+Up extends the selection to the row
        // above.
        QTest::keyClick(&view, Qt::Key_End);
        QCOMPARE(view.currentRow(), 99999);
        QVERIFY(view.firstVisibleRow() > 99000);
        QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        // A copy joins the selected rows with "\n", top row first.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Z;99998;Größe\nZ;99999;Größe"));
        QTest::keyClick(&view, Qt::Key_Home);
        QCOMPARE(view.firstVisibleRow(), 0);
        QCOMPARE(view.currentRow(), 0);
    }

    // The batch run of the program itself: the files equal those of
    // datanorm-convert for the same workbook, mapping file and settings; the
    // failures end with the command's exit statuses and write nothing.
    void batchRun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("written") << "written" << 0;
        QTest::newRow("bare path, relative, default mapping file") << "bare" << 0;
        QTest::newRow("refused sheet") << "refused" << int(dn::ExitRefused);
        QTest::newRow("missing mapping file") << "nomap" << int(dn::ExitUsage);
        QTest::newRow("unreadable workbook") << "broken" << int(dn::ExitUnreadable);
    }

    void batchRun()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QTemporaryDir dir;
        // A sample workbook and its mapping file are copied next to each other, under the names
        // the bare-path case expects.
        const QString golden = QStringLiteral(DN_SOURCE_DIR "/tests/golden/sample-1/");
        QVERIFY(QFile::copy(golden + "Artikelliste.xlsx", dir.filePath("Liste.xlsx")));
        QVERIFY(QFile::copy(golden + "Artikelliste.txt", dir.filePath("Liste.xlsx.txt")));
        QVERIFY(QDir().mkpath(dir.filePath("config/KLT")));
        // The program's settings store under XDG_CONFIG_HOME. Info2 is checked in the output
        // below, and AutoSave=0 keeps an interactive save from starting.
        writeBytes(dir.filePath("config/KLT/Datanorm.conf"), "[General]\nHWG=ABC\nInfo2=Zweiter Text\nAutoSave=0\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        // Lets the program run with no display.
        env.insert("QT_QPA_PLATFORM", "offscreen");

        QStringList arguments;
        const QString out = dir.filePath("gui-out");
        if (kind == "written")
            arguments = {"InFile=" + dir.filePath("Liste.xlsx"), "OutDir=" + out, "MapFile=" + dir.filePath("Liste.xlsx.txt")};
        else if (kind == "bare")
            arguments = {"Liste.xlsx"};
        else if (kind == "refused") {
            writeCsv(dir.filePath("refused.csv"), {{"Nr", "Name"}, {"1", "a"}});
            arguments = {"InFile=" + dir.filePath("refused.csv"), "OutDir=" + out};
        } else if (kind == "nomap")
            arguments = {"InFile=" + dir.filePath("Liste.xlsx"), "OutDir=" + out, "MapFile=nothere.txt"};
        else if (kind == "broken") {
            writeBytes(dir.filePath("broken.xlsx"), "PK\x03\x04 nothing");
            arguments = {"InFile=" + dir.filePath("broken.xlsx"), "OutDir=" + out};
        }

        QProcess gui;
        gui.setProcessEnvironment(env);
        gui.setWorkingDirectory(dir.path());
        gui.start(QStringLiteral(DN_GUI_PATH), arguments);
        QVERIFY(gui.waitForFinished(60000));
        QCOMPARE(gui.exitStatus(), QProcess::NormalExit);
        QVERIFY2(gui.exitCode() == status, gui.readAllStandardError().constData());
        if (status != 0) {
            // A failed batch run must not even create the output directory.
            QVERIFY(!QFileInfo::exists(out));
            return;
        }
        // Given a bare path, the set goes to a directory named after the workbook plus
        // ".datanorm".
        const QString written = kind == "bare" ? dir.filePath("Liste.xlsx.datanorm") : out;

        QProcess cli;
        cli.setProcessEnvironment(env);
        // The command-line converter with the same workbook and mapping file, writing to its own
        // directory.
        cli.start(QStringLiteral(DN_CLI_PATH), {"-q", "-o", dir.filePath("cli-out"), "-m", dir.filePath("Liste.xlsx.txt"),
                                               dir.filePath("Liste.xlsx")});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        const QStringList files = QDir(dir.filePath("cli-out")).entryList(QDir::Files | QDir::Hidden);
        // The same file names in both sets, and further down the same bytes in each file.
        QCOMPARE(files, QDir(written).entryList(QDir::Files | QDir::Hidden));
        QVERIFY(files.contains("DATANORM.001"));
        for (const QString &name : files)
            QVERIFY2(readBytes(written + u'/' + name) == readBytes(dir.filePath("cli-out/") + name), qPrintable(name));
        QVERIFY(readBytes(written + "/DATANORM.001").contains("Zweiter Text")); // from the settings store
    }

    // A batch run interrupted, terminated or hung up while it writes the
    // set ends by the signal and leaves no temporary file behind.
    void aSignalDuringABatchRunLeavesNoTemporaryFile_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void aSignalDuringABatchRunLeavesNoTemporaryFile()
    {
        QFETCH(int, signal);
        const QString workbook = path(QStringLiteral("signal.csv"));
        // The large workbook is written only once and reused by each signal row, since it stays in
        // m_dir.
        if (!QFileInfo::exists(workbook))
            writeCsv(workbook, articles(300000));
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess gui;
        gui.setProcessEnvironment(env);
        gui.start(QStringLiteral(DN_GUI_PATH), {"InFile=" + workbook, "OutDir=" + out});
        QVERIFY(gui.waitForStarted());

        // As soon as the set's first temporary file is there.
        QElapsedTimer clock;
        clock.start();
        auto temporaryFiles = [&] {
            return QDir(out).entryList(QStringList{QStringLiteral(".*.tmp-*")}, QDir::Files | QDir::Hidden);
        };
        // Polls every 0.5 ms until a temporary file appears or the process ends;
        // waitForFinished(0) keeps gui.state() current.
        while (temporaryFiles().isEmpty() && gui.state() == QProcess::Running && clock.elapsed() < 60000) {
            QThread::usleep(500);
            gui.waitForFinished(0);
        }
        QVERIFY2(!temporaryFiles().isEmpty(), "the run ended before it wrote a temporary file");
        ::kill(pid_t(gui.processId()), signal);
        QVERIFY(gui.waitForFinished(60000));
        // CrashExit: the process was ended by the signal and did not exit by itself.
        QCOMPARE(gui.exitStatus(), QProcess::CrashExit);
        QCOMPARE(temporaryFiles(), QStringList());
    }
};

int main(int argc, char *argv[])
{
    // Record caches go to a scratch directory, never the user's own.
    QTemporaryDir cache;
    // Set before the application object exists and before any test runs, so every cache the
    // program uses lies in this scratch directory.
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    dn::gui::DataNormApplication app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "mainwindow_test.moc"
