/*
 * Converts the active sheet of one workbook into record buffers (data, waren, rabatte, preise) and
 * messages, which saveDatanormFiles hands to the file writer. convertWorkbook resets every buffer,
 * applies the settings and mapping file, opens the sheet and checks its headings. A refused sheet
 * leaves the refusal text and the sheet's header list. An accepted sheet gets header records, then
 * row records converted on one or more threads, and m_canSave is set. An observer must be set
 * before convertWorkbook, because it is called without a null test.
 */
#include "conversionrun.h"

#include "cellreader.h"
#include "filewriter.h"
#include "headercheck.h"
#include "headerrecords.h"
#include "intellimap.h"
#include "mappingfile.h"
#include "rowconverter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <unordered_set>

namespace dn {
namespace {

// Below this many rows a second thread is not worth starting.
constexpr int kRowsPerThreadMinimum = 20000;

} // namespace

ConversionRun::ConversionRun(const RegionalSettings &regional, RunLog log)
    : m_regional(regional), m_log(std::move(log))
{
}

void ConversionRun::applySettings()
{
    // Uses the settings source when one is set, otherwise the defaults. The mapping file then
    // overrides the expected headings.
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
    // Every buffer is reset so that a second workbook starts clean.
    m_canSave = false;
    m_data.clear();
    m_waren.clear();
    m_rabatte.clear();
    m_preise.clear();
    m_messages.clear();
    m_headerList.clear();
    m_refusalText.clear();
    m_lastDataRow = 0;
    m_messages.append(QStringLiteral("Info DecimalSeparator: ") + m_regional.decimalSeparator);

    // Settings come before the header check, because the check compares the sheet against
    // m_headings.
    applySettings();

    ReadOptions options;
    options.headerColumns = kListedHeaderColumns;
    options.dataColumns = kHeaderColumns;
    RunObserver *observer = m_observer;
    const std::unique_ptr<Sheet> sheet =
        openWorkbook(path, options, [observer](double fraction) { observer->readingProgress(fraction); });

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
    // Uses m_today when it is valid, otherwise the current date.
    writeHeaderRecords(m_settings, m_today.isValid() ? m_today : QDate::currentDate(), m_data, m_rabatte, m_preise,
                       m_waren);
    generateRecords(*sheet);
    m_canSave = true;
    return Outcome::Accepted;
}

void ConversionRun::generateRecords(const Sheet &sheet)
{
    const CellReader reader(sheet, m_columns, m_regional);
    // Data runs from row 2 to the row the reader reports as last.
    const int last = reader.lastDataRow(m_messages);
    m_lastDataRow = last;
    m_observer->progressText(QString::number(last));

    // Rows below the end of the table are not converted; say so when they
    // hold anything, so that no data is dropped unnoticed.
    const int endRow = last + 1;
    // A row below the table's end is only reported when it lies within the sheet's row limit and
    // holds content.
    if (endRow <= Sheet::kMaxRows && sheet.lastContentRow() >= endRow)
        m_messages.append(QStringLiteral("Info: Zeile ") + QString::number(endRow) +
                          QStringLiteral(" ohne Artikel-Nr. beendet die Tabelle, Zeilen mit Inhalt darunter "
                                         "werden nicht umgesetzt"));

    const int rows = std::max(0, last - 1);
    int threads = m_threads > 0 ? m_threads : int(std::max(1u, std::thread::hardware_concurrency()));
    // Each thread needs at least kRowsPerThreadMinimum rows. For example, 8 cores and 50000 rows
    // give clamp(8, 1, 2) = 2 threads, while 10000 rows give 1 thread.
    threads = std::clamp(threads, 1, std::max(1, rows / kRowsPerThreadMinimum));
    if (m_threads > 0)
        threads = std::min(m_threads, std::max(1, rows));

    std::vector<ConvertedRows> parts(std::size_t(std::max(1, threads)));
    std::atomic<int> done{0};
    auto convertRange = [&](int first, int end, ConvertedRows &out) {
        // Each range gets its own RowConverter and writes only to its own part, so the threads
        // share just the reader, the settings and the atomic counter.
        RowConverter converter(reader, m_settings);
        for (int r = first; r < end; ++r) {
            converter.convertRow(r, out);
            done.fetch_add(1, std::memory_order_relaxed);
        }
    };

    int reported = 0;
    auto report = [&] {
        const int now = done.load(std::memory_order_relaxed);
        // The observer hears of progress only when the count crosses a hundred or reaches the end.
        // processEvents still runs on every call.
        if (now / 100 != reported / 100 || now == rows) {
            const int row = now + 1; // rows are counted from 2
            // The row is rounded down to a hundred. For example, 250 rows done gives row 251,
            // shown as "200 / last".
            m_observer->progressText(QString::number(row - row % 100) + QStringLiteral(" / ") +
                                     QString::number(last));
            m_observer->rowsConverted(now, rows);
            reported = now;
        }
        m_observer->processEvents();
    };

    if (threads <= 1) {
        RowConverter converter(reader, m_settings);
        for (int r = 2; r <= last; ++r) {
            converter.convertRow(r, parts[0]);
            done.store(r - 1, std::memory_order_relaxed);
            if (r % 100 == 0 || r == last)
                report();
        }
    } else {
        std::vector<std::future<void>> futures;
        // The last range takes the remainder. For example, 50001 rows on 2 threads covers rows 2
        // to 25001 and 25002 to 50002.
        const int per = rows / threads;
        int first = 2;
        for (int t = 0; t < threads; ++t) {
            const int end = t == threads - 1 ? last + 1 : first + per;
            futures.push_back(std::async(std::launch::async, convertRange, first, end, std::ref(parts[std::size_t(t)])));
            first = end;
        }
        for (auto &f : futures) {
            // The calling thread polls every 50 ms, so progress and events go on while the workers
            // run.
            while (f.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                report();
        }
        for (auto &f : futures)
            f.get();
        report();
    }

    // Join the parts in row order; a product group gets its record from the
    // first row that names it.
    std::unordered_set<std::string> groups;
    // The ranges rise with the thread index, so joining the parts in order keeps the rows in sheet
    // order.
    for (ConvertedRows &part : parts) {
        m_data.appendAll(std::move(part.data));
        m_preise.appendAll(std::move(part.preise));
        m_messages.appendAll(std::move(part.messages));
        for (auto &[group, record] : part.groups)
            if (groups.insert(group).second)
                m_waren.append(record);
    }
}

void ConversionRun::saveDatanormFiles(const QString &directory) const
{
    RunObserver *observer = m_observer;
    // The callback reports each count of written lines both as text and through linesWritten.
    dn::saveDatanormFiles(directory, FileSetBuffers{m_data, m_waren, m_rabatte, m_preise, m_messages},
                          [observer](qint64 lines) {
                              observer->progressText(QString::number(lines));
                              observer->linesWritten(lines);
                          });
}

} // namespace dn
