/*
 * Reads a delimited text file into a CellSink in two passes. The first reads 1 MiB chunks only
 * until the first line ends outside quotes, to pick the delimiter and see whether a UTF-8 byte
 * order mark leads. The second reopens the file and feeds every chunk, mark removed, to CsvParser,
 * a byte-by-byte state machine that builds fields, reads each as UTF-8 or else Windows-1252 and
 * adds the non-empty ones as text cells. Last, the parser flushes its final row, a mixed-encoding
 * note may go to the sink, and sink and progress are finished.
 */
#include "workbook/csv/csvreader.h"

#include "base/errors.h"
#include "text/utf8lead.h"
#include "workbook/cellsink.h"
#include "workbook/readlimits.h"
#include "workbook/readprogress.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <array>
#include <vector>

namespace dn {

namespace {

constexpr qint64 kChunk = 1 << 20;

// Indexed by byte minus 0x80, for bytes 0x80 to 0x9F only; appendWindows1252AsUtf8() keeps every
// other byte as the code point of its own value.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Strict UTF-8 validation over a stream of chunks (no overlong forms, no
// surrogates, nothing above U+10FFFF).
class Utf8Validator {
public:
    void feed(std::string_view bytes)
    {
        for (char ch : bytes) {
            if (!m_valid)
                return;
            const auto b = static_cast<unsigned char>(ch);
            // m_needed counts the continuation bytes still due and m_low..m_high bounds the next
            // one, so a sequence may span chunks; only the byte right after a lead can have a
            // narrower range. Example: E0 then 9F fails, as E0 allows only A0 to BF next.
            if (m_needed == 0) {
                const Utf8Lead lead = utf8Lead(b);
                if (lead.continuation < 0)
                    m_valid = false;
                m_needed = lead.continuation < 0 ? 0 : lead.continuation;
                m_low = lead.low, m_high = lead.high;
            } else {
                if (b < m_low || b > m_high) {
                    m_valid = false;
                    return;
                }
                m_low = 0x80, m_high = 0xBF;
                --m_needed;
            }
        }
    }
    // Text that ends inside a sequence is not valid.
    bool valid() const { return m_valid && m_needed == 0; }

private:
    bool m_valid = true;
    int m_needed = 0;
    unsigned char m_low = 0x80, m_high = 0xBF;
};

// Counts the delimiter candidates of the first line, outside quotes.
class DelimiterDetector {
public:
    void feed(std::string_view bytes)
    {
        for (char c : bytes) {
            if (m_done)
                return;
            // A doubled quote toggles twice and leaves the state as it was.
            if (c == '"') {
                m_quoted = !m_quoted;
            } else if (!m_quoted) {
                if (c == '\n' || c == '\r')
                    m_done = true;
                else if (c == ';')
                    ++m_semicolons;
                else if (c == ',')
                    ++m_commas;
                else if (c == '\t')
                    ++m_tabs;
            }
        }
    }
    bool done() const { return m_done; }
    char delimiter() const
    {
        // Ties favour comma over tab and semicolon over both; a line with no candidate gives ';'.
        // Example: two commas and two tabs give ','.
        if (m_commas > m_semicolons && m_commas >= m_tabs)
            return ',';
        if (m_tabs > m_semicolons && m_tabs > m_commas)
            return '\t';
        return ';';
    }

private:
    bool m_done = false;
    bool m_quoted = false;
    long long m_semicolons = 0, m_commas = 0, m_tabs = 0;
};

class CsvParser {
public:
    CsvParser(CellSink &store, const QString &path, char delimiter)
        : m_store(store), m_path(path), m_delimiter(delimiter)
    {
    }

    // Rows with a field that is not UTF-8 and so was read as Windows-1252,
    // when other fields of the file are UTF-8 beyond ASCII (a file edited
    // with tools of both kinds); empty otherwise.
    QString mixedEncodingNote() const
    {
        if (!m_sawUtf8 || m_windowsRows.empty())
            return QString();
        QStringList rows;
        for (int row : m_windowsRows)
            rows << QString::number(row);
        if (m_windowsRowCount > qsizetype(m_windowsRows.size()))
            rows << QStringLiteral("... (%1 Zeilen)").arg(m_windowsRowCount);
        return QStringLiteral("Info: Datei teils UTF-8, teils Windows-1252; in Windows-1252 gelesen: Zeile ") +
               rows.join(QStringLiteral(", "));
    }

    void feed(std::string_view bytes)
    {
        for (char c : bytes) {
            // After a CR that ended a row an LF is skipped, so CR LF ends one row and counts as
            // one line end.
            if (m_skipLineFeed) {
                m_skipLineFeed = false;
                if (c == '\n')
                    continue;
            }
            if (c == '\n' || c == '\r')
                ++m_line; // CR LF counts once: its LF was skipped above
            if (c == '\0') [[unlikely]] // a binary file whose first bytes looked like text, or UTF-16
                throw WorkbookError(m_path, QStringLiteral("line %1 holds a NUL byte: not a text file").arg(m_line + 1));
            switch (m_state) {
            case State::FieldStart:
                if (c == '"') {
                    m_state = State::Quoted;
                    m_rowHasData = true;
                    break;
                }
                m_state = State::Unquoted;
                [[fallthrough]];
            case State::Unquoted:
                plain(c);
                break;
            case State::Quoted:
                if (c == '"')
                    m_state = State::QuoteInQuoted;
                else
                    addChar(c);
                // Inside quotes both CR and LF go into the field, but the LF's line count is taken
                // back, so a CR LF counts as one line as it does outside quotes.
                if (c == '\r')
                    m_skipLineFeedInQuotes = true;
                else if (c == '\n' && m_skipLineFeedInQuotes)
                    --m_line; // the LF of a CR LF inside quotes
                if (c != '\r')
                    m_skipLineFeedInQuotes = false;
                break;
            case State::QuoteInQuoted:
                if (c == '"') {
                    addChar('"');
                    m_state = State::Quoted;
                } else {
                    // Text after the closing quote is kept as written.
                    m_state = State::Unquoted;
                    // plain() also sees a delimiter or line end right after the closing quote,
                    // which then ends the field or row as usual.
                    plain(c);
                }
                break;
            }
        }
    }

    void finish()
    {
        // Flushes a last row that has no line end; the state test also flushes a quoted field
        // still open at the end of the file.
        if (m_rowHasData || !m_field.empty() || m_state != State::FieldStart)
            endRow();
    }

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted };

    void plain(char c)
    {
        if (c == m_delimiter) {
            ++m_delimiters;
            endField();
        } else if (c == '\r' || c == '\n') {
            m_skipLineFeed = c == '\r';
            endRow();
        } else {
            // Candidates other than the chosen delimiter stay in the field and are counted for the
            // mixed-delimiter test in endRow().
            if (c == ';' || c == ',' || c == '\t') {
                ++m_otherDelimiters;
                m_other = c;
            }
            addChar(c);
            m_rowHasData = true;
        }
    }

    void addChar(char c)
    {
        // UTF-8 takes at most 3 bytes for a character a cell counts as one.
        if (m_field.size() >= 3 * limits::kCellCharacters) [[unlikely]]
            throw WorkbookError(m_path, QStringLiteral("cell %1 holds more than %2 characters, the most a cell can hold")
                                            .arg(cellName(m_row, m_column + 1))
                                            .arg(limits::kCellCharacters));
        m_field += c;
    }

    static QString delimiterName(char c)
    {
        return c == '\t' ? QStringLiteral("tabs") : QStringLiteral("\"%1\"").arg(QLatin1Char(c));
    }

    void endField()
    {
        // The column advances for empty fields too, so later fields keep their positions; an empty
        // field adds no cell.
        ++m_column;
        m_rowHasData = true;
        if (!m_field.empty()) {
            // The limits are only checked for a field with content, so empty fields or rows past
            // them do not fail.
            if (m_row > Sheet::kMaxRows)
                throw WorkbookError(m_path, QStringLiteral("the file has more lines than a sheet has rows (%1)").arg(Sheet::kMaxRows));
            if (m_column > Sheet::kMaxColumns)
                throw WorkbookError(m_path, QStringLiteral("line %1 has more than %2 fields, the most a sheet has columns")
                                                .arg(m_row)
                                                .arg(Sheet::kMaxColumns));
            // Each field is read as UTF-8 when it is, else as Windows-1252.
            const bool ascii = std::all_of(m_field.begin(), m_field.end(), [](char c) { return (c & 0x80) == 0; });
            Utf8Validator validator;
            if (!ascii)
                validator.feed(m_field);
            if (ascii || validator.valid()) {
                m_sawUtf8 = m_sawUtf8 || !ascii;
                m_store.addText(m_row, m_column, m_field);
            } else {
                // Each row is counted once; the note lists the first ten rows and the count covers
                // all of them.
                if (m_lastWindowsRow != m_row) {
                    m_lastWindowsRow = m_row;
                    ++m_windowsRowCount;
                    if (m_windowsRows.size() < 10)
                        m_windowsRows.push_back(m_row);
                }
                m_converted.clear();
                appendWindows1252AsUtf8(m_field, m_converted);
                m_store.addText(m_row, m_column, m_converted);
            }
        }
        m_field.clear();
        m_state = State::FieldStart;
    }

    void endRow()
    {
        // Flushes the last field, also an empty one after a trailing delimiter; a blank line
        // flushes nothing but still takes a row number.
        if (m_rowHasData || m_state != State::FieldStart)
            endField();
        // A line split by another delimiter than the first line's would be
        // read as one long first field: say so instead.
        if (m_row == 1) {
            m_headerDelimiters = m_delimiters;
        } else if (m_headerDelimiters > 0 && m_delimiters == 0 && m_otherDelimiters > 0) {
            // m_recordLine names the file line where the row began, which differs from the row
            // number once a quoted field has spanned lines.
            throw WorkbookError(m_path, QStringLiteral("line %1 is separated by %2, the first line by %3 (mixed delimiters)")
                                            .arg(m_recordLine)
                                            .arg(delimiterName(m_other), delimiterName(m_delimiter)));
        }
        m_delimiters = m_otherDelimiters = 0;
        // m_line already includes the line end just read, so m_line + 1 is the line on which the
        // next row starts.
        m_recordLine = m_line + 1;
        ++m_row;
        m_column = 0;
        m_rowHasData = false;
        m_state = State::FieldStart;
    }

    CellSink &m_store;
    QString m_path;
    char m_delimiter;
    bool m_sawUtf8 = false;
    int m_lastWindowsRow = 0;
    qsizetype m_windowsRowCount = 0;
    std::vector<int> m_windowsRows;
    State m_state = State::FieldStart;
    bool m_skipLineFeed = false;
    bool m_rowHasData = false;
    int m_row = 1;
    int m_column = 0;
    long long m_line = 0; // line ends read so far
    long long m_recordLine = 1; // line on which the current row starts
    bool m_skipLineFeedInQuotes = false;
    long long m_delimiters = 0; // of the current row, outside quotes
    long long m_otherDelimiters = 0; // other candidates of the current row, outside quotes
    char m_other = 0;
    long long m_headerDelimiters = 0;
    std::string m_field;
    std::string m_converted;
};

void openOrThrow(QFile &file, const QString &path)
{
    if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError(path, QStringLiteral("the file cannot be read: ") + file.errorString());
}

std::string_view readChunk(QFile &file, std::string &buffer, const QString &path)
{
    // The returned view points into buffer and holds until the next call; an empty view means end
    // of file.
    buffer.resize(std::size_t(kChunk));
    const qint64 n = file.read(buffer.data(), kChunk);
    if (n < 0)
        throw WorkbookError(path, QStringLiteral("the file cannot be read: ") + file.errorString());
    return std::string_view(buffer.data(), std::size_t(n));
}

} // namespace

void appendWindows1252AsUtf8(std::string_view bytes, std::string &out)
{
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Each byte yields one UTF-16 unit below 0x10000, so one to three UTF-8 bytes always
        // suffice. Example: 0xE9 gives C3 A9.
        const char16_t c = b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char16_t(b);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

void CsvReader::readInto(const QString &path, const ReadOptions &, CellSink &sink, const ReadProgress &progress)
{
    std::string buffer;
    // First the delimiter, from the first line.
    DelimiterDetector detector;
    bool bom = false;
    {
        QFile file(path);
        openOrThrow(file, path);
        bool first = true;
        for (std::string_view chunk; !detector.done() && !(chunk = readChunk(file, buffer, path)).empty();) {
            if (first) {
                // Only the start of the first chunk can hold the mark; removing it keeps it out of
                // the counts and out of the first field.
                bom = chunk.starts_with("\xEF\xBB\xBF");
                if (bom)
                    chunk.remove_prefix(3);
                first = false;
            }
            detector.feed(chunk);
        }
    }

    CsvParser parser(sink, path, detector.delimiter());
    QFile file(path);
    openOrThrow(file, path);
    const qint64 size = file.size();
    qint64 done = 0;
    ProgressThrottle throttle(progress);
    bool first = true;
    for (std::string_view chunk; !(chunk = readChunk(file, buffer, path)).empty();) {
        // done counts bytes before the mark is removed, so it ends at the file size; a negative
        // size is passed as 0.
        done += qint64(chunk.size());
        if (first && bom)
            chunk.remove_prefix(3);
        first = false;
        parser.feed(chunk);
        throttle.update(std::uint64_t(done), std::uint64_t(std::max<qint64>(size, 0)));
    }
    // The last row must reach the sink before the note, which needs every row, and before
    // sink.finish().
    parser.finish();
    if (const QString note = parser.mixedEncodingNote(); !note.isEmpty())
        sink.addNote(note);
    sink.finish();
    throttle.finish();
}

} // namespace dn
