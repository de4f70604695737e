// The conversion run: a workbook in, the four record buffers and the message
// list out. One ConversionRun lives as long as the front end's window (or the
// command): it owns the column map, the last run's output, and the RunSetup
// (expected headings and run settings that carry over from run to run as a
// mapping file leaves them).
//
// Threads: convertWorkbook may run on a thread of its own. While it runs the
// front end touches nothing of the run but cancel(); everything it learns
// comes through the observer (called on the run's thread) and, once the call
// has returned, from the run's accessors. The run never waits for a person:
// a refused sheet is an outcome, and the front end decides what to show.
#pragma once

#include "check/filesetcheck.h"
#include "convert/headercheck.h"
#include "mapping/fieldcatalogue.h"
#include "output/linebuffer.h"
#include "text/messagelist.h"
#include "text/regionalsettings.h"
#include "base/runlog.h"
#include "run/runobserver.h"
#include "run/runoutput.h"
#include "run/runvalues.h"
#include "settings/runsettings.h"
#include "settings/settingsstore.h"
#include "workbook/sheet.h"

#include <QDate>
#include <memory>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

namespace dn {

class DirectoryLock;

class ConversionRun {
public:
    // Cancelled: cancel() stopped the run; the output, the save state and
    // the headings are those of the run before.
    enum class Outcome { Accepted, Refused, Cancelled };

    ConversionRun(const RegionalSettings &regional, RunLog log);

    // Where each run takes the settings from (the settings dialog's fields).
    void setSettingsSource(std::function<SettingsValues()> source) { m_settingsSource = std::move(source); }
    void setObserver(RunObserver *observer) { m_observer = observer ? observer : &m_silent; }
    void setMapFile(const QString &path) { m_setup.setMapFile(path); }
    const QString &mapFile() const { return m_setup.mapFile(); }
    void setToday(const QDate &date) { m_today = date; }
    // Worker threads that convert rows (0: one per processor). The output
    // does not depend on it.
    void setThreads(int threads) { m_threads = threads; }
    // Whether rows are converted as they are read (the default), holding
    // only the rows in flight, or only once the whole sheet is in memory.
    // The output is the same; a sheet whose rows cannot be converted as
    // they come (rows out of order) is read whole anyway.
    void setStreaming(bool on) { m_streaming = on; }
    // Whether the last run converted its rows as they were read.
    bool streamed() const { return m_streamed; }

    // The file set will be saved once, into `directory`: the large buffers
    // are written there (under temporary names) while they are generated,
    // instead of being held in memory. Empty: everything stays in memory and
    // the run can be saved any number of times, anywhere.
    void setStreamingDirectory(const QString &directory, std::size_t memoryBudget = 16 << 20)
    {
        m_streamingDirectory = directory;
        m_streamingMemory = memoryBudget;
    }

    // Runs without a streaming directory keep the large buffers in cache
    // files in `directory` (created when missing) rather than in memory,
    // beyond `memoryBudget` bytes each: the output can still be shown and
    // saved any number of times, anywhere (see LineBuffer::SpillForm). The
    // files go with the output, or on INT, TERM or HUP; names carry the
    // process id, and taking a DirectoryLock on the directory removes those
    // of processes that are gone. A cache that cannot be created leaves the
    // buffers in memory. Empty (the default): in memory.
    void setCacheDirectory(const QString &directory, std::size_t memoryBudget = 16 << 20)
    {
        m_cacheDirectory = directory;
        m_cacheMemory = memoryBudget;
    }

    // The values of the next run: the settings source's values and the
    // mapping file, read once. Call it on the front end's thread.
    RunValues runValues();

    // Converts the workbook with runValues().
    Outcome convertWorkbook(const QString &path);
    // Converts the workbook with the given values into a fresh output.
    // Throws WorkbookError when it cannot be opened or read, CellError when a
    // header cell has no text form; the output then holds what was made up
    // to that point and saving stays disabled. With a streaming directory,
    // OutputError when it cannot be written.
    Outcome convertWorkbook(const QString &path, const RunValues &values);

    // Asks a running convertWorkbook to stop; any thread. The run stops while
    // it reads the workbook or between two batches of rows.
    void cancel() { m_cancel.store(true, std::memory_order_relaxed); }

    // Copies the settings into the run settings and reads the mapping file.
    void applySettings() { runValues(); }
    // Reads the mapping file now (the command that chooses one).
    void readMappingFile() { m_setup.readMappingFile(m_log); }

    // Writes the file set of the last accepted run (see filewriter.h).
    void saveDatanormFiles(const QString &directory) const;

    // Checks the file set in `directory` (see check/filesetcheck.h) in the
    // code page this run writes: what a front end calls after saving to
    // show `summaryLine()` (status bar, message list) and, on request, the
    // findings. Only reads the files.
    CheckReport checkWrittenFiles(const QString &directory, const FindingSink &sink = {}) const
    {
        return checkFileSet(directory, CheckOptions{m_output->codePage}, sink);
    }

    bool canSave() const { return m_canSave; }
    // The last run's output (kept alive by whoever holds it).
    std::shared_ptr<const RunOutput> output() const { return m_output; }
    const LineBuffer &data() const { return m_output->data; }
    const LineBuffer &waren() const { return m_output->waren; }
    const LineBuffer &rabatte() const { return m_output->rabatte; }
    const LineBuffer &preise() const { return m_output->preise; }
    const MessageList &messages() const { return m_output->messages; }
    const ColumnMap &columnMap() const { return m_columns; }
    const ExpectedHeadings &expectedHeadings() const { return m_setup.headings(); }
    ExpectedHeadings &expectedHeadings() { return m_setup.headings(); }
    const RunSettings &runSettings() const { return m_setup.settings(); }
    RunSettings &runSettings() { return m_setup.settings(); }
    const RunLog &runLog() const { return m_log; }
    const RegionalSettings &regional() const { return m_regional; }
    // For a refused sheet: the message-box text, the missing required
    // headings and the sheet's headings.
    const QString &refusalText() const { return m_refusalText; }
    const QStringList &missingHeadings() const { return m_missingHeadings; }
    const QStringList &headerList() const { return m_headerList; }
    int lastDataRow() const { return m_lastDataRow; }

private:
    void startOutput(const RunSettings &settings);
    // Converts while reading; returns the sheet instead when it had to be
    // read whole.
    std::unique_ptr<Sheet> streamRows(const QString &path, const RunValues &values, const ReadOptions &options,
                                      const ReadProgress &progress, Outcome &outcome);
    Outcome convertSheet(const Sheet &sheet, const QString &path, const RunValues &values);
    void refuse(const HeaderCheckResult &check, const Sheet &headerRow, const QString &path);
    void accept(const QString &path, const RunSettings &settings);
    void spillToDirectory(RunOutput &out, const RunSettings &settings);
    void generateRecords(const Sheet &sheet, const RunSettings &settings, RunOutput &out);
    void throwIfCancelled() const;

    RegionalSettings m_regional;
    RunLog m_log;
    RunObserver m_silent;
    RunObserver *m_observer = &m_silent;
    std::function<SettingsValues()> m_settingsSource;
    RunSetup m_setup;
    ColumnMap m_columns;
    std::shared_ptr<RunOutput> m_output = std::make_shared<RunOutput>();
    std::atomic<bool> m_cancel{false};
    QStringList m_headerList;
    QString m_refusalText;
    QStringList m_missingHeadings;
    QDate m_today;
    QString m_streamingDirectory;
    mutable std::shared_ptr<DirectoryLock> m_directoryLock; // held while the streamed set is unsaved
    std::size_t m_streamingMemory = 0;
    QString m_cacheDirectory;
    std::size_t m_cacheMemory = 0;
    int m_threads = 0;
    bool m_streaming = true;
    bool m_streamed = false;
    int m_lastDataRow = 0;
    bool m_canSave = false;
};

} // namespace dn
