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

// Rows converted by a worker in one go.
constexpr int kBatchRows = 1024;

} // namespace

ConversionRun::ConversionRun(const RegionalSettings &regional, RunLog log)
    : m_regional(regional), m_log(std::move(log))
{
}

// Thrown through the reader and the row loop when cancel() was called.
struct RunCancelled {};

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
        std::atomic<bool> &flag;
        ~ClearCancel() { flag.store(false); }
    } clearCancel{m_cancel};

    const std::shared_ptr<RunOutput> previous = m_output;
    const bool previousCanSave = m_canSave;
    const int previousLastDataRow = m_lastDataRow;
    const ColumnMap previousColumns = m_columns;

    m_canSave = false;
    m_directoryLock.reset();
    m_output = std::make_shared<RunOutput>();
    RunOutput &out = *m_output;
    out.codePage = values.settings.codePage;
    m_headerList.clear();
    m_refusalText.clear();
    m_missingHeadings.clear();
    m_lastDataRow = 0;
    out.messages.append(QStringLiteral("Info DecimalSeparator: ") + m_regional.decimalSeparator);

    try {
        ReadOptions options;
        options.headerColumns = kListedHeaderColumns;
        options.dataColumns = kHeaderColumns;
        RunObserver *observer = m_observer;
        const std::unique_ptr<Sheet> sheet = openWorkbook(path, options, [this, observer](double fraction) {
            throwIfCancelled();
            observer->readingProgress(fraction);
        });
        throwIfCancelled();
        for (const QString &note : sheet->readerNotes())
            out.messages.append(note);

        const HeaderCheckResult check =
            checkHeader(*sheet, m_regional, values.headings, m_columns, out.messages, m_log);
        if (!check.accepted) {
            m_refusalText = check.refusalText;
            m_missingHeadings = check.refusalText.split(u'\r').mid(1);
            m_headerList = listSheetHeaders(*sheet, m_regional, out.messages, m_log);
            m_observer->sheetRefused(m_refusalText, m_missingHeadings);
            m_observer->workbookText(QStringLiteral("Ungültige Tabelle: ") + path);
            m_observer->progressText(QString());
            return Outcome::Refused;
        }
        m_observer->workbookText(QStringLiteral("Geöffnet Tabelle: ") + path);
        m_observer->progressText(QString());

        writeHeaderRecords(values.settings, m_today.isValid() ? m_today : QDate::currentDate(), out.data,
                           out.rabatte, out.preise, out.waren);
        generateRecords(*sheet, values.settings, out);
    } catch (const RunCancelled &) {
        m_output = previous;
        m_canSave = previousCanSave;
        m_lastDataRow = previousLastDataRow;
        m_columns = previousColumns;
        return Outcome::Cancelled;
    }
    m_canSave = true;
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
    if (endRow <= Sheet::kMaxRows && sheet.lastContentRow() >= endRow)
        out.messages.append(QStringLiteral("Info: Zeile ") + QString::number(endRow) +
                          QStringLiteral(" ohne Artikel-Nr. beendet die Tabelle, Zeilen mit Inhalt darunter "
                                         "werden nicht umgesetzt"));

    if (!m_streamingDirectory.isEmpty()) {
        const QString dir = outputDirectoryPath(m_streamingDirectory);
        makeOutputDirectory(dir);
        m_directoryLock = std::make_shared<DirectoryLock>(dir); // until the set is saved
        out.data.spillTo(std::make_shared<TempFile>(dir, QStringLiteral("DATANORM.001")), m_streamingMemory,
                         settings.codePage);
        out.preise.spillTo(std::make_shared<TempFile>(dir, QStringLiteral("DATPREIS.001")), m_streamingMemory,
                           settings.codePage);
    } else if (!m_cacheDirectory.isEmpty()) {
        try {
            makeOutputDirectory(m_cacheDirectory);
            auto data = std::make_shared<TempFile>(m_cacheDirectory, QStringLiteral("DATANORM.001"));
            auto preise = std::make_shared<TempFile>(m_cacheDirectory, QStringLiteral("DATPREIS.001"));
            out.data.spillTo(std::move(data), m_cacheMemory, settings.codePage, LineBuffer::SpillForm::Cache);
            out.preise.spillTo(std::move(preise), m_cacheMemory, settings.codePage, LineBuffer::SpillForm::Cache);
        } catch (const OutputError &) {
            // No cache here: the buffers stay in memory.
        }
    }

    // Rows are converted in batches by worker threads; this thread joins
    // the batches in row order (a product group gets its record from the
    // first row that names it) while the workers go on.
    const int rows = std::max(0, last - 1);
    const int batches = (rows + kBatchRows - 1) / kBatchRows;
    int workers = m_threads > 0 ? m_threads : int(std::max(1u, std::thread::hardware_concurrency()));
    workers = std::clamp(workers, 1, std::max(1, batches));
    const int window = workers * 4; // batches converted ahead of the join at most

    struct Batch {
        ConvertedRows rows;
        bool ready = false;
    };
    std::vector<std::unique_ptr<Batch>> pending(std::size_t(std::max(0, batches)));
    std::mutex mutex;
    std::condition_variable batchReady, slotFree;
    int nextBatch = 0, joined = 0;
    bool stop = false;
    std::exception_ptr failure;

    auto work = [&] {
        RowConverter converter(reader, settings);
        for (;;) {
            int b;
            {
                std::unique_lock lock(mutex);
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
            while (!failure && !(pending[std::size_t(b)] && pending[std::size_t(b)]->ready)) {
                batchReady.wait(lock);
            }
            if (failure)
                std::rethrow_exception(failure);
            batch = std::move(pending[std::size_t(b)]);
            joined = b + 1;
        }
        slotFree.notify_all();
        ConvertedRows &part = batch->rows;
        out.data.appendAll(std::move(part.data));
        out.preise.appendAll(std::move(part.preise));
        out.messages.appendAll(std::move(part.messages));
        for (auto &[group, record] : part.groups)
            if (groups.insert(group).second)
                out.waren.append(record);

        const int done = std::min(rows, (b + 1) * kBatchRows);
        const int row = done + 1; // rows are counted from 2
        m_observer->progressText(QString::number(row - row % 100) + QStringLiteral(" / ") + QString::number(last));
        m_observer->rowsConverted(done, rows);
        throwIfCancelled();
    }
}

void ConversionRun::saveDatanormFiles(const QString &directory) const
{
    const std::shared_ptr<DirectoryLock> lock = std::exchange(m_directoryLock, nullptr);
    RunObserver *observer = m_observer;
    dn::saveDatanormFiles(directory, m_output->buffers(),
                          [observer](qint64 lines) {
                              observer->progressText(QString::number(lines));
                              observer->linesWritten(lines);
                          });
}

} // namespace dn
