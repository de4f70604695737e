// The output directory dialog: moving through the list, "&Neuer Ordner", the
// returned directory, and the directory the next dialog starts in.
#include "saveindialog.h"

#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The list entry that opens `path`.
QListWidgetItem *entryFor(QListWidget *list, const QString &path)
{
    // Compares each entry's Qt::UserRole path with the cleaned form of `path`, so callers may pass
    // joined paths such as m_root + "/ziel"; gives nullptr when no entry opens that path.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == QDir::cleanPath(path))
            return list->item(i);
    return nullptr;
}

QStringList entryPaths(QListWidget *list)
{
    QStringList paths;
    // Keeps list order, so a comparison with this list checks the order of the entries as well as
    // which ones are there.
    for (int i = 0; i < list->count(); ++i)
        paths << list->item(i)->data(Qt::UserRole).toString();
    return paths;
}

void clickEntry(QListWidget *list, const QString &path)
{
    // A missing entry records a failure naming the path and leaves this helper before any click;
    // the click lands on the item's centre in viewport coordinates, where visualItemRect places
    // it.
    QListWidgetItem *item = entryFor(list, path);
    QVERIFY2(item, qPrintable(path));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// Runs ChooseOutputDirectory with `answer` working in the dialog.
QString choose(const std::function<void(TForm_DatanormSaveIn &)> &answer)
{
    // ChooseOutputDirectory returns only once its modal dialog closes, so the answer is queued
    // first and runs after that dialog's loop starts, when the dialog is the active modal widget;
    // if the answer leaves it open, done(-1) ends it so the test cannot hang.
    QTimer::singleShot(0, [answer] {
        auto *dialog = qobject_cast<TForm_DatanormSaveIn *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        answer(*dialog);
        if (dialog->isVisible())
            dialog->done(-1);
    });
    return TForm_DatanormSaveIn::ChooseOutputDirectory();
}

// Answers the name prompt of "&Neuer Ordner"; an empty optional cancels it.
void newFolder(TForm_DatanormSaveIn &dialog, const std::optional<QString> &name)
{
    // Queued before the click on Button1 so that it runs while the name prompt is open; the checks
    // fix the prompt's title, label and empty starting text.
    QTimer::singleShot(0, [name] {
        auto *prompt = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        QVERIFY(prompt);
        QCOMPARE(prompt->windowTitle(), QStringLiteral("Neues Verzeichnis..."));
        QCOMPARE(prompt->labelText(), QStringLiteral("Bitte geben Sie den Verzeichnisnamen ein!"));
        QCOMPARE(prompt->textValue(), QString());
        // An empty QString is still typed and accepted, which is how the tests give an empty name;
        // std::nullopt rejects the prompt instead.
        if (name) {
            prompt->setTextValue(*name);
            prompt->accept();
        } else {
            prompt->reject();
        }
    });
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
}

} // namespace

class SaveInDialogTest : public QObject {
    Q_OBJECT

private:
    // One temporary directory for the whole run; each test works in its own numbered subdirectory
    // of it, held in m_root.
    QTemporaryDir m_tmp;
    QString m_root; // a fresh directory per test
    QString m_workingDirectory;

private slots:
    void initTestCase()
    {
        m_workingDirectory = QDir::currentPath();
    }

    void init()
    {
        // The static counter gives case1, case2 and so on, one per test function and data row; the
        // start directory is set each time because it carries over from one dialog to the next.
        static int n = 0;
        m_root = QDir::cleanPath(m_tmp.filePath(QStringLiteral("case%1").arg(++n)));
        QVERIFY(QDir().mkpath(m_root));
        TForm_DatanormSaveIn::setStartDirectory(m_root);
    }

    void cleanup()
    {
        // Moving through folders in the dialog must leave the process's working directory where
        // initTestCase found it.
        QCOMPARE(QDir::currentPath(), m_workingDirectory); // never moved
    }

    void theWindowAsDescribed()
    {
        TForm_DatanormSaveIn dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Speichern "));
        QCOMPARE(dialog.size(), QSize(495, 334));
        // Equal minimum and maximum sizes keep the window at its fixed 495 by 334.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        // Compared line by line and exactly, including the space that ends the first line.
        QCOMPARE(dialog.Memo1->toPlainText().split(u'\n'),
                 QStringList({"Bitte wählen Sie das Verzeichnis, in dem die Datanorm-Hauptdatei (DATANORM.001) ",
                              "und die zugehörige Warengruppen-Datei (DATANORM.WRG) sowie die Rabattgruppendatei",
                              "(DATANORM.RAB) gespeichert werden sollen!"}));
        QVERIFY(dialog.Memo1->isReadOnly());
        QCOMPARE(dialog.Memo1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(dialog.Button1->text(), QStringLiteral("&Neuer Ordner"));
        QCOMPARE(dialog.BitBtn1->text(), QStringLiteral("&Speichern"));
        QCOMPARE(dialog.BitBtn2->text(), QStringLiteral("&Abbrechen"));
    }

    void theListShowsThePathDownToTheDirectoryThenItsFolders()
    {
        // The hidden ".versteckt" folder and the file datei.txt must not be listed. The loop walks
        // up with QFileInfo::path() and prepends, so for m_root "/tmp/x/case2" the list starts
        // "/", "/tmp", "/tmp/x", "/tmp/x/case2", followed by A, b and c.
        for (const char *name : {"b", "A", "c", ".versteckt"})
            QVERIFY(QDir(m_root).mkdir(QString::fromLatin1(name)));
        QFile file(m_root + QStringLiteral("/datei.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        TForm_DatanormSaveIn dialog;
        QStringList expected;
        for (QString p = m_root;; p = QFileInfo(p).path()) {
            expected.prepend(p);
            if (p == QDir::rootPath())
                break;
        }
        expected << m_root + "/A" << m_root + "/b" << m_root + "/c";
        QCOMPARE(entryPaths(dialog.Dir), expected);
        QCOMPARE(dialog.statusText(), m_root);
        QCOMPARE(dialog.Label1->toolTip(), m_root);
    }

    void savingReturnsTheDirectoryMovedTo()
    {
        QVERIFY(QDir(m_root).mkpath(QStringLiteral("ziel/unten")));
        const QString result = choose([&](TForm_DatanormSaveIn &dialog) {
            // A single click on a folder entry moves into it and updates the status text at once.
            clickEntry(dialog.Dir, m_root + "/ziel");
            QCOMPARE(dialog.currentDirectory(), m_root + "/ziel");
            QCOMPARE(dialog.statusText(), m_root + "/ziel");
            clickEntry(dialog.Dir, m_root + "/ziel/unten");
            clickEntry(dialog.Dir, m_root + "/ziel"); // back up by its entry on the path
            QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
        });
        // The result is the directory last moved to, and with no further setStartDirectory call
        // the next dialog opens there too.
        QCOMPARE(result, m_root + "/ziel");
        // The next dialog starts there.
        TForm_DatanormSaveIn next;
        QCOMPARE(next.currentDirectory(), m_root + "/ziel");
    }

    void theRootIsReturnedWithItsSeparator()
    {
        const QString result = choose([&](TForm_DatanormSaveIn &dialog) {
            clickEntry(dialog.Dir, QDir::rootPath());
            QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
        });
        QCOMPARE(result, QStringLiteral("/"));
    }

    void anythingButSavingReturnsEmptyText_data()
    {
        // `how` picks the way out: 0 clicks Abbrechen, 1 closes the window as its frame would, 2
        // presses Escape.
        QTest::addColumn<int>("how");
        QTest::newRow("Abbrechen") << 0;
        QTest::newRow("window frame") << 1;
        QTest::newRow("Escape") << 2;
    }
    void anythingButSavingReturnsEmptyText()
    {
        QFETCH(int, how);
        const QString result = choose([&](TForm_DatanormSaveIn &dialog) {
            if (how == 0)
                QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
            else if (how == 1)
                dialog.close();
            else
                QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QCOMPARE(result, QString());
    }

    void aDoubleClickOpensOneFolderOnly()
    {
        // After "c" is opened, its own folder "d" stands where "c" stood.
        QVERIFY(QDir(m_root).mkpath(QStringLiteral("a")));
        QVERIFY(QDir(m_root).mkpath(QStringLiteral("c/d")));
        TForm_DatanormSaveIn dialog;
        dialog.show();
        // Events go through the window handle below, so the window has to be exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Before the click the list ends with m_root, m_root/a, m_root/c; after opening c it ends
        // with m_root, m_root/c, m_root/c/d, so the folder "a" puts c/d in the row where c stood.
        // The point is mapped from viewport to dialog coordinates because the double click is sent
        // to the dialog's window.
        const QPoint at = dialog.Dir->visualItemRect(entryFor(dialog.Dir, m_root + "/c")).center();
        // Through the window, as the platform delivers it: press, release,
        // press (made a double click), release.
        QTest::mouseDClick(dialog.windowHandle(), Qt::LeftButton, {}, dialog.Dir->viewport()->mapTo(&dialog, at));
        QCOMPARE(dialog.currentDirectory(), m_root + "/c");
        // If the second press had opened the entry under the cursor as well, the current directory
        // would be c/d.
        QCOMPARE(dialog.Dir->itemAt(at)->data(Qt::UserRole).toString(), m_root + "/c/d");
        // Return opens the selected entry.
        dialog.Dir->setCurrentItem(entryFor(dialog.Dir, m_root + "/c/d"));
        QTest::keyClick(dialog.Dir, Qt::Key_Return);
        QCOMPARE(dialog.currentDirectory(), m_root + "/c/d");
    }

    void newFolderIsListedButNotEntered()
    {
        TForm_DatanormSaveIn dialog;
        dialog.show();
        // The folder is made inside the shown directory and listed, while the dialog stays where
        // it was.
        newFolder(dialog, QStringLiteral("Neu"));
        QVERIFY(QFileInfo(m_root + "/Neu").isDir());
        QVERIFY(entryFor(dialog.Dir, m_root + "/Neu"));
        QCOMPARE(dialog.currentDirectory(), m_root);

        // A full path is used as it stands.
        const QString elsewhere = m_tmp.filePath(QStringLiteral("anderswo"));
        // `elsewhere` lies beside the case directories, outside m_root.
        newFolder(dialog, elsewhere);
        QVERIFY(QFileInfo(elsewhere).isDir());
        QCOMPARE(dialog.currentDirectory(), m_root);

        // An existing name, an empty name and a cancelled prompt change nothing, silently.
        const QStringList before = QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        newFolder(dialog, QStringLiteral("Neu"));
        newFolder(dialog, QString());
        newFolder(dialog, std::nullopt);
        QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // No prompt or message box is left open after the attempts that change nothing.
        QVERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == &dialog);
    }

    void foldersMadeOrRemovedElsewhereShowUp()
    {
        QVERIFY(QDir(m_root).mkpath(QStringLiteral("hier")));
        TForm_DatanormSaveIn dialog;
        dialog.setCurrentDirectory(m_root + "/hier");
        dialog.show();
        QVERIFY(QDir(m_root).mkpath(QStringLiteral("hier/von-aussen")));
        // QTRY_VERIFY polls while events are processed, so the list must take in the new folder
        // with no action in the dialog.
        QTRY_VERIFY(entryFor(dialog.Dir, m_root + "/hier/von-aussen"));
        // The shown directory itself removed: its nearest remaining parent is shown.
        QVERIFY(QDir(m_root + "/hier").removeRecursively());
        QTRY_COMPARE(dialog.currentDirectory(), m_root);
        QCOMPARE(dialog.statusText(), m_root);
    }

    void aRemovedStartDirectoryFallsBackToItsParent()
    {
        // Both weg and auch-weg are missing, so the dialog goes up two levels to m_root.
        TForm_DatanormSaveIn::setStartDirectory(m_root + "/weg/auch-weg");
        TForm_DatanormSaveIn dialog;
        QCOMPARE(dialog.currentDirectory(), m_root);
    }
};

QTEST_MAIN(SaveInDialogTest)
#include "saveindialog_test.moc"
