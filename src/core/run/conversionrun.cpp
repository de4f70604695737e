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

void ConversionRun::applySettings()
{
    SettingsValues values;
    if (m_settingsSource)
        values = m_settingsSource();
    else
        fillDefaults(values);
    applySettingsValues(values, m_settings);
    readMappingFile(m_settings.mapFile, m_headings, m_settings, m_log);
}

ConversionRun::Outcome ConversionRun::convertWorkbook(const QString &path)
{
    m_canSave = false;
    m_directoryLock.reset();
    m_data.clear();
    m_waren.clear();
    m_rabatte.clear();
    m_preise.clear();
    m_messages.clear();
    m_headerList.clear();
    m_refusalText.clear();
    m_lastDataRow = 0;
    m_messages.append(QStringLiteral("Info DecimalSeparator: ") + m_regional.decimalSeparator);

    applySettings();

    ReadOptions options;
    options.headerColumns = kListedHeaderColumns;
    options.dataColumns = kHeaderColumns;
    RunObserver *observer = m_observer;
    const std::unique_ptr<Sheet> sheet =
        openWorkbook(path, options, [observer](double fraction) { observer->readingProgress(fraction); });
    for (const QString &note : sheet->readerNotes())
        m_messages.append(note);

    const HeaderCheckResult check = checkHeader(*sheet, m_regional, m_headings, m_columns, m_messages, m_log);
    if (!check.accepted) {
        m_refusalText = check.refusalText;
        m_observer->sheetRefused(check.refusalText);
        m_observer->workbookText(QStringLiteral("Ungültige Tabelle: ") + path);
        m_observer->progressText(QString());
        m_headerList = listSheetHeaders(*sheet, m_regional, m_messages, m_log);
        m_observer->editMapping(m_headerList);
        return Outcome::Refused;
    }
    m_observer->workbookText(QStringLiteral("Geöffnet Tabelle: ") + path);
    m_observer->progressText(QString());
    m_observer->processEvents();

    applySettings();
    writeHeaderRecords(m_settings, m_today.isValid() ? m_today : QDate::currentDate(), m_data, m_rabatte, m_preise,
                       m_waren);
    generateRecords(*sheet);
    m_canSave = true;
    return Outcome::Accepted;
}

void ConversionRun::generateRecords(const Sheet &sheet)
{
    const CellReader reader(sheet, m_columns, m_regional);
    const int last = reader.lastDataRow(m_messages);
    m_lastDataRow = last;
    m_observer->progressText(QString::number(last));

    // Rows below the end of the table are not converted; say so when they
    // hold anything, so that no data is dropped unnoticed.
    const int endRow = last + 1;
    if (endRow <= Sheet::kMaxRows && sheet.lastContentRow() >= endRow)
        m_messages.append(QStringLiteral("Info: Zeile ") + QString::number(endRow) +
                          QStringLiteral(" ohne Artikel-Nr. beendet die Tabelle, Zeilen mit Inhalt darunter "
                                         "werden nicht umgesetzt"));

    if (!m_streamingDirectory.isEmpty()) {
        const QString dir = outputDirectoryPath(m_streamingDirectory);
        makeOutputDirectory(dir);
        m_directoryLock = std::make_shared<DirectoryLock>(dir); // until the set is saved
        m_data.spillTo(std::make_shared<TempFile>(dir, QStringLiteral("DATANORM.001")), m_streamingMemory,
                       m_settings.codePage);
        m_preise.spillTo(std::make_shared<TempFile>(dir, QStringLiteral("DATPREIS.001")), m_streamingMemory,
                         m_settings.codePage);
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
        RowConverter converter(reader, m_settings);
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
                if (batchReady.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout) {
                    lock.unlock();
                    m_observer->processEvents();
                    lock.lock();
                }
            }
            if (failure)
                std::rethrow_exception(failure);
            batch = std::move(pending[std::size_t(b)]);
            joined = b + 1;
        }
        slotFree.notify_all();
        ConvertedRows &part = batch->rows;
        m_data.appendAll(std::move(part.data));
        m_preise.appendAll(std::move(part.preise));
        m_messages.appendAll(std::move(part.messages));
        for (auto &[group, record] : part.groups)
            if (groups.insert(group).second)
                m_waren.append(record);

        const int done = std::min(rows, (b + 1) * kBatchRows);
        const int row = done + 1; // rows are counted from 2
        m_observer->progressText(QString::number(row - row % 100) + QStringLiteral(" / ") + QString::number(last));
        m_observer->rowsConverted(done, rows);
        m_observer->processEvents();
    }
}

void ConversionRun::saveDatanormFiles(const QString &directory) const
{
    const std::shared_ptr<DirectoryLock> lock = std::exchange(m_directoryLock, nullptr);
    RunObserver *observer = m_observer;
    dn::saveDatanormFiles(directory, FileSetBuffers{m_data, m_waren, m_rabatte, m_preise, m_messages, m_settings.codePage},
                          [observer](qint64 lines) {
                              observer->progressText(QString::number(lines));
                              observer->linesWritten(lines);
                          });
}

} // namespace dn
