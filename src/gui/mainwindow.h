// The main window "DATANORM 4.0 -Konverter V2017": the open, save, mapping
// and settings commands, the four record views and the message list of the
// last run, the status bar, and the batch run named on the command line.
//
// A conversion and a save run on a thread of their own; the window stays
// responsive, shows their progress in status panel 0 and disables every
// command that would disturb them until they are done. Closing the window
// during a run cancels the run (the views and any saved files stay as they
// were); during a save it waits for the save to end (and reports a save
// that failed) before it closes.
#pragma once

#include "commandline.h"
#include "recordmodel.h"

#include "run/batchjob.h"
#include "run/conversionrun.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QFileDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QStatusBar;
class QThread;
class TForm_DatanormSettings;
class TFormDatanormMapping;

class TForm_DatanormMain : public QMainWindow {
    Q_OBJECT

public:
    // `arguments`: the command line without the program's path.
    TForm_DatanormMain(const QStringList &arguments, const dn::RegionalSettings &regional, dn::RunLog log,
                       QWidget *parent = nullptr);
    ~TForm_DatanormMain() override;

    // The settings dialog and the mapping editor, created after this window.
    void setDialogs(TForm_DatanormSettings *settings, TFormDatanormMapping *mapping);

    // Whether someone can answer message boxes and dialogs. Without a person
    // (no display) a batch run reports on standard error instead, and a
    // command line without a usable workbook ends the program.
    void setPersonPresent(bool present) { m_personPresent = present; }

    dn::ConversionRun &run() { return m_run; }
    const dn::gui::CommandLine &commandLine() const { return m_commandLine; }
    QString mapFile() const { return m_run.mapFile(); }
    // A run or a save is under way.
    bool isBusy() const { return m_worker != nullptr; }
    // The status of the batch run (ExitStatus); 0 in interactive use.
    int exitStatus() const { return m_exitStatus; }
    // Panels 0 and 1 of the status bar; 2: the check of the last saved set.
    QString statusText(int panel) const;

    // Controls, named as in the window.
    QWidget *Panel1 = nullptr;
    QPushButton *But1 = nullptr;    // "Tabelle ö&ffnen"
    QPushButton *But3 = nullptr;    // "Datanorm &speichern"
    QPushButton *BitBtn4 = nullptr; // "&Beenden"
    QGroupBox *GroupBox1 = nullptr;
    dn::gui::RecordView *RichEdit_Error = nullptr;
    dn::gui::RecordView *Waren = nullptr;
    QSplitter *Splitter1 = nullptr;
    dn::gui::RecordView *Rabatte = nullptr;
    dn::gui::RecordView *Preise = nullptr;
    dn::gui::RecordView *Data = nullptr;
    QStatusBar *Status = nullptr;
    QMenu *Datei1 = nullptr, *Hilfe1 = nullptr;
    QAction *P1 = nullptr, *P2 = nullptr, *Mappingfileffnen1 = nullptr, *Mappingbearbeiten1 = nullptr,
            *Einstellungen1 = nullptr, *Beenden1 = nullptr, *Version11R100520001 = nullptr;
    QFileDialog *OpenDialog1 = nullptr; // the workbook
    QFileDialog *OpenDialog2 = nullptr; // the mapping file

public slots:
    void But1Click();               // open a workbook and convert it
    void But3Click();               // save the file set
    void Mappingfileffnen1Click();  // choose the mapping file
    void Mappingbearbeiten1Click(); // the mapping editor
    void Einstellungen1Click();     // the settings dialog
    void Beenden1Click();           // close the window

    // Starts a conversion of the workbook at `path` and returns; runFinished
    // follows. `thenAutoSave`: the open command's automatic save.
    void ConvertWorkbook(const QString &path, bool thenAutoSave = false);
    void ShowUsage();

signals:
    // A conversion, a save or the batch run has ended and its messages have
    // been answered.
    void runFinished();
    void saveFinished();
    void batchFinished(int status);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct JobResult;
    class QueuedObserver;

    void FormCreate();
    void FormShow();
    void buildWindow();
    void buildMenu();
    void startBatchRun();
    void startWorker(std::function<void()> work, std::function<void()> done);
    void runDone(const QString &path, bool thenAutoSave);
    void batchDone();
    void saveDone();
    void startSave(const QString &directory);
    void showOutput(const std::shared_ptr<const dn::RunOutput> &output);
    void updateCommands();
    void showRefusal();
    void endBatch(int status, const QString &error = QString());
    void printError(const QString &text) const;
    void setProgressText(const QString &text);
    void setWorkbookText(const QString &text);
    void showInfo(const QString &text);
    // Shows a file dialog; the file it chose, or empty when cancelled.
    QString chooseFile(QFileDialog *dialog);

    dn::gui::CommandLine m_commandLine;
    dn::RegionalSettings m_regional;
    dn::ConversionRun m_run;
    std::unique_ptr<QueuedObserver> m_observer;
    QPointer<TForm_DatanormSettings> m_settings;
    QPointer<TFormDatanormMapping> m_mapping;
    QStringList HeaderList;
    QString m_chosenFile;
    QString InFile, OutDir;
    bool FirstShow = true;
    bool m_personPresent = true;
    bool m_batch = false;
    bool m_closeRequested = false;
    int m_exitStatus = 0;

    // What the views show and whether it can be saved.
    std::shared_ptr<const dn::RunOutput> m_shown = std::make_shared<dn::RunOutput>();
    bool m_canSave = false;

    QThread *m_worker = nullptr;
    std::unique_ptr<JobResult> m_job;
    QLabel *m_panel0 = nullptr, *m_panel1 = nullptr, *m_checkPanel = nullptr;
};
