// Times the main window with a large workbook, as a person would use it:
// open and convert it, paint, scroll the 'Data' view to its end and back,
// 200 pages up, resize the window three times, save the set twice; prints
// each time and the memory (peak and current resident set). Usage:
//   window-bench [--in-memory] WORKBOOK OUTDIR
// The set is saved into OUTDIR/1 and OUTDIR/2. --in-memory keeps the record
// buffers in memory instead of the cache files, for comparison. The settings come from a
// scratch store; the record caches go where XDG_CACHE_HOME says.
#include "mainwindow.h"
#include "saveindialog.h"
#include "startup.h"

#include "base/runlog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double peakMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double currentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / (1 << 20) : 0;
}

void settle()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Milliseconds `step` takes, events it posts and the repaint included.
template <typename F> double timed(F step)
{
    QElapsedTimer clock;
    clock.start();
    step();
    return double(clock.nsecsElapsed()) / 1e6;
}

bool waitFor(QObject *sender, const char *signal, int ms)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, SLOT(quit()));
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    loop.exec();
    return clock.elapsed() < ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool inMemory = args.removeAll(QStringLiteral("--in-memory")) > 0;
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: window-bench [--in-memory] WORKBOOK OUTDIR\n");
        return 2;
    }
    const QString workbook = args[0];
    const QString outDir = args[1];
    QTemporaryDir scratch;
    const QString store = scratch.filePath(QStringLiteral("settings.conf"));
    dn::gui::Windows windows = dn::gui::createWindows({}, dn::RegionalSettings::fromSystemLocale(), dn::RunLog{},
                                                      [store] { return std::make_unique<QSettings>(store, QSettings::IniFormat); });
    TForm_DatanormMain &main = *windows.main;
    main.setPersonPresent(false);
    if (inMemory)
        main.run().setCacheDirectory(QString());
    main.show();
    settle();

    double ms = timed([&] {
        main.ConvertWorkbook(workbook);
        waitFor(&main, SIGNAL(runFinished()), 600000);
        main.repaint();
    });
    if (!main.run().canSave()) {
        std::fprintf(stderr, "window-bench: the workbook was not converted: %s\n", qPrintable(main.statusText(1)));
        return 1;
    }
    dn::gui::RecordView *view = main.Data;
    std::printf("convert and show     %9.1f ms  (%d lines in Data, %d in Preise, %d in Waren)\n", ms,
                view->recordModel()->rowCount(), main.Preise->recordModel()->rowCount(),
                main.Waren->recordModel()->rowCount());
    std::printf("memory after showing %9.1f MiB resident, %.1f MiB peak\n", currentMiB(), peakMiB());

    auto key = [&](Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &press);
        view->viewport()->repaint();
    };
    view->setFocus();
    std::printf("paint the window     %9.2f ms\n", timed([&] { main.repaint(); }));
    std::printf("scroll to the end    %9.2f ms\n", timed([&] { key(Qt::Key_End); }));
    std::printf("  last line: %s\n", qPrintable(view->recordModel()->line(view->currentRow()).left(60)));
    std::printf("back to the start    %9.2f ms\n", timed([&] { key(Qt::Key_Home); }));
    key(Qt::Key_End);
    double slowest = 0;
    const double pages = timed([&] {
        for (int i = 0; i < 200; ++i)
            slowest = std::max(slowest, timed([&] { key(Qt::Key_PageUp); }));
    });
    std::printf("200 pages up         %9.2f ms  (slowest page %.2f ms)\n", pages, slowest);
    std::printf("scrollbar drag to the middle %9.2f ms\n", timed([&] {
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        view->viewport()->repaint();
    }));
    for (const QSize size : {QSize(1200, 900), QSize(640, 480), QSize(755, 590)})
        std::printf("resize to %4dx%-4d   %9.2f ms\n", size.width(), size.height(), timed([&] {
                        main.resize(size);
                        settle();
                        main.repaint();
                    }));
    for (const char *name : {"1", "2"}) {
        const QString dir = outDir + u'/' + QLatin1String(name);
        QDir().mkpath(dir);
        QFile::remove(dir + QStringLiteral("/DATANORM.001"));
        // The directory dialog is answered as soon as it shows.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto *d = qobject_cast<TForm_DatanormSaveIn *>(QApplication::activeModalWidget())) {
                d->setCurrentDirectory(dir);
                d->BitBtn1->click();
            }
        });
        answer.start(5);
        ms = timed([&] {
            QTimer::singleShot(0, &main, &TForm_DatanormMain::But3Click);
            waitFor(&main, SIGNAL(saveFinished()), 600000);
        });
        answer.stop();
        std::printf("save into %s          %9.1f ms  %s\n", name, ms, qPrintable(main.statusText(2)));
    }
    std::printf("memory at the end    %9.1f MiB resident, %.1f MiB peak\n", currentMiB(), peakMiB());
    return 0;
}
