/*
 * Drives one conversion of a workbook into a fresh RunOutput: the sheet is read streamed,
 * converting rows as they arrive, or whole; its headings are checked, header records written, and
 * data rows converted in parallel batches joined in row order. The data and price buffers move
 * into the streaming directory or a cache once they outgrow their memory budget. A cancel is
 * polled while reading and between batches and surfaces as RunCancelled, on which the previous
 * output and save state are restored. Saving hands the buffers to the file writer and releases the
 * directory lock taken when streaming began.
 */
#include "run/conversionrun.h"

#include "convert/cellreader.h"
#include "base/errors.h"
#include "workbook/detect/workbookformats.h"
#include "output/directorylock.h"
#include "output/filewriter.h"
#include "convert/headercheck.h"
#include "convert/headerrecords.h"
#include "mapping/intellimap.h"
#include "mapping/mappingfile.h"
#include "convert/rowconverter.h"
#include "run/rowstream.h"
#include "output/tempfile.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace dn {
namespace {

// Message lines kept in memory by a run that saves into its streaming
// directory.
constexpr std::size_t kMessageMemory = 4 << 20;

} // namespace

ConversionRun::ConversionRun(const RegionalSettings &regional, RunLog log)
    : m_regional(regional), m_log(std::move(log))
{
}

// Thrown through the reader and the row loop when cancel() was called.
struct RunCancelled {};

// Without a settings source the run takes default values.
RunValues ConversionRun::runValues()
{
    SettingsValues values;
    if (m_settingsSource)
        values = m_settingsSource();
    else
        fillDefaults(values);
    return m_setup.runValues(values, m_log);
}

void ConversionRun::throwIfCancelled() const
{
    // RunCancelled derives from nothing, so handlers for std::exception let it pass on its way to
    // convertWorkbook.
    if (m_cancel.load(std::memory_order_relaxed))
        throw RunCancelled{};
}

ConversionRun::Outcome ConversionRun::convertWorkbook(const QString &path)
{
    return convertWorkbook(path, runValues());
}

ConversionRun::Outcome ConversionRun::convertWorkbook(const QString &path, const RunValues &values)
{
    // A cancel() that comes after the run has ended must not stop the next.
    struct ClearCancel {
        // The destructor runs on every exit from convertWorkbook, exceptions included.
        std::atomic<bool> &flag;
        ~ClearCancel() { flag.store(false); }
    } clearCancel{m_cancel};

    // What a cancelled run restores; `previous` also keeps the old output alive while startOutput
    // replaces m_output.
    const std::shared_ptr<RunOutput> previous = m_output;
    const bool previousCanSave = m_canSave;
    const int previousLastDataRow = m_lastDataRow;
    const ColumnMap previousColumns = m_columns;

    // Saving stays disabled unless the run ends Accepted; an exception out of this call leaves it
    // false.
    m_canSave = false;
    m_headerList.clear();
    m_refusalText.clear();
    m_missingHeadings.clear();
    m_lastDataRow = 0;
    m_streamed = false;
    startOutput(values.settings);

    Outcome outcome = Outcome::Accepted;
    try {
        ReadOptions options;
        options.headerColumns = kListedHeaderColumns;
        options.dataColumns = kHeaderColumns;
        RunObserver *observer = m_observer;
        // The reader calls this as it goes, so throwing RunCancelled here unwinds the reading
        // itself.
        const ReadProgress progress = [this, observer](double fraction) {
            throwIfCancelled();
            observer->readingProgress(fraction);
        };
        std::unique_ptr<Sheet> sheet;
        if (m_streaming) {
            // A sheet comes back when the stream gave up; what the stream
            // made was dropped then.
            sheet = streamRows(path, values, options, progress, outcome);
        } else {
            sheet = openWorkbook(path, options, progress);
        }
        // A sheet is present when the run did not stream or the stream gave up; a completed stream
        // has converted every row and returns none.
        if (sheet) {
            throwIfCancelled();
            outcome = convertSheet(*sheet, path, values);
        }
    } catch (const RunCancelled &) {
        // Dropping the fresh output lets its spill files be destroyed, and so removed, once
        // nothing else holds it; the earlier output becomes current again.
        m_directoryLock.reset();
        m_output = previous;
        m_canSave = previousCanSave;
        m_lastDataRow = previousLastDataRow;
        m_columns = previousColumns;
        return Outcome::Cancelled;
    }
    // Only Accepted enables saving; a refused sheet's output can be shown but not saved.
    m_canSave = outcome == Outcome::Accepted;
    return outcome;
}

void ConversionRun::startOutput(const RunSettings &settings)
{
    // The lock of the previous output's streamed files is released before that output is replaced.
    m_directoryLock.reset();
    m_output = std::make_shared<RunOutput>();
    m_output->codePage = settings.codePage;
    // The command line never shows the list: beyond a few MiB it waits in a
    // temporary file for the save.
    if (!m_streamingDirectory.isEmpty())
        m_output->messages.spillBeyond(kMessageMemory);
    m_output->messages.append(QStringLiteral("Info DecimalSeparator: ") + m_regional.decimalSeparator);
}

void ConversionRun::refuse(const HeaderCheckResult &check, const Sheet &headerRow, const QString &path)
{
    m_refusalText = check.refusalText;
    // The first '\r'-separated part is the message text, the rest are the missing headings:
    // "text\rA\rB" gives A and B.
    m_missingHeadings = check.refusalText.split(u'\r').mid(1);
    m_headerList = listSheetHeaders(headerRow, m_regional, m_output->messages, m_log);
    m_observer->sheetRefused(m_refusalText, m_missingHeadings);
    m_observer->workbookText(QStringLiteral("Ungültige Tabelle: ") + path);
    m_observer->progressText(QString());
}

void ConversionRun::accept(const QString &path, const RunSettings &settings)
{
    m_observer->workbookText(QStringLiteral("Geöffnet Tabelle: ") + path);
    m_observer->progressText(QString());
    // Header records go into all four buffers before any row record; a date set with setToday
    // replaces today's.
    writeHeaderRecords(settings, m_today.isValid() ? m_today : QDate::currentDate(), m_output->data,
                       m_output->rabatte, m_output->preise, m_output->waren);
}

void ConversionRun::spillToDirectory(RunOutput &out, const RunSettings &settings)
{
    if (!m_streamingDirectory.isEmpty()) {
        // Once the lock exists the file set's spills are already set up, so later calls do
        // nothing.
        if (m_directoryLock)
            return;
        const QString dir = outputDirectoryPath(m_streamingDirectory);
        makeOutputDirectory(dir);
        // The lock is taken before any temporary file is created in the directory.
        m_directoryLock = std::make_shared<DirectoryLock>(dir); // until the set is saved
        // Only the data and price buffers spill, in the file set's form and code page, so saving
        // completes them as DATANORM.001 and DATPREIS.001.
        out.data.spillTo(std::make_shared<TempFile>(dir, QStringLiteral("DATANORM.001")), m_streamingMemory,
                         settings.codePage);
        out.preise.spillTo(std::make_shared<TempFile>(dir, QStringLiteral("DATPREIS.001")), m_streamingMemory,
                           settings.codePage);
    } else if (!m_cacheDirectory.isEmpty() && !out.data.spill()) {
        try {
            makeOutputDirectory(m_cacheDirectory);
            // Both cache files are made before either buffer spills: if the second cannot be
            // created, the first is destroyed with this scope and neither buffer spills.
            auto data = std::make_shared<TempFile>(m_cacheDirectory, QStringLiteral("DATANORM.001"));
            auto preise = std::make_shared<TempFile>(m_cacheDirectory, QStringLiteral("DATPREIS.001"));
            out.data.spillTo(std::move(data), m_cacheMemory, settings.codePage, LineBuffer::SpillForm::Cache);
            out.preise.spillTo(std::move(preise), m_cacheMemory, settings.codePage, LineBuffer::SpillForm::Cache);
        } catch (const OutputError &) {
            // No cache here: the buffers stay in memory.
        }
    }
}

std::unique_ptr<Sheet> ConversionRun::streamRows(const QString &path, const RunValues &values,
                                                 const ReadOptions &options, const ReadProgress &progress,
                                                 Outcome &outcome)
{
    RunOutput &out = *m_output;
    // The last value is the stream's message budget: kMessageMemory with a streaming directory, 0
    // otherwise.
    const RowStream::Context context{path,
                                     options,
                                     m_regional,
                                     values.headings,
                                     m_columns,
                                     m_log,
                                     values.settings,
                                     m_threads,
                                     m_streamingDirectory.isEmpty() ? 0 : kMessageMemory};
    RowStream::Hooks hooks;
    hooks.accepted = [&] { accept(path, values.settings); };
    hooks.converted = [&](int) {
        throwIfCancelled();
        // The record buffers go to the output directory once they would
        // hold more than their budget; until then nothing is written there,
        // so a workbook that turns out unreadable leaves no trace.
        const bool spills = !m_streamingDirectory.isEmpty() || !m_cacheDirectory.isEmpty();
        // With a 16 MiB budget, 10 MiB of data and 7 MiB of prices make 17 MiB and trigger the
        // spill; the spill() check keeps it to once.
        const std::size_t budget = m_streamingDirectory.isEmpty() ? m_cacheMemory : m_streamingMemory;
        if (spills && !out.data.spill() && out.data.memoryBytes() + out.preise.memoryBytes() > budget)
            spillToDirectory(out, values.settings);
    };
    // What the stream made (header records, records spilled into the
    // output directory) goes before the sheet is read again whole, so that
    // a sheet that then turns out unreadable leaves what the whole reading
    // alone leaves.
    hooks.gaveUp = [&] { startOutput(values.settings); };
    RowStream stream(context, out, std::move(hooks));
    // A non-null sheet means the stream gave up and the caller converts the sheet whole.
    std::unique_ptr<Sheet> sheet = streamWorkbook(path, options, stream, progress);
    if (sheet)
        return sheet;
    m_streamed = true;
    throwIfCancelled();
    if (stream.complete() == RowStream::Outcome::Refused) {
        refuse(stream.headerCheck(), stream.headerRow(), path);
        outcome = Outcome::Refused;
        return nullptr;
    }
    const int last = stream.lastDataRow();
    m_lastDataRow = last;
    // Sets up the spill even when the budget was never reached, so with a streaming directory the
    // file set's temporary files exist for the save.
    spillToDirectory(out, values.settings);
    // Data rows start at row 2, so a last data row of 1234 means 1233 rows; the progress text
    // rounds down to hundreds, "1200 / 1234".
    const int rows = std::max(0, last - 1);
    m_observer->progressText(QString::number(last - last % 100) + QStringLiteral(" / ") + QString::number(last));
    m_observer->rowsConverted(rows, rows);
    throwIfCancelled(); // as after each batch of a whole sheet
    outcome = Outcome::Accepted;
    return nullptr;
}

ConversionRun::Outcome ConversionRun::convertSheet(const Sheet &sheet, const QString &path, const RunValues &values)
{
    RunOutput &out = *m_output;
    // The reader's notes lead the message list, ahead of the header check's messages.
    for (const QString &note : sheet.readerNotes())
        out.messages.append(note);

    const HeaderCheckResult check = checkHeader(sheet, m_regional, values.headings, m_columns, out.messages, m_log);
    if (!check.accepted) {
        refuse(check, sheet, path);
        return Outcome::Refused;
    }
    accept(path, values.settings);
    generateRecords(sheet, values.settings, out);
    return Outcome::Accepted;
}

void ConversionRun::generateRecords(const Sheet &sheet, const RunSettings &settings, RunOutput &out)
{
    const CellReader reader(sheet, m_columns, m_regional);
    const int last = reader.lastDataRow(out.messages);
    m_lastDataRow = last;
    m_observer->progressText(QString::number(last));

    // Rows below the end of the table are not converted; say so when they
    // hold anything, so that no data is dropped unnoticed.
    const int endRow = last + 1;
    // Last data row 500 with content at row 503 adds the message for row 501.
    if (endRow <= Sheet::kMaxRows && sheet.lastContentRow() >= endRow)
        out.messages.append(tableEndsMessage(endRow));
    // The spill is set up before any row is appended, so large batches are moved out as they are
    // joined.
    spillToDirectory(out, settings);

    // Rows are converted in batches by worker threads; this thread joins
    // the batches in row order (a product group gets its record from the
    // first row that names it) while the workers go on.
    const int rows = std::max(0, last - 1);
    // Rounded up: 0 rows give 0 batches, and one row past a multiple of kBatchRows adds a batch.
    const int batches = (rows + kBatchRows - 1) / kBatchRows;
    int workers = m_threads > 0 ? m_threads : int(std::max(1u, std::thread::hardware_concurrency()));
    // No more workers than batches and at least one: 8 threads for 3 batches become 3; with 0
    // batches no thread starts.
    workers = std::clamp(workers, 1, std::max(1, batches));
    // A worker takes batch b only while b < joined + window, which bounds the converted batches
    // waiting in memory: 4 workers with 10 batches joined may take batches up to 25.
    const int window = workers * 4; // batches converted ahead of the join at most

    struct Batch {
        ConvertedRows rows;
        bool ready = false;
    };
    // One slot per batch, filled under the mutex by the worker that converts it and emptied by the
    // join loop.
    std::vector<std::unique_ptr<Batch>> pending(std::size_t(std::max(0, batches)));
    std::mutex mutex;
    std::condition_variable batchReady, slotFree;
    int nextBatch = 0, joined = 0;
    bool stop = false;
    std::exception_ptr failure;

    auto work = [&] {
        // Each worker has its own RowConverter; the reader and settings are shared.
        RowConverter converter(reader, settings);
        for (;;) {
            int b;
            {
                std::unique_lock lock(mutex);
                // Waits while the window is full; stop and running out of batches end the worker.
                slotFree.wait(lock, [&] { return stop || nextBatch >= batches || nextBatch < joined + window; });
                if (stop || nextBatch >= batches)
                    return;
                b = nextBatch++;
            }
            auto batch = std::make_unique<Batch>();
            try {
                const int first = 2 + b * kBatchRows;
                const int end = std::min(last + 1, first + kBatchRows);
                for (int r = first; r < end; ++r)
                    converter.convertRow(r, batch->rows);
            } catch (...) {
                std::lock_guard lock(mutex);
                failure = std::current_exception();
                stop = true;
                batchReady.notify_all();
                slotFree.notify_all();
                return;
            }
            std::lock_guard lock(mutex);
            batch->ready = true;
            pending[std::size_t(b)] = std::move(batch);
            batchReady.notify_all();
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < workers && batches > 0; ++t)
        threads.emplace_back(work);
    // Its destructor runs whether the join loop ends or throws (a worker's failure, a cancel): it
    // sets stop, wakes waiting workers and joins them all, so none outlives the locals they use.
    struct Joiner {
        std::vector<std::thread> &threads;
        std::mutex &mutex;
        bool &stop;
        std::condition_variable &slotFree;
        ~Joiner()
        {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            slotFree.notify_all();
            for (auto &t : threads)
                t.join();
        }
    } joiner{threads, mutex, stop, slotFree};

    std::unordered_set<std::string> groups;
    for (int b = 0; b < batches; ++b) {
        std::unique_ptr<Batch> batch;
        {
            std::unique_lock lock(mutex);
            // A failure is rethrown even when batch b is ready, so the run stops at the first join
            // after any worker fails.
            while (!failure && !(pending[std::size_t(b)] && pending[std::size_t(b)]->ready)) {
                batchReady.wait(lock);
            }
            if (failure)
                std::rethrow_exception(failure);
            batch = std::move(pending[std::size_t(b)]);
            // Advancing joined frees a window slot; the waiting workers are notified once the lock
            // is released.
            joined = b + 1;
        }
        slotFree.notify_all();
        ConvertedRows &part = batch->rows;
        out.data.appendAll(std::move(part.data));
        out.preise.appendAll(std::move(part.preise));
        out.messages.appendAll(std::move(part.messages));
        // Batches are joined in row order, so a group's record comes from the earliest batch that
        // has it; later records for the same group are dropped.
        for (auto &[group, record] : part.groups)
            if (groups.insert(group).second)
                out.waren.append(record);

        // After batch b, (b+1)·kBatchRows rows are done, capped at the row count.
        const int done = std::min(rows, (b + 1) * kBatchRows);
        const int row = done + 1; // rows are counted from 2
        m_observer->progressText(QString::number(row - row % 100) + QStringLiteral(" / ") + QString::number(last));
        m_observer->rowsConverted(done, rows);
        // A cancel takes effect after a merged batch; the Joiner then stops the workers.
        throwIfCancelled();
    }
}

void ConversionRun::saveDatanormFiles(const QString &directory) const
{
    // Moving the lock out of the member releases it when the save returns or throws, and a later
    // save finds none.
    const std::shared_ptr<DirectoryLock> lock = std::exchange(m_directoryLock, nullptr);
    RunObserver *observer = m_observer;
    // Each callback passes the lines written so far straight to the observer.
    dn::saveDatanormFiles(directory, m_output->buffers(),
                          [observer](qint64 lines) {
                              observer->progressText(QString::number(lines));
                              observer->linesWritten(lines);
                          });
}

} // namespace dn
