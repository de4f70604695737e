// Shows the program's windows with realistic contents and saves a picture of
// each into the directory given as the first argument:
//   mainwindow.png (after converting the sample workbook), settings.png,
//   mapping.png, savein.png
// The settings come from a scratch store, never from the user's own.
#include "mappingdialog.h"
#include "saveindialog.h"
#include "settingsdialog.h"
#include "startup.h"

#include "base/runlog.h"
#include "mapping/intellimap.h"
#include "text/messagelist.h"
#include "workbook/detect/workbookformats.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

QString g_outDir;
int g_failures = 0;

// Lets the window lay itself out and paint, then saves its picture.
void save(QWidget &window, const QString &name)
{
    window.show();
    window.raise();
    window.activateWindow();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    const QString path = QDir(g_outDir).filePath(name);
    if (window.grab().save(path)) {
        std::printf("%s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "screenshots: %s: cannot be written\n", qPrintable(path));
        ++g_failures;
    }
    window.hide();
}

void mainWindow(const QString &scratch)
{
    // The sample workbook with its mapping file, converted as a user would
    // from the open command.
    // A copy under a neutral path, which the status bar shows.
    QDir(scratch).mkpath(QStringLiteral("Lieferant"));
    const QString example = scratch + QStringLiteral("/Lieferant/Artikelliste");
    for (const char *suffix : {".xlsx", ".txt"})
        QFile::copy(QStringLiteral(DN_SOURCE_DIR "/examples/Artikelliste") + QLatin1String(suffix),
                    example + QLatin1String(suffix));
    const QString storePath = scratch + QStringLiteral("/main.conf");
    dn::gui::Windows windows = dn::gui::createWindows(
        {}, dn::RegionalSettings{}, dn::RunLog{},
        [storePath] { return std::make_unique<QSettings>(storePath, QSettings::IniFormat); });
    TForm_DatanormMain &window = *windows.main;
    window.run().setMapFile(example + QStringLiteral(".txt"));
    window.resize(1100, 720);
    window.show();
    QEventLoop loop;
    QObject::connect(&window, &TForm_DatanormMain::runFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, [&loop] {
        std::fprintf(stderr, "screenshots: the conversion did not finish\n");
        ++g_failures;
        if (QWidget *box = QApplication::activeModalWidget()) { // a message nobody expected
            std::fprintf(stderr, "screenshots: left open: %s\n", qPrintable(box->windowTitle()));
            box->close();
        }
        loop.quit();
    });
    window.ConvertWorkbook(example + QStringLiteral(".xlsx"));
    loop.exec();
    save(window, QStringLiteral("mainwindow.png"));
}

void settingsDialog(const QString &scratch)
{
    const QString storePath = scratch + QStringLiteral("/Datanorm.conf");
    {
        QSettings store(storePath, QSettings::IniFormat);
        store.setValue(QStringLiteral("Info2"), QStringLiteral("Sanitär Großhandel Muster GmbH"));
        store.setValue(QStringLiteral("Info3"), QStringLiteral("Preisliste 2026"));
        store.setValue(QStringLiteral("HWG"), QStringLiteral("SAN"));
        store.setValue(QStringLiteral("EUR"), QStringLiteral("EUR"));
        store.setValue(QStringLiteral("ME"), QStringLiteral("STCK"));
        store.setValue(QStringLiteral("AutoSave"), QStringLiteral("0"));
    }
    TForm_DatanormSettings dialog(nullptr, [storePath] {
        return std::make_unique<QSettings>(storePath, QSettings::IniFormat);
    });
    save(dialog, QStringLiteral("settings.png"));
}

void mappingEditor()
{
    // The editor as it opens after the sample workbook was refused without
    // its mapping file, with "Intelli Map" pressed.
    const QString workbook = QStringLiteral(DN_SOURCE_DIR "/examples/Artikelliste.xlsx");
    QStringList headers;
    try {
        const std::unique_ptr<dn::Sheet> sheet = dn::openWorkbook(workbook);
        dn::MessageList messages;
        headers = dn::listSheetHeaders(*sheet, dn::RegionalSettings{}, messages, dn::RunLog{});
    } catch (const std::exception &e) {
        std::fprintf(stderr, "screenshots: %s: %s\n", qPrintable(workbook), e.what());
        ++g_failures;
    }
    const dn::ExpectedHeadings headings;
    TFormDatanormMapping dialog(headings);
    dialog.SetHeaderChoices(headers);
    dialog.ShowExpectedHeadings(headings);
    dialog.RunIntelliMap();
    save(dialog, QStringLiteral("mapping.png"));
}

void saveInDialog(const QString &scratch)
{
    const QString base = scratch + QStringLiteral("/Lieferanten");
    for (const char *folder : {"Armaturen Nord", "Elektro Süd", "Sanitär Muster", "Werkzeug"})
        QDir(base).mkpath(QString::fromUtf8(folder));
    TForm_DatanormSaveIn::setStartDirectory(base);
    TForm_DatanormSaveIn dialog;
    save(dialog, QStringLiteral("savein.png"));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshots DIRECTORY\n");
        return 2;
    }
    g_outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_outDir);
    QTemporaryDir scratch;
    mainWindow(scratch.path());
    settingsDialog(scratch.path());
    mappingEditor();
    saveInDialog(scratch.path());
    return g_failures == 0 ? 0 : 1;
}
