// Converts a sheet's rows as they stream out of its reader, so that a run
// holds only the header row, the rows in flight and the shared strings, never
// the whole sheet.
//
// Row 1 is kept; once it is complete (and the shared strings with it) the
// header check decides. Later rows go in batches to worker threads, which
// convert them exactly as the whole-sheet conversion does, and are joined in
// row order on the reader's thread. The end of the table (the first row whose
// article number reads empty; a row missing from the file reads empty too),
// and whether anything with content lies below it, are decided from the
// stream. The message list comes out in the order the whole-sheet conversion
// gives it.
//
// Where the stream cannot decide (a row that comes after a later row and may
// lie within the table, a reader that starts the sheet again after rows have
// gone to the converter, a shared-string reference outside the table) the
// sink throws CellSinkGivesUp: the caller reads the sheet again whole.
#pragma once

#include "convert/headercheck.h"
#include "mapping/fieldcatalogue.h"
#include "run/runoutput.h"
#include "settings/runsettings.h"
#include "text/messagelist.h"
#include "text/regionalsettings.h"
#include "base/runlog.h"
#include "workbook/cellsink.h"
#include "workbook/rowbatch.h"
#include "workbook/stringpool.h"

#include <QStringList>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace dn {

// Rows converted by a worker in one go, streamed or from a whole sheet.
constexpr int kBatchRows = 1024;

// The message that rows with content lie below the end of the table.
QString tableEndsMessage(int endRow);

class RowStream final : public CellSink {
public:
    struct Context {
        QString fileName; // for messages
        ReadOptions options;
        RegionalSettings regional;
        const ExpectedHeadings &headings;
        ColumnMap &columns; // filled by the header check
        const RunLog &log;
        const RunSettings &settings;
        int threads = 0; // workers; 0: one per processor
        std::size_t messageMemory = 0; // message lines kept in memory; 0: all
    };
    // Called on the reader's thread.
    struct Hooks {
        // Row 1 passed the header check; nothing has been converted yet.
        std::function<void()> accepted;
        // After each batch joined: rows converted so far (may throw to stop).
        std::function<void(int rows)> converted;
        // The stream gave up; the sheet is read again whole. Once the
        // workers have stopped, the output may be dropped: the stream no
        // longer touches it.
        std::function<void()> gaveUp;
    };

    RowStream(const Context &context, RunOutput &out, Hooks hooks);
    ~RowStream() override;

    // CellSink
    void addNumber(int row, int column, double value, NumberFormatKind format) override;
    void addBoolean(int row, int column, bool value) override;
    void addText(int row, int column, std::string_view utf8) override;
    void addError(int row, int column, std::string_view code) override;
    void addSharedString(int row, int column, std::uint32_t index) override;
    StringPool &sharedStrings() override;
    void sharedStringsRead() override;
    void sharedStringsComplete() override;
    bool waitsForSharedStrings() const override;
    void addNote(const QString &line) override { m_notes << line; }
    void resetCells() override;
    void finish() override;
    void gaveUp() override;

    enum class Outcome { Accepted, Refused };
    // Once the reader has returned: waits for the rows in flight, and
    // appends to the output's message list, in this order, the reader's
    // notes, the header check's messages, those of reading the article
    // numbers down to the end of the table, the note on rows below it, and
    // those of the rows. Rethrows the header check's CellError.
    Outcome complete();
    const HeaderCheckResult &headerCheck() const { return m_check; }
    // Row 1, for listing the headings of a refused sheet.
    const Sheet &headerRow() const { return *m_header; }
    // The last row of the table (0 when row 1 has no article number).
    int lastDataRow() const { return m_end - 1; }

private:
    struct Batch;
    enum class HeaderState { Open, Accepted, Refused, Failed };

    bool tableReady() const { return !m_sharedRequested || m_sharedComplete; }
    bool keeps(int row, int column) const
    {
        return column <= (row == 1 ? m_context.options.headerColumns : m_context.options.dataColumns);
    }
    bool collecting() const { return !m_tableEnded && m_headerState != HeaderState::Refused && m_headerState != HeaderState::Failed; }
    // The batch that keeps cells of `row`, or null.
    RowBatch *rowFor(int row);
    void beginRow(int row);
    void noteContent(int row)
    {
        if (row > m_lastContentRow)
            m_lastContentRow = row;
    }
    void noteSharedContent(int row, std::uint32_t index);
    void countInline(std::size_t bytes);
    void endsAt(int row);
    void runHeaderCheck();
    void sealOpen();
    void handOn(std::unique_ptr<RowBatch> rows);
    void joinFront();
    void startWorkers();
    void stopWorkers();
    void work();

    Context m_context;
    RunOutput &m_out;
    Hooks m_hooks;

    StringPool m_shared;
    std::vector<bool> m_sharedBlank;
    bool m_sharedRequested = false;
    bool m_sharedComplete = false;
    bool m_hasShared = false;
    std::uint32_t m_maxSharedIndex = 0;
    struct Pending {
        int row;
        std::uint32_t index;
    };
    std::vector<Pending> m_pending;
    int m_pendingMaxRow = 0;

    // The header check's log lines wait until the stream completes: should
    // it give up, the whole-sheet conversion writes them (once).
    RunLog m_headerLog;
    QStringList m_notes;
    MessageList m_headerMessages, m_endMessages, m_rowMessages;
    HeaderCheckResult m_check;
    HeaderState m_headerState = HeaderState::Open;
    std::exception_ptr m_headerError;

    std::unique_ptr<RowBatch> m_header;
    std::unique_ptr<RowBatch> m_open; // the batch being filled
    std::vector<std::unique_ptr<RowBatch>> m_waiting; // for the header check
    RowBatch *m_current = nullptr; // keeps the cells of row m_row
    int m_row = 0; // the highest row seen
    bool m_rowOneDone = false;
    bool m_tableEnded = false; // no more rows to convert
    int m_end = 0; // the first row that ends the table, once known
    int m_lastContentRow = 0;
    std::size_t m_inlineBytes = 0;
    bool m_handedOn = false;

    // Batches in row order; workers take them from m_todo.
    std::deque<std::unique_ptr<Batch>> m_inFlight;
    std::deque<Batch *> m_todo;
    std::vector<std::thread> m_workers;
    int m_window = 0;
    std::mutex m_mutex;
    std::condition_variable m_workReady, m_batchReady;
    bool m_stop = false;
    std::exception_ptr m_failure;
    int m_convertedRows = 0;
    std::unordered_set<std::string> m_groups; // product groups already written
};

} // namespace dn
