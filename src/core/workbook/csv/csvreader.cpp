#include "workbook/csv/csvreader.h"

#include "base/errors.h"
#include "text/utf8lead.h"
#include "workbook/cellsink.h"
#include "workbook/cellstore.h"
#include "workbook/readprogress.h"

#include <QFile>

#include <algorithm>
#include <array>

namespace dn {

namespace {

constexpr qint64 kChunk = 1 << 20;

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
    CsvParser(CellSink &store, const QString &path, char delimiter, bool utf8)
        : m_store(store), m_path(path), m_delimiter(delimiter), m_utf8(utf8)
    {
    }

    void feed(std::string_view bytes)
    {
        for (char c : bytes) {
            if (m_skipLineFeed) {
                m_skipLineFeed = false;
                if (c == '\n')
                    continue;
            }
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
                    m_field += c;
                break;
            case State::QuoteInQuoted:
                if (c == '"') {
                    m_field += '"';
                    m_state = State::Quoted;
                } else {
                    // Text after the closing quote is kept as written.
                    m_state = State::Unquoted;
                    plain(c);
                }
                break;
            }
        }
    }

    void finish()
    {
        if (m_rowHasData || !m_field.empty() || m_state != State::FieldStart)
            endRow();
    }

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted };

    void plain(char c)
    {
        if (c == m_delimiter) {
            endField();
        } else if (c == '\r' || c == '\n') {
            m_skipLineFeed = c == '\r';
            endRow();
        } else {
            m_field += c;
            m_rowHasData = true;
        }
    }

    void endField()
    {
        ++m_column;
        m_rowHasData = true;
        if (!m_field.empty() && m_column <= Sheet::kMaxColumns) {
            if (m_row > Sheet::kMaxRows)
                throw WorkbookError(m_path, QStringLiteral("the file has more lines than a sheet has rows (%1)").arg(Sheet::kMaxRows));
            if (m_utf8) {
                m_store.addText(m_row, m_column, m_field);
            } else {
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
        if (m_rowHasData || m_state != State::FieldStart)
            endField();
        ++m_row;
        m_column = 0;
        m_rowHasData = false;
        m_state = State::FieldStart;
    }

    CellSink &m_store;
    QString m_path;
    char m_delimiter;
    bool m_utf8;
    State m_state = State::FieldStart;
    bool m_skipLineFeed = false;
    bool m_rowHasData = false;
    int m_row = 1;
    int m_column = 0;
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

std::unique_ptr<Sheet> CsvReader::read(const QString &path, const ReadOptions &options, const ReadProgress &progress)
{
    std::string buffer;
    // First pass: encoding and delimiter; reading twice keeps memory flat.
    Utf8Validator validator;
    DelimiterDetector detector;
    bool bom = false;
    {
        QFile file(path);
        openOrThrow(file, path);
        bool first = true;
        for (std::string_view chunk; !(chunk = readChunk(file, buffer, path)).empty();) {
            if (first) {
                bom = chunk.starts_with("\xEF\xBB\xBF");
                if (bom)
                    chunk.remove_prefix(3);
                first = false;
            }
            validator.feed(chunk);
            detector.feed(chunk);
        }
    }

    auto store = std::make_unique<CellStore>(path, options);
    CsvParser parser(*store, path, detector.delimiter(), validator.valid());
    QFile file(path);
    openOrThrow(file, path);
    const qint64 size = file.size();
    qint64 done = 0;
    ProgressThrottle throttle(progress);
    bool first = true;
    for (std::string_view chunk; !(chunk = readChunk(file, buffer, path)).empty();) {
        done += qint64(chunk.size());
        if (first && bom)
            chunk.remove_prefix(3);
        first = false;
        parser.feed(chunk);
        throttle.update(std::uint64_t(done), std::uint64_t(std::max<qint64>(size, 0)));
    }
    parser.finish();
    store->finish();
    throttle.finish();
    return store;
}

} // namespace dn
