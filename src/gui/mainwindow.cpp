/*
 * Drives the converter's main window. It builds the widgets and menu, runs a conversion or a save
 * on a single worker thread, and shows the results in five record views. In batch mode it converts
 * the command line's workbook, writes the set and closes with an exit status. Each job gets a
 * JobResult in m_job: the worker fills it, and the finished handler takes it over. While m_worker
 * is set, the commands are off and closing waits. QueuedObserver posts the run's progress notices
 * to the window's thread.
 */
#include "mainwindow.h"

#include "application.h"
#include "mappingdialog.h"
#include "saveindialog.h"
#include "settingsdialog.h"

#include "base/errors.h"
#include "mapping/mappingfile.h"
#include "check/filesetcheck.h"
#include "output/filewriter.h"
#include "workbook/detect/workbookformats.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>
#include <array>
#include <cstdio>

using namespace dn;
using namespace dn::gui;

namespace {

// ViewCount ends the list and sizes Sources; the order is the order of the slots that sourcesOf
// fills and that the views read.
enum View { DataView, WarenView, RabatteView, PreiseView, MessageView, ViewCount };
using Sources = std::array<std::shared_ptr<const LineSource>, ViewCount>;

// Builds the views' indexes; on the worker thread, so that a large result
// does not stall the window when it is shown.
Sources sourcesOf(const std::shared_ptr<const RunOutput> &out)
{
    // The four record views read the output's buffers, and the message view reads the output's
    // message lines.
    return {bufferSource(out, out->data), bufferSource(out, out->waren), bufferSource(out, out->rabatte),
            bufferSource(out, out->preise), listSource(out->messages.lines())};
}

} // namespace

// What a worker hands back to the window once it has ended.
struct TForm_DatanormMain::JobResult {
    // Read by the destructor and closeEvent to decide whether the run must be cancelled; a save is
    // never cancelled.
    enum class Kind { Run, Save } kind = Kind::Run;
    // Stays Accepted when a conversion throws, so runDone checks error before looking at the
    // outcome.
    ConversionRun::Outcome outcome = ConversionRun::Outcome::Accepted;
    BatchResult batch;
    QString error; // not empty: the job failed; names the file and the cause
    // Views built by the worker from the new output; left empty after a plain cancel.
    Sources sources;
    // What the views showed before the run, put back when the run is cancelled.
    Sources previousSources;
    // The two status texts before the run, also put back on a cancel.
    QString previousPanel0, previousPanel1;
    QString checkSummary; // after a save: what the check of the written set found
};

// Passes the run's notices to the window's thread.
class TForm_DatanormMain::QueuedObserver : public RunObserver {
public:
    explicit QueuedObserver(TForm_DatanormMain *window) : m_window(window) {}

    // A notice is posted only when the whole percent changes: fractions 0.423 and 0.428 both give
    // 42, so the second is dropped and the queue does not fill with equal texts.
    void readingProgress(double fraction) override
    {
        const int percent = int(fraction * 100);
        if (percent == m_percent)
            return;
        m_percent = percent;
        post([percent](TForm_DatanormMain *w) { w->setProgressText(QString::number(percent) + QStringLiteral(" %")); });
    }
    void progressText(const QString &text) override
    {
        post([text](TForm_DatanormMain *w) { w->setProgressText(text); });
    }
    void workbookText(const QString &text) override
    {
        post([text](TForm_DatanormMain *w) { w->setWorkbookText(text); });
    }
    // Called before each job so that the first notice of a new run is posted even if it repeats
    // the previous run's last percent.
    void reset() { m_percent = -1; }

private:
    template <typename F> void post(F f)
    {
        TForm_DatanormMain *w = m_window;
        // Queued, so the lambda runs later on the window's thread; the notices come from the
        // worker, and widgets may be touched only on their own thread.
        QMetaObject::invokeMethod(w, [w, f] { f(w); }, Qt::QueuedConnection);
    }

    // The window that owns this observer through m_observer.
    TForm_DatanormMain *m_window;
    // -1 matches no percent, so the first notice always gets through.
    int m_percent = -1;
};

TForm_DatanormMain::TForm_DatanormMain(const QStringList &arguments, const RegionalSettings &regional, RunLog log,
                                       QWidget *parent)
    : QMainWindow(parent), m_commandLine(CommandLine::parse(arguments)), m_regional(regional),
      m_run(regional, std::move(log)), m_observer(std::make_unique<QueuedObserver>(this))
{
    // The destructor clears this pointer again before m_observer goes.
    m_run.setObserver(m_observer.get());
    m_run.setCacheDirectory(cacheDirectory());
    // Called by the run whenever it needs settings: it returns the dialog's current values when
    // setDialogs gave one, else the defaults.
    m_run.setSettingsSource([this] {
        SettingsValues values;
        if (m_settings)
            values = m_settings->values();
        else
            fillDefaults(values);
        return values;
    });
    // buildWindow must come first: FormCreate fills the views and commands it creates.
    buildWindow();
    FormCreate();
}

TForm_DatanormMain::~TForm_DatanormMain()
{
    // A worker that is still running uses this window and m_run in its lambda, so it must end
    // before the members are destroyed.
    if (m_worker) {
        // Disconnected first so that the finished handler never runs on a window that is being
        // destroyed.
        disconnect(m_worker, nullptr, this, nullptr);
        if (m_job && m_job->kind == JobResult::Kind::Run)
            m_run.cancel();
        // Waits for a cancelled run to stop, or for a save to finish writing.
        m_worker->wait();
        delete m_worker;
    }
    m_run.setObserver(nullptr);
}

// Either may be null; every use checks for that.
void TForm_DatanormMain::setDialogs(TForm_DatanormSettings *settings, TFormDatanormMapping *mapping)
{
    m_settings = settings;
    m_mapping = mapping;
}

void TForm_DatanormMain::buildWindow()
{
    setObjectName(QStringLiteral("Form_DatanormMain"));
    setWindowTitle(QStringLiteral("DATANORM 4.0 -Konverter V2017"));
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(11);
    setFont(windowFont);
    resize(755, 590);

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    auto *strip = new QHBoxLayout(Panel1);
    strip->setContentsMargins(5, 5, 5, 5);
    auto button = [&](const char *name, const QString &caption, QStyle::StandardPixmap icon) {
        auto *b = new QPushButton(style()->standardIcon(icon), caption, Panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(150, 31);
        // Without auto-default, pressing Enter does not trigger whichever button happens to have
        // focus.
        b->setAutoDefault(false);
        return b;
    };
    But1 = button("But1", QStringLiteral("Tabelle ö&ffnen"), QStyle::SP_DialogOpenButton);
    But3 = button("But3", QStringLiteral("Datanorm &speichern"), QStyle::SP_DialogSaveButton);
    BitBtn4 = button("BitBtn4", QStringLiteral("&Beenden"), QStyle::SP_DialogCloseButton);
    strip->addWidget(But1);
    strip->addStretch(1);
    strip->addWidget(But3);
    strip->addSpacing(5);
    strip->addWidget(BitBtn4);
    column->addWidget(Panel1);

    GroupBox1 = new QGroupBox(QStringLiteral("erkannte und beseitigte Errors"), central);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedHeight(105);
    auto *group = new QVBoxLayout(GroupBox1);
    group->setContentsMargins(2, 2, 2, 2);
    auto view = [&](const char *name, QWidget *parent) {
        auto *v = new RecordView(parent);
        v->setObjectName(QString::fromLatin1(name));
        return v;
    };
    RichEdit_Error = view("RichEdit_Error", GroupBox1);
    group->addWidget(RichEdit_Error);
    column->addWidget(GroupBox1);

    // Waren takes the space left; the splitter at its lower edge moves the
    // border between it and the views below.
    Splitter1 = new QSplitter(Qt::Vertical, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(2);
    Splitter1->setChildrenCollapsible(false);
    Waren = view("Waren", Splitter1);
    auto *bottom = new QWidget(Splitter1);
    auto *lower = new QVBoxLayout(bottom);
    lower->setContentsMargins(0, 0, 0, 0);
    lower->setSpacing(0);
    Rabatte = view("Rabatte", bottom);
    Rabatte->setMinimumHeight(69);
    Rabatte->hide(); // a buffer only: never shown
    Preise = view("Preise", bottom);
    Preise->setMinimumHeight(40);
    Data = view("Data", bottom);
    Data->setMinimumHeight(60);
    lower->addWidget(Rabatte, 69);
    lower->addWidget(Preise, 69);
    lower->addWidget(Data, 239);
    Splitter1->addWidget(Waren);
    Splitter1->addWidget(bottom);
    // Only Waren grows when the window is resized; the lower part keeps its height.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // The starting sizes derive from the window's height: 590 − 41 − 105 − 19 − 69 − 239 gives
    // Waren 117 pixels, and the lower part gets 69 + 239 = 308.
    Splitter1->setSizes({590 - 41 - 105 - 19 - 69 - 239, 69 + 239});
    column->addWidget(Splitter1, 1);
    setCentralWidget(central);

    Status = new QStatusBar(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setSizeGripEnabled(false);
    // Panel 0 shows the run's progress (setProgressText), and panel 1 shows the workbook text
    // (setWorkbookText).
    m_panel0 = new QLabel(Status);
    m_panel0->setFixedWidth(100);
    m_panel0->setAlignment(Qt::AlignCenter);
    m_panel1 = new QLabel(Status);
    m_panel1->setMinimumWidth(50);
    Status->addWidget(m_panel0);
    Status->addWidget(m_panel1, 1);
    // The check of the last saved set, beside the two panels of the run.
    m_checkPanel = new QLabel(Status);
    m_checkPanel->setObjectName(QStringLiteral("CheckSummary"));
    Status->addPermanentWidget(m_checkPanel);
    setStatusBar(Status);

    buildMenu();

    OpenDialog1 = new QFileDialog(this, QStringLiteral("Exceldatei mit den Stammdaten für die Konvertierung öffnen"),
                                  QString(), openDialogFilter());
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog2 = new QFileDialog(this, QStringLiteral("Mappingfile für Konvertierung öffnen"));
    OpenDialog2->setObjectName(QStringLiteral("OpenDialog2"));
    for (QFileDialog *d : {OpenDialog1, OpenDialog2}) {
        d->setFileMode(QFileDialog::ExistingFile);
        d->setAcceptMode(QFileDialog::AcceptOpen);
        d->setOption(QFileDialog::DontUseNativeDialog);
        // The chosen file is kept in m_chosenFile, which chooseFile reads after the dialog closes.
        connect(d, &QFileDialog::fileSelected, this, [this](const QString &file) { m_chosenFile = file; });
    }

    connect(But1, &QPushButton::clicked, this, &TForm_DatanormMain::But1Click);
    connect(But3, &QPushButton::clicked, this, &TForm_DatanormMain::But3Click);
    // Closing goes through closeEvent, so a job that is running is handled there.
    connect(BitBtn4, &QPushButton::clicked, this, &QWidget::close);
}

void TForm_DatanormMain::buildMenu()
{
    menuBar()->setObjectName(QStringLiteral("Menu1"));
    Datei1 = menuBar()->addMenu(QStringLiteral("&Datei"));
    Datei1->setObjectName(QStringLiteral("Datei1"));
    auto item = [&](QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut = {}) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(shortcut);
        return a;
    };
    P1 = item(Datei1, "P1", QStringLiteral("Ö&ffnen"), QKeySequence(Qt::CTRL | Qt::Key_O));
    P2 = item(Datei1, "P2", QStringLiteral("&Speichern"), QKeySequence(Qt::CTRL | Qt::Key_S));
    Datei1->addSeparator()->setObjectName(QStringLiteral("N3"));
    Mappingfileffnen1 = item(Datei1, "Mappingfileffnen1", QStringLiteral("Mappingfile Öffnen"));
    Mappingbearbeiten1 = item(Datei1, "Mappingbearbeiten1", QStringLiteral("Mapping bearbeiten"));
    Datei1->addSeparator()->setObjectName(QStringLiteral("N2"));
    Einstellungen1 = item(Datei1, "Einstellungen1", QStringLiteral("&Einstellungen"), QKeySequence(Qt::CTRL | Qt::Key_E));
    Datei1->addSeparator()->setObjectName(QStringLiteral("N1"));
    Beenden1 = item(Datei1, "Beenden1", QStringLiteral("&Beenden"), QKeySequence(Qt::CTRL | Qt::Key_F4));
    Hilfe1 = menuBar()->addMenu(QStringLiteral("&Hilfe"));
    Hilfe1->setObjectName(QStringLiteral("Hilfe1"));
    Version11R100520001 = item(Hilfe1, "Version11R100520001", QStringLiteral("Version 2017"));

    // The menu items share the buttons' handlers, and each handler checks m_worker itself.
    connect(P1, &QAction::triggered, this, &TForm_DatanormMain::But1Click);
    connect(P2, &QAction::triggered, this, &TForm_DatanormMain::But3Click);
    connect(Mappingfileffnen1, &QAction::triggered, this, &TForm_DatanormMain::Mappingfileffnen1Click);
    connect(Mappingbearbeiten1, &QAction::triggered, this, &TForm_DatanormMain::Mappingbearbeiten1Click);
    connect(Einstellungen1, &QAction::triggered, this, &TForm_DatanormMain::Einstellungen1Click);
    connect(Beenden1, &QAction::triggered, this, &TForm_DatanormMain::Beenden1Click);
}

void TForm_DatanormMain::FormCreate()
{
    // Makes showEvent do its start-up work only on the first show.
    FirstShow = true;
    HeaderList.clear();
    showOutput(m_shown);
    m_canSave = false;
    updateCommands();
    // The absolute paths are used, so later changes of the working directory do not change which
    // files are meant.
    InFile = m_commandLine.inFilePath;
    OutDir = m_commandLine.outDirPath;
    m_run.setMapFile(m_commandLine.mapFilePath);
}

QString TForm_DatanormMain::statusText(int panel) const
{
    // Panel 0 is the progress, 1 the workbook text, and any other number the check summary.
    return panel == 0 ? m_panel0->text() : panel == 1 ? m_panel1->text() : m_checkPanel->text();
}

void TForm_DatanormMain::setProgressText(const QString &text)
{
    m_panel0->setText(text);
}

void TForm_DatanormMain::setWorkbookText(const QString &text)
{
    m_panel1->setText(text);
}

void TForm_DatanormMain::showInfo(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

void TForm_DatanormMain::updateCommands()
{
    // Every command is off while a worker runs; saving also needs m_canSave.
    const bool idle = !m_worker;
    for (QWidget *w : {static_cast<QWidget *>(But1)})
        w->setEnabled(idle);
    for (QAction *a : {P1, Mappingfileffnen1, Mappingbearbeiten1, Einstellungen1})
        a->setEnabled(idle);
    But3->setEnabled(idle && m_canSave);
    P2->setEnabled(idle && m_canSave);
}

void TForm_DatanormMain::showOutput(const std::shared_ptr<const RunOutput> &output)
{
    const Sources s = sourcesOf(output);
    Data->setSource(s[DataView]);
    Waren->setSource(s[WarenView]);
    Rabatte->setSource(s[RabatteView]);
    Preise->setSource(s[PreiseView]);
    RichEdit_Error->setSource(s[MessageView]);
}

void TForm_DatanormMain::startWorker(std::function<void()> work, std::function<void()> done)
{
    m_worker = QThread::create(std::move(work));
    m_worker->setParent(this); // gone with the window at the latest
    // Runs on the window's thread after the work has ended. m_worker is cleared before done() so
    // that the commands count as idle and done may start a new job, as runDone does with an
    // automatic save.
    connect(m_worker, &QThread::finished, this, [this, done = std::move(done)] {
        // deleteLater, because this handler runs from the thread object's own signal.
        m_worker->deleteLater();
        m_worker = nullptr;
        updateCommands();
        done();
    });
    // Called before start() so the commands are off before the worker can end.
    updateCommands();
    m_worker->start();
}

// --- start ----------------------------------------------------------------

void TForm_DatanormMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!FirstShow)
        return;
    FirstShow = false;
    setWindowTitle(QStringLiteral("QUOR DATANORM Konverter 2017"));
    // The rest once the window is on the screen: it may show message boxes.
    QMetaObject::invokeMethod(this, &TForm_DatanormMain::FormShow, Qt::QueuedConnection);
}

void TForm_DatanormMain::FormShow()
{
    // Workbooks are read by the program itself: there is no server to
    // connect to, nothing that could fail here.
    if (m_commandLine.arguments.isEmpty())
        return;
    // inFile tests whether anything was given, and InFile is the absolute path that is checked.
    // With a person present, the usage is only shown and the window stays open. Otherwise the
    // usage goes to stderr and the window closes with ExitUsage.
    if (m_commandLine.inFile.isEmpty() || !QFileInfo(InFile).isFile()) {
        if (m_personPresent) {
            ShowUsage();
        } else {
            printError(usageText(m_commandLine).replace(u'\r', u'\n'));
            m_exitStatus = ExitUsage;
            close();
        }
        return;
    }
    startBatchRun();
}

void TForm_DatanormMain::ShowUsage()
{
    showInfo(usageText(m_commandLine).replace(u'\r', u'\n'));
}

void TForm_DatanormMain::printError(const QString &text) const
{
    // Written in the local 8-bit encoding and flushed at once, so the text is out before the
    // program ends.
    std::fputs(("DataNorm: " + text + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// --- batch run --------------------------------------------------------------

void TForm_DatanormMain::startBatchRun()
{
    m_batch = true;
    // The default output sits beside the workbook: /data/preise.xlsx gives
    // /data/preise.xlsx.datanorm.
    if (OutDir.isEmpty())
        OutDir = InFile + QStringLiteral(".datanorm");
    if (m_run.mapFile().isEmpty()) {
        // Without a mapping file on the command line, /data/preise.xlsx looks for
        // /data/preise.xlsx.txt; if that is missing, the map file stays empty.
        const QString candidate = InFile + QStringLiteral(".txt");
        if (QFileInfo(candidate).isFile())
            m_run.setMapFile(candidate);
    } else {
        // A mapping file named on the command line must be there: a run
        // without it would read other columns than intended.
        const QString problem = mappingFileProblem(m_run.mapFile());
        if (!problem.isEmpty()) {
            // Ends without starting a worker, so the close in endBatch is accepted at once.
            endBatch(ExitUsage, m_run.mapFile() + QStringLiteral(": ") + problem);
            return;
        }
    }

    m_job = std::make_unique<JobResult>();
    m_observer->reset();
    // The values are taken here, before the worker starts, and handed to it by copy.
    const RunValues values = m_run.runValues();
    const QString workbook = InFile, outDir = OutDir;
    auto placeholder = std::make_shared<RunOutput>();
    // Until the worker ends, the views show only this note about the decimal separator.
    placeholder->messages.append(QStringLiteral("Info DecimalSeparator: ") + m_regional.decimalSeparator);
    showOutput(placeholder);
    startWorker(
        [this, workbook, outDir, values] {
            m_job->batch = runBatchJob(m_run, workbook, outDir, values);
            m_job->outcome = m_job->batch.outcome;
            m_job->sources = sourcesOf(m_run.output());
        },
        [this] { batchDone(); });
}

void TForm_DatanormMain::batchDone()
{
    // Takes the job over, so m_job is empty again before anything below could start a new one.
    const std::unique_ptr<JobResult> job = std::move(m_job);
    m_shown = m_run.output();
    Data->setSource(job->sources[DataView]);
    Waren->setSource(job->sources[WarenView]);
    Rabatte->setSource(job->sources[RabatteView]);
    Preise->setSource(job->sources[PreiseView]);
    RichEdit_Error->setSource(job->sources[MessageView]);
    const BatchResult &batch = job->batch;
    // The refusal box appears only for a person and not while closing; endBatch prints the refusal
    // to stderr in every case.
    if (batch.status == ExitRefused && m_personPresent && !m_closeRequested)
        showRefusal();
    endBatch(batch.status, batch.error);
}

void TForm_DatanormMain::endBatch(int status, const QString &error)
{
    m_exitStatus = status;
    if (status == ExitRefused)
        printError(InFile + QStringLiteral(": ") + QString(m_run.refusalText()).replace(u'\r', QStringLiteral("\n  ")) +
                   QStringLiteral("\nNothing was written."));
    if (!error.isEmpty()) {
        printError(error);
        // A usage error, such as a missing mapping file, is shown as an error. Any other error
        // gets a fixed caption with the error text below it.
        if (status == ExitUsage && m_personPresent) {
            reportError(this, error);
        } else if (m_personPresent && !m_closeRequested) {
            QMessageBox box(QMessageBox::NoIcon, applicationTitle(), QStringLiteral("Excel konnte nicht gestartet werden!"),
                            QMessageBox::Ok, this);
            box.setInformativeText(error);
            box.exec();
        }
    }
    // Emitted before close() so that listeners get the status while the window still exists.
    emit batchFinished(status);
    close();
}

// --- conversion -------------------------------------------------------------

void TForm_DatanormMain::ConvertWorkbook(const QString &path, bool thenAutoSave)
{
    // One job at a time: a request while a worker runs is ignored.
    if (m_worker)
        return;
    m_job = std::make_unique<JobResult>();
    // The views' current sources are kept so that a cancelled run can put them back.
    m_job->previousSources = {Data->recordModel()->source(), Waren->recordModel()->source(),
                              Rabatte->recordModel()->source(), Preise->recordModel()->source(),
                              RichEdit_Error->recordModel()->source()};
    m_job->previousPanel0 = statusText(0);
    m_job->previousPanel1 = statusText(1);

    m_canSave = false;
    auto placeholder = std::make_shared<RunOutput>();
    placeholder->messages.append(QStringLiteral("Info DecimalSeparator: ") + m_regional.decimalSeparator);
    showOutput(placeholder);

    m_observer->reset();
    m_run.setStreamingDirectory(QString());
    const RunValues values = m_run.runValues();
    startWorker(
        [this, path, values] {
            try {
                m_job->outcome = m_run.convertWorkbook(path, values);
            } catch (const std::exception &e) {
                m_job->error = describeError(e);
            }
            // After a cancel without error no sources are built, because runDone restores the
            // previous ones; after an error the views show whatever output the run holds.
            if (m_job->outcome != ConversionRun::Outcome::Cancelled || !m_job->error.isEmpty())
                m_job->sources = sourcesOf(m_run.output());
        },
        [this, path, thenAutoSave] { runDone(path, thenAutoSave); });
}

void TForm_DatanormMain::runDone(const QString &path, bool thenAutoSave)
{
    Q_UNUSED(path);
    const std::unique_ptr<JobResult> job = std::move(m_job);
    // Only a cancel without error restores the old views and status texts; a Cancelled outcome
    // with an error shows the new output.
    const bool cancelled = job->error.isEmpty() && job->outcome == ConversionRun::Outcome::Cancelled;
    const Sources &s = cancelled ? job->previousSources : job->sources;
    Data->setSource(s[DataView]);
    Waren->setSource(s[WarenView]);
    Rabatte->setSource(s[RabatteView]);
    Preise->setSource(s[PreiseView]);
    RichEdit_Error->setSource(s[MessageView]);
    // m_shown is what a save writes, and it follows the run's output even after a cancel.
    m_shown = m_run.output();
    m_canSave = m_run.canSave();
    if (cancelled) {
        setProgressText(job->previousPanel0);
        setWorkbookText(job->previousPanel1);
    }
    updateCommands();

    // Nothing is reported while the window is closing.
    if (!m_closeRequested) {
        if (!job->error.isEmpty()) {
            reportError(this, job->error);
        } else if (job->outcome == ConversionRun::Outcome::Refused) {
            showRefusal();
        } else if (job->outcome == ConversionRun::Outcome::Accepted && thenAutoSave && m_settings &&
                   m_settings->autoSave()) {
            // Only after a run that enabled the save command: after a
            // refused sheet it would write an empty set over a good one.
            But3Click();
        }
    }
    emit runFinished();
    // A close requested during the run happens now. If an automatic save started a worker,
    // saveDone closes instead.
    if (m_closeRequested && !m_worker)
        close();
}

void TForm_DatanormMain::showRefusal()
{
    showInfo(QString(m_run.refusalText()).replace(u'\r', u'\n'));
    // The workbook's headings are kept so that the mapping editor can offer them beside the
    // expected ones.
    HeaderList = m_run.headerList();
    if (m_mapping)
        m_mapping->showFor(HeaderList, m_run.expectedHeadings());
}

// --- commands ---------------------------------------------------------------

void TForm_DatanormMain::But1Click()
{
    if (m_worker)
        return;
    const QString file = chooseFile(OpenDialog1);
    if (!file.isEmpty())
        ConvertWorkbook(file, true);
}

void TForm_DatanormMain::But3Click()
{
    // m_canSave is set only in runDone, from the run's own answer.
    if (m_worker || !m_canSave)
        return;
    const QString directory = TForm_DatanormSaveIn::ChooseOutputDirectory(this);
    if (directory.isEmpty())
        return;
    // Only DATANORM.001 is looked for: its presence counts as an existing set.
    if (QFileInfo::exists(outputDirectoryPath(directory) + QStringLiteral("/DATANORM.001"))) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Warnung"),
                        QStringLiteral("In diesem Verzeichnis sind bereits Dateien vorhanden!\n"
                                       "Sollen diese überschreiben werden?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        // No is the default, so pressing Enter does not overwrite.
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    startSave(directory);
}

void TForm_DatanormMain::startSave(const QString &directory)
{
    m_job = std::make_unique<JobResult>();
    m_job->kind = JobResult::Kind::Save;
    // Captured by value, so the worker keeps this output alive and writes it however m_shown
    // changes afterwards.
    const std::shared_ptr<const RunOutput> output = m_shown;
    RunObserver *observer = m_observer.get();
    startWorker(
        [this, directory, output, observer] {
            try {
                // Each line count is reported through the observer, so it reaches the progress
                // panel through the queue.
                saveDatanormFiles(directory, output->buffers(),
                                  [observer](qint64 lines) { observer->progressText(QString::number(lines)); });
                // Only reads the files: what a strict reader would find in them.
                m_job->checkSummary = QStringLiteral("Prüfung: ") +
                                      checkFileSet(directory, CheckOptions{output->codePage}).summaryLine();
            } catch (const std::exception &e) {
                m_job->error = describeError(e);
            }
        },
        [this] { saveDone(); });
}

void TForm_DatanormMain::saveDone()
{
    const std::unique_ptr<JobResult> job = std::move(m_job);
    // A save that failed is reported even when the window is closing: the
    // person who closed it would otherwise take the old set for the new.
    if (!job->error.isEmpty()) {
        if (m_personPresent)
            reportError(this, job->error);
        else
            printError(job->error);
    }
    // A failed save clears the panel, so it never shows the summary of an older set.
    m_checkPanel->setText(job->error.isEmpty() ? job->checkSummary : QString());
    emit saveFinished();
    // m_worker is already cleared here, so this close is accepted.
    if (m_closeRequested)
        close();
}

void TForm_DatanormMain::Mappingfileffnen1Click()
{
    if (m_worker)
        return;
    const QString file = chooseFile(OpenDialog2);
    if (file.isEmpty())
        return;
    // Made absolute at once, like the paths from the command line.
    m_run.setMapFile(QFileInfo(file).absoluteFilePath());
    m_run.readMappingFile();
}

QString TForm_DatanormMain::chooseFile(QFileDialog *dialog)
{
    m_chosenFile.clear();
    if (dialog->exec() != QDialog::Accepted)
        return QString();
    // Falls back to the dialog's first selected file when fileSelected gave none; value(0) yields
    // an empty string for an empty list.
    return m_chosenFile.isEmpty() ? dialog->selectedFiles().value(0) : m_chosenFile;
}

void TForm_DatanormMain::Mappingbearbeiten1Click()
{
    if (m_worker)
        return;
    // Between runs no workbook is open: the editor offers no headings.
    HeaderList.clear();
    if (m_mapping)
        m_mapping->showFor(HeaderList, m_run.expectedHeadings());
}

void TForm_DatanormMain::Einstellungen1Click()
{
    if (m_worker || !m_settings)
        return;
    // Modal; its values are read when the run next asks the settings source.
    m_settings->exec();
}

void TForm_DatanormMain::Beenden1Click()
{
    close();
}

void TForm_DatanormMain::closeEvent(QCloseEvent *event)
{
    if (m_worker) {
        // A run is cancelled; a save is completed. The window closes when
        // the worker has ended.
        m_closeRequested = true;
        if (m_job && m_job->kind == JobResult::Kind::Run)
            m_run.cancel();
        // Ignored for now: the finished handler calls close() again once the worker has ended, and
        // then the close is accepted.
        event->ignore();
        return;
    }
    event->accept();
}
