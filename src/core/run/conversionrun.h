// The conversion run: a workbook in, the four record buffers and the message
// list out. One ConversionRun lives as long as the front end's window (or the
// command): it owns the column map, the buffers, the message list, the
// expected headings and the run settings, which carry over from run to run as
// a mapping file leaves them.
#pragma once

#include "check/filesetcheck.h"
#include "mapping/fieldcatalogue.h"
#include "output/linebuffer.h"
#include "text/messagelist.h"
#include "text/regionalsettings.h"
#include "base/runlog.h"
#include "run/runobserver.h"
#include "settings/runsettings.h"
#include "settings/settingsstore.h"
#include "workbook/sheet.h"

#include <QDate>
#include <memory>
#include <QStringList>
#include <functional>

namespace dn {

class DirectoryLock;

class ConversionRun {
public:
    enum class Outcome { Accepted, Refused };

    ConversionRun(const RegionalSettings &regional, RunLog log);

    // Where each run takes the settings from (the settings dialog's fields).
    void setSettingsSource(std::function<SettingsValues()> source) { m_settingsSource = std::move(source); }
    void setObserver(RunObserver *observer) { m_observer = observer ? observer : &m_silent; }
    void setMapFile(const QString &path) { m_settings.mapFile = path; }
    void setToday(const QDate &date) { m_today = date; }
    // Worker threads that convert rows (0: one per processor). The output
    // does not depend on it.
    void setThreads(int threads) { m_threads = threads; }

    // The file set will be saved once, into `directory`: the large buffers
    // are written there (under temporary names) while they are generated,
    // instead of being held in memory. Empty: everything stays in memory and
    // the run can be saved any number of times, anywhere.
    void setStreamingDirectory(const QString &directory, std::size_t memoryBudget = 16 << 20)
    {
        m_streamingDirectory = directory;
        m_streamingMemory = memoryBudget;
    }

    // Converts the workbook. Throws WorkbookError when it cannot be opened or
    // read, CellError when a header cell has no text form; the buffers then
    // hold what was made up to that point and saving stays disabled.
    // With a streaming directory, OutputError when it cannot be written.
    Outcome convertWorkbook(const QString &path);

    // Copies the settings into the run settings and reads the mapping file.
    void applySettings();

    // Writes the file set of the last accepted run (see filewriter.h).
    void saveDatanormFiles(const QString &directory) const;

    // Checks the file set in `directory` (see check/filesetcheck.h) in the
    // code page this run writes: what a front end calls after saving to
    // show `summaryLine()` (status bar, message list) and, on request, the
    // findings. Only reads the files.
    CheckReport checkWrittenFiles(const QString &directory, const FindingSink &sink = {}) const
    {
        return checkFileSet(directory, CheckOptions{m_settings.codePage}, sink);
    }

    bool canSave() const { return m_canSave; }
    const LineBuffer &data() const { return m_data; }
    const LineBuffer &waren() const { return m_waren; }
    const LineBuffer &rabatte() const { return m_rabatte; }
    const LineBuffer &preise() const { return m_preise; }
    const MessageList &messages() const { return m_messages; }
    const ColumnMap &columnMap() const { return m_columns; }
    const ExpectedHeadings &expectedHeadings() const { return m_headings; }
    ExpectedHeadings &expectedHeadings() { return m_headings; }
    const RunSettings &runSettings() const { return m_settings; }
    RunSettings &runSettings() { return m_settings; }
    const RunLog &runLog() const { return m_log; }
    const RegionalSettings &regional() const { return m_regional; }
    // For a refused sheet: the message-box text and the sheet's headings.
    const QString &refusalText() const { return m_refusalText; }
    const QStringList &headerList() const { return m_headerList; }
    int lastDataRow() const { return m_lastDataRow; }

private:
    void generateRecords(const Sheet &sheet);

    RegionalSettings m_regional;
    RunLog m_log;
    RunObserver m_silent;
    RunObserver *m_observer = &m_silent;
    std::function<SettingsValues()> m_settingsSource;
    ExpectedHeadings m_headings;
    RunSettings m_settings;
    ColumnMap m_columns;
    LineBuffer m_data, m_waren, m_rabatte, m_preise;
    MessageList m_messages;
    QStringList m_headerList;
    QString m_refusalText;
    QDate m_today;
    QString m_streamingDirectory;
    mutable std::shared_ptr<DirectoryLock> m_directoryLock; // held while the streamed set is unsaved
    std::size_t m_streamingMemory = 0;
    int m_threads = 0;
    int m_lastDataRow = 0;
    bool m_canSave = false;
};

} // namespace dn
