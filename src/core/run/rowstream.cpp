#include "run/rowstream.h"

#include "base/errors.h"
#include "convert/cellreader.h"
#include "convert/rowconverter.h"
#include "text/texthelpers.h"
#include "text/utf8lead.h"
#include "workbook/readlimits.h"

#include <algorithm>
#include <climits>
#include <sys/resource.h>
#include <unistd.h>

namespace dn {

namespace {

// Batches held while the shared strings are still being read (the header
// check needs them); beyond this the reader waits for the table.
constexpr std::size_t kMaxWaitingBatches = 16;
// Shared-string references whose content is not yet known.
constexpr std::size_t kMaxPending = std::size_t(1) << 22;


} // namespace

QString tableEndsMessage(int endRow)
{
    return QStringLiteral("Info: Zeile ") + QString::number(endRow)
        + QStringLiteral(" ohne Artikel-Nr. beendet die Tabelle, Zeilen mit Inhalt darunter werden nicht umgesetzt");
}

struct RowStream::Batch {
    std::unique_ptr<RowBatch> rows;
    ConvertedRows out;
    MessageList endMessages; // of reading the article numbers
    int end = 0; // the row that ends the table, when it lies in the batch
    bool ready = false;
};

RowStream::RowStream(const Context &context, RunOutput &out, Hooks hooks)
    : m_context(context), m_out(out), m_hooks(std::move(hooks)), m_headerLog(context.log.held())
{
    m_context.options.headerColumns = std::clamp(m_context.options.headerColumns, 0, Sheet::kMaxColumns);
    m_context.options.dataColumns = std::clamp(m_context.options.dataColumns, 0, Sheet::kMaxColumns);
    m_header = std::make_unique<RowBatch>(m_context.fileName, 1, m_context.options.headerColumns, m_shared);
    m_endMessages.spillBeyond(m_context.messageMemory);
    m_rowMessages.spillBeyond(m_context.messageMemory);
}

RowStream::~RowStream()
{
    stopWorkers();
}

// --- cells ------------------------------------------------------------------

RowBatch *RowStream::rowFor(int row)
{
    if (row == m_row)
        return m_current;
    if (row < m_row) {
        // A row after a later one: harmless only below the end of the table,
        // where nothing but content counts.
        if (!(m_end > 0 && row > m_end))
            throw CellSinkGivesUp();
        return nullptr;
    }
    beginRow(row);
    return m_current;
}

void RowStream::beginRow(int row)
{
    const int previous = m_row;
    m_row = row;
    m_current = nullptr;
    if (row == 1) {
        m_current = m_header.get();
        return;
    }
    if (!m_rowOneDone) {
        m_rowOneDone = true;
        m_header->seal();
        if (tableReady())
            runHeaderCheck();
    }
    if (previous + 1 < row)
        endsAt(previous + 1); // a missing row reads empty
    if (m_open && row >= m_open->firstRow() + kBatchRows)
        sealOpen(); // may find the end of the table
    if (!collecting())
        return;
    if (!m_open)
        m_open = std::make_unique<RowBatch>(m_context.fileName, row, m_context.options.dataColumns, m_shared);
    m_current = m_open.get();
}

void RowStream::addNumber(int row, int column, double value, NumberFormatKind format)
{
    noteContent(row);
    if (RowBatch *batch = rowFor(row))
        batch->addNumber(row, column, value, format);
}

void RowStream::addBoolean(int row, int column, bool value)
{
    noteContent(row);
    if (RowBatch *batch = rowFor(row))
        batch->addBoolean(row, column, value);
}

void RowStream::addText(int row, int column, std::string_view utf8)
{
    if (utf8.size() > limits::kCellCharacters && utf16Length(utf8) > limits::kCellCharacters)
        throw WorkbookError(m_context.fileName,
                            QStringLiteral("cell %1 holds more than %2 characters, the most a cell can hold")
                                .arg(cellName(row, column))
                                .arg(limits::kCellCharacters));
    if (!isBlank(utf8))
        noteContent(row);
    if (keeps(row, column))
        countInline(utf8.size());
    if (RowBatch *batch = rowFor(row))
        batch->addText(row, column, utf8);
}

void RowStream::addError(int row, int column, std::string_view code)
{
    noteContent(row);
    if (keeps(row, column))
        countInline(std::min<std::size_t>(code.size(), 64));
    if (RowBatch *batch = rowFor(row))
        batch->addError(row, column, code);
}

void RowStream::addSharedString(int row, int column, std::uint32_t index)
{
    m_hasShared = true;
    m_maxSharedIndex = std::max(m_maxSharedIndex, index);
    if (tableReady() && index >= m_shared.size())
        throw CellSinkGivesUp(); // the whole sheet names the damage
    noteSharedContent(row, index);
    if (RowBatch *batch = rowFor(row))
        batch->addSharedString(row, column, index);
}

// The same bound as the cell store's, so that both refuse the same sheets.
void RowStream::countInline(std::size_t bytes)
{
    if (m_inlineBytes + bytes > limits::kSheetTextBytes)
        throw WorkbookError(m_context.fileName, QStringLiteral("the sheet's texts are longer than %1 MiB in all")
                                                    .arg(limits::kSheetTextBytes >> 20));
    m_inlineBytes += bytes;
}

void RowStream::noteSharedContent(int row, std::uint32_t index)
{
    if (row <= m_lastContentRow)
        return;
    if (tableReady()) {
        if (!m_sharedBlank[index])
            noteContent(row);
        return;
    }
    if (!m_pending.empty() && m_pendingMaxRow <= m_lastContentRow)
        m_pending.clear(); // content further down made them irrelevant
    m_pending.push_back({row, index});
    m_pendingMaxRow = std::max(m_pendingMaxRow, row);
}

// --- shared strings ---------------------------------------------------------

StringPool &RowStream::sharedStrings()
{
    m_sharedRequested = true;
    return m_shared;
}

void RowStream::sharedStringsRead()
{
    m_sharedBlank.resize(m_shared.size());
    for (std::uint32_t i = 0; i < m_shared.size(); ++i)
        m_sharedBlank[i] = isBlank(m_shared.at(i));
}

void RowStream::sharedStringsComplete()
{
    if (m_sharedComplete)
        return;
    m_sharedComplete = true;
    if (m_sharedBlank.size() != m_shared.size())
        sharedStringsRead();
    if (m_hasShared && m_maxSharedIndex >= m_shared.size())
        throw CellSinkGivesUp(); // the whole sheet names the damage
    for (const Pending &p : m_pending) {
        if (p.row > m_lastContentRow && !m_sharedBlank[p.index])
            noteContent(p.row);
    }
    std::vector<Pending>().swap(m_pending);
    if (m_rowOneDone && m_headerState == HeaderState::Open)
        runHeaderCheck();
}

bool RowStream::waitsForSharedStrings() const
{
    return !tableReady() && (m_waiting.size() >= kMaxWaitingBatches || m_pending.size() > kMaxPending);
}

// --- the table --------------------------------------------------------------

void RowStream::runHeaderCheck()
{
    try {
        m_check = checkHeader(*m_header, m_context.regional, m_context.headings, m_context.columns,
                              m_headerMessages, m_headerLog);
    } catch (const CellError &) {
        m_headerError = std::current_exception();
        m_headerState = HeaderState::Failed;
        m_waiting.clear();
        m_open.reset();
        m_current = nullptr;
        return;
    }
    if (!m_check.accepted) {
        m_headerState = HeaderState::Refused;
        m_waiting.clear();
        m_open.reset();
        m_current = nullptr;
        return;
    }
    m_headerState = HeaderState::Accepted;
    if (m_hooks.accepted)
        m_hooks.accepted();
    // The table starts at row 1: its article number is read like any other.
    const CellReader reader(*m_header, m_context.columns, m_context.regional);
    if (reader.readCell(1, ArtikelNrField, m_endMessages).isEmpty())
        endsAt(1);
    std::vector<std::unique_ptr<RowBatch>> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto &rows : waiting)
        handOn(std::move(rows));
}

// Row `row` reads empty: the table ends there at the latest. (Batches in
// flight may still end it earlier: the earliest end counts.)
void RowStream::endsAt(int row)
{
    if (m_end > 0 && m_end <= row)
        return;
    m_end = row;
    m_tableEnded = true;
    m_current = nullptr;
    sealOpen(); // handed on only when it starts above the end
}

void RowStream::sealOpen()
{
    if (!m_open)
        return;
    m_open->seal();
    if (m_current == m_open.get())
        m_current = nullptr;
    handOn(std::move(m_open));
}

void RowStream::handOn(std::unique_ptr<RowBatch> rows)
{
    if (m_headerState == HeaderState::Open) {
        m_waiting.push_back(std::move(rows));
        return;
    }
    if (m_headerState != HeaderState::Accepted || (m_end > 0 && rows->firstRow() >= m_end))
        return;
    startWorkers();
    auto batch = std::make_unique<Batch>();
    batch->rows = std::move(rows);
    {
        std::lock_guard lock(m_mutex);
        m_todo.push_back(batch.get());
        m_inFlight.push_back(std::move(batch));
    }
    m_handedOn = true;
    m_workReady.notify_one();
    // Join what is ready; wait for the oldest when enough are in flight.
    for (;;) {
        bool ready;
        {
            std::lock_guard lock(m_mutex);
            if (m_failure)
                std::rethrow_exception(m_failure);
            ready = !m_inFlight.empty() && m_inFlight.front()->ready;
        }
        if (!ready && (m_inFlight.empty() || int(m_inFlight.size()) < m_window))
            return;
        joinFront();
    }
}

void RowStream::startWorkers()
{
    if (!m_workers.empty())
        return;
    int workers = m_context.threads > 0 ? m_context.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    workers = std::max(1, workers);
    m_window = workers * 4; // batches converted ahead of the join at most
    for (int t = 0; t < workers; ++t)
        m_workers.emplace_back([this] { work(); });
}

void RowStream::stopWorkers()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_workReady.notify_all();
    for (std::thread &t : m_workers)
        t.join();
    m_workers.clear();
}

// A worker: reads each row's article number as the end of the table is
// found, and converts the rows above it.
void RowStream::work()
{
    // The reading thread feeds every worker: when there are more threads
    // than processors it must not get only its fair share, or the workers
    // wait for rows while it waits for a processor. Workers therefore yield
    // to it (a higher nice value for this thread alone; lowering one's own
    // priority needs no privilege).
    ::setpriority(PRIO_PROCESS, ::gettid(), std::min(19, ::getpriority(PRIO_PROCESS, ::gettid()) + 5));
    for (;;) {
        Batch *batch;
        {
            std::unique_lock lock(m_mutex);
            m_workReady.wait(lock, [&] { return m_stop || !m_todo.empty(); });
            if (m_stop)
                return;
            batch = m_todo.front();
            m_todo.pop_front();
        }
        try {
            batch->rows->prepareReading();
            const CellReader reader(*batch->rows, m_context.columns, m_context.regional);
            RowConverter converter(reader, m_context.settings);
            const int first = batch->rows->firstRow();
            const int end = std::min(first + kBatchRows, Sheet::kMaxRows + 1);
            for (int r = first; r < end; ++r) {
                const qsizetype messages = batch->endMessages.size();
                const QString number = reader.readCell(r, ArtikelNrField, batch->endMessages);
                if (number.isEmpty()) {
                    batch->end = r;
                    break;
                }
                // Read again, the number would give the same text; only its
                // messages (when there were any) belong in the row's list too.
                converter.convertRow(r, batch->out, batch->endMessages.size() == messages ? &number : nullptr);
            }
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_failure = std::current_exception();
            m_batchReady.notify_all();
            return;
        }
        std::lock_guard lock(m_mutex);
        batch->ready = true;
        m_batchReady.notify_all();
    }
}

// Waits for the oldest batch in flight and joins it into the output.
void RowStream::joinFront()
{
    std::unique_ptr<Batch> batch;
    {
        std::unique_lock lock(m_mutex);
        m_batchReady.wait(lock, [&] { return m_failure || m_inFlight.front()->ready; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        batch = std::move(m_inFlight.front());
        m_inFlight.pop_front();
    }
    const int first = batch->rows->firstRow();
    if (m_end > 0 && first >= m_end)
        return; // below the end of the table
    m_endMessages.appendAll(std::move(batch->endMessages));
    ConvertedRows &part = batch->out;
    m_out.data.appendAll(std::move(part.data));
    m_out.preise.appendAll(std::move(part.preise));
    m_rowMessages.appendAll(std::move(part.messages));
    for (auto &[group, record] : part.groups) {
        if (m_groups.insert(group).second)
            m_out.waren.append(record);
    }
    const int next = batch->end > 0 ? batch->end : first + kBatchRows;
    m_convertedRows = next - 2;
    if (batch->end > 0)
        endsAt(batch->end);
    batch.reset();
    if (m_hooks.converted)
        m_hooks.converted(m_convertedRows);
}

// --- start again, finish ----------------------------------------------------

void RowStream::resetCells()
{
    // What the header check has done (messages, header records) cannot be
    // taken back.
    if (m_headerState != HeaderState::Open || m_handedOn)
        throw CellSinkGivesUp();
    m_header = std::make_unique<RowBatch>(m_context.fileName, 1, m_context.options.headerColumns, m_shared);
    m_open.reset();
    m_waiting.clear();
    m_current = nullptr;
    m_row = 0;
    m_rowOneDone = false;
    m_tableEnded = false;
    m_end = 0;
    m_lastContentRow = 0;
    m_inlineBytes = 0;
    m_notes.clear();
    std::vector<Pending>().swap(m_pending);
    m_pendingMaxRow = 0;
    m_hasShared = false;
    m_maxSharedIndex = 0;
}

void RowStream::finish()
{
    if (!tableReady())
        sharedStringsComplete();
    if (!m_rowOneDone) {
        m_rowOneDone = true;
        m_header->seal();
        runHeaderCheck();
    }
    // The row after the last reads empty (past the sheet's last row too).
    endsAt(m_row + 1);
}

void RowStream::gaveUp()
{
    stopWorkers();
    m_inFlight.clear();
    m_todo.clear();
    if (m_hooks.gaveUp)
        m_hooks.gaveUp();
}

RowStream::Outcome RowStream::complete()
{
    while (!m_inFlight.empty())
        joinFront();
    stopWorkers();
    m_headerLog.release();

    for (const QString &note : std::as_const(m_notes))
        m_out.messages.append(note);
    m_out.messages.appendAll(std::move(m_headerMessages));
    if (m_headerState == HeaderState::Failed)
        std::rethrow_exception(m_headerError);
    if (m_headerState != HeaderState::Accepted)
        return Outcome::Refused;
    m_out.messages.appendAll(std::move(m_endMessages));
    if (m_end <= Sheet::kMaxRows && m_lastContentRow >= m_end)
        m_out.messages.append(tableEndsMessage(m_end));
    m_out.messages.appendAll(std::move(m_rowMessages));
    return Outcome::Accepted;
}

} // namespace dn
