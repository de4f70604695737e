/*
 * Reads one table of content.xml from parser callbacks, keeping the depth at which the open table,
 * row, cell, paragraph or skipped element began instead of a stack (-1 when none is open).
 * startElement opens rows and cells once the chosen table is met, characters gathers the text of a
 * cell's paragraphs, and endElement closes each level in turn. Each finished cell becomes a Run in
 * m_runs, with its text in m_rowText. At the row's end, endRow checks the whole repeat against the
 * expansion limits and then pushes every run for every copy of the row. Parsing stops when the
 * chosen table ends.
 */
#include "workbook/ods/odssheetcells.h"

#include "base/errors.h"
#include "workbook/cellsink.h"
#include "workbook/numberformat.h"
#include "text/texthelpers.h"
#include "workbook/readlimits.h"
#include "workbook/xml/xmlparser.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace dn {

namespace {

// A repeat count: a positive decimal number, saturated far above any sheet
// size so that sums of counts cannot overflow. Anything else counts 1.
std::uint64_t repeatCount(const char *value)
{
    if (!value)
        return 1;
    std::uint64_t n = 0;
    const char *p = value;
    // Each step caps n at 2^40, so the next n * 10 cannot wrap. "12" gives 12, while "0", "",
    // "12a" or "-3" fall to 1 at the return.
    for (; *p >= '0' && *p <= '9'; ++p)
        n = std::min<std::uint64_t>(n * 10 + std::uint64_t(*p - '0'), std::uint64_t(1) << 40);
    return *p == '\0' && n > 0 ? n : 1;
}

std::uint64_t saturatedAdd(std::uint64_t a, std::uint64_t b)
{
    // Capped at 2^50 so that counters advanced by repeat counts (each at most 2^40) never wrap. A
    // capped value still lies far past the sheet's bounds, so the range checks reject it.
    return std::min<std::uint64_t>(a + b, std::uint64_t(1) << 50);
}

// An ISO 8601 duration as office:time-value holds it ("PT08H30M00S",
// "PT0H0M0.5S", "P1DT2H"), in days. Nothing for a negative or malformed one.
std::optional<double> daysFromDuration(std::string_view s)
{
    if (!s.starts_with('P'))
        return std::nullopt;
    s.remove_prefix(1);
    double seconds = 0;
    bool inTime = false;
    bool any = false;
    while (!s.empty()) {
        if (s.front() == 'T') {
            // A second T is malformed.
            if (inTime)
                return std::nullopt;
            inTime = true;
            s.remove_prefix(1);
            continue;
        }
        double value = 0;
        // Each number must be followed by a unit letter; fixed format takes "0.5" but no exponent.
        // Example: "PT08H30M00S" sums 8*3600 + 30*60 = 30600 seconds, which is 0.3541666 days.
        const auto result = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
        if (result.ec != std::errc() || result.ptr == s.data() + s.size() || value < 0)
            return std::nullopt;
        const char unit = *result.ptr;
        s.remove_prefix(std::size_t(result.ptr - s.data()) + 1);
        // D is accepted only before the T, and H, M and S only after it. Any other unit, such as
        // Y, W or an M before the T, is refused.
        if (!inTime && unit == 'D')
            seconds += value * 86400;
        else if (inTime && unit == 'H')
            seconds += value * 3600;
        else if (inTime && unit == 'M')
            seconds += value * 60;
        else if (inTime && unit == 'S')
            seconds += value;
        else
            return std::nullopt;
        any = true;
    }
    // A bare "P" or "PT" names no amount.
    if (!any)
        return std::nullopt;
    return seconds / 86400.0;
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// keptColumns is clamped to 1..Sheet::kMaxColumns, so pushedCells and pushRun always keep at least
// one column.
OdsSheetCells::OdsSheetCells(CellSink &sink, const QString &fileName, std::string tableName, int keptColumns)
    : m_sink(sink), m_fileName(fileName), m_tableName(std::move(tableName)),
      m_keptColumns(std::uint64_t(std::clamp(keptColumns, 1, Sheet::kMaxColumns)))
{
}

void OdsSheetCells::damaged(const QString &detail) const
{
    throw WorkbookError(m_fileName, QStringLiteral("the workbook is damaged: ") + detail);
}

QString OdsSheetCells::currentCellName() const
{
    // Row and column are capped one past the sheet's bounds so that the int conversion cannot wrap
    // for counters that ran past them.
    return cellName(int(std::min<std::uint64_t>(m_row, std::uint64_t(Sheet::kMaxRows) + 1)),
                    int(std::min<std::uint64_t>(m_column, std::uint64_t(Sheet::kMaxColumns) + 1)));
}

void OdsSheetCells::startElement(std::string_view name, const char **attributes)
{
    // Every element is counted, inside the table or not, so that the depths saved below match
    // those seen in endElement.
    const int depth = ++m_depth;
    if (m_tableDepth < 0) {
        // Only the first matching table is read (m_found). With an empty name, that is the
        // document's first table.
        if (name == "table" && !m_found) {
            const char *tableName = attribute(attributes, "name");
            if (m_tableName.empty() || (tableName && m_tableName == tableName)) {
                m_tableDepth = depth;
                m_found = true;
            }
        }
        return;
    }
    // Inside a cell only its paragraphs matter: a row or cell nested in it never reaches the row
    // and cell branches below.
    if (m_cellDepth >= 0) {
        if (m_skipDepth >= 0)
            return;
        if (name == "annotation" || name == "frame") {
            // A comment or a drawing anchored in the cell: not its value.
            m_skipDepth = depth;
        } else if (m_paragraphDepth < 0) {
            // Only a paragraph that is a direct child of the cell starts text. A p or h deeper
            // down is ignored, and so are its characters.
            if ((name == "p" || name == "h") && depth == m_cellDepth + 1) {
                m_paragraphDepth = depth;
                beginParagraph();
            }
        } else if (name == "s") {
            // text:s stands for c spaces (1 without c). They bypass the collapsing done in
            // characters.
            appendSpaces(repeatCount(attribute(attributes, "c")));
        } else if (name == "tab") {
            appendText('\t');
        } else if (name == "line-break") {
            appendText('\n');
        }
        return;
    }
    if (m_rowDepth >= 0) {
        if (name == "table-cell" || name == "covered-table-cell") {
            m_cellDepth = depth;
            beginCell(attributes, name == "covered-table-cell");
        }
        return;
    }
    // A row is taken at any depth within the table, so rows inside groups or header rows are read
    // as well.
    if (name == "table-row") {
        m_rowDepth = depth;
        beginRow(attributes);
    }
}

void OdsSheetCells::endElement(std::string_view)
{
    // depth is that of the element now ending, taken before the decrement.
    const int depth = m_depth--;
    if (m_tableDepth < 0)
        return;
    // Clearing m_tableDepth, with m_found already set, also keeps any later table from being
    // opened.
    if (depth == m_tableDepth) {
        m_tableDepth = -1;
        finishEarly(); // the other tables do not matter
        return;
    }
    if (m_cellDepth >= 0) {
        if (depth == m_skipDepth) {
            m_skipDepth = -1;
        } else if (depth == m_paragraphDepth) {
            m_paragraphDepth = -1;
            m_pendingSpace = false; // trailing white space of a paragraph is not text
        } else if (depth == m_cellDepth) {
            m_cellDepth = -1;
            endCell();
        }
        return;
    }
    if (depth == m_rowDepth) {
        m_rowDepth = -1;
        endRow();
    }
}

void OdsSheetCells::characters(std::string_view text)
{
    if (m_paragraphDepth < 0 || m_skipDepth >= 0)
        return;
    // White space in the text of a paragraph collapses to one blank and is
    // dropped at the paragraph's start and end; spaces that count are
    // written as <text:s/>.
    for (char c : text) {
        if (isXmlSpace(c)) {
            // A blank becomes pending only after text of this paragraph, and appendText writes it
            // before the next character. Example: "  a   b  " gives "a b"; the trailing blank is
            // dropped at the paragraph's end.
            if (m_text.size() > m_paragraphStart)
                m_pendingSpace = true;
        } else {
            appendText(c);
        }
    }
}

void OdsSheetCells::beginRow(const char **attributes)
{
    // Each row restarts at column 1 with no runs. m_rowText holds only this row's texts, which its
    // runs address by offset.
    m_rowRepeat = repeatCount(attribute(attributes, "number-rows-repeated"));
    m_column = 1;
    m_runs.clear();
    m_rowText.clear();
}

void OdsSheetCells::endRow()
{
    // A row without values pushes nothing, however often it is repeated; only m_row advances.
    if (!m_runs.empty()) {
        // m_row stays at or below 2^50 and the repeat at or below 2^40, so the sum cannot wrap.
        // Example: row 5 repeated 3 times ends at row 7.
        const std::uint64_t last = m_row + m_rowRepeat - 1;
        if (last > std::uint64_t(Sheet::kMaxRows)) {
            damaged(QStringLiteral("row %1 lies past the last row of a sheet")
                        .arg(std::max<std::uint64_t>(m_row, std::uint64_t(Sheet::kMaxRows) + 1)));
        }
        // The whole repeat is counted before any of it is pushed.
        std::uint64_t cells = 0;
        std::uint64_t textBytes = 0;
        for (const Run &run : m_runs) {
            const std::uint64_t pushed = pushedCells(run);
            cells += pushed;
            textBytes += pushed * (run.textEnd - run.textBegin);
        }
        // (Divided rather than multiplied: the product may not fit.)
        if (cells > limits::kExpandedCells / m_rowRepeat || textBytes > limits::kExpandedTextBytes / m_rowRepeat)
            countPushed(limits::kExpandedCells + 1, 0);
        countPushed(cells * m_rowRepeat, textBytes * m_rowRepeat);
        // Every copy of the row pushes the same runs; the checks above bound this loop.
        for (std::uint64_t row = m_row; row <= last; ++row) {
            for (const Run &run : m_runs)
                pushRun(row, run);
        }
    }
    m_row = saturatedAdd(m_row, m_rowRepeat);
}

void OdsSheetCells::beginCell(const char **attributes, bool covered)
{
    // One handler reads every cell, so all of the cell's state is reset here.
    m_covered = covered;
    m_type = ValueType::None;
    m_value.clear();
    m_hasStringValue = false;
    m_stringValue.clear();
    m_text.clear();
    m_textUnits = 0;
    m_paragraphs = 0;
    m_paragraphDepth = -1;
    m_skipDepth = -1;
    m_pendingSpace = false;
    m_cellRepeat = 1;
    // A covered cell keeps only its repeat count: it takes up columns but never yields a value.
    if (covered) {
        m_cellRepeat = repeatCount(attribute(attributes, "number-columns-repeated"));
        return;
    }
    const char *value = nullptr;
    const char *dateValue = nullptr;
    const char *timeValue = nullptr;
    const char *booleanValue = nullptr;
    bool error = false;
    // Attributes come as name/value pairs ending at a null name. Names are compared by local name,
    // so attributes of any prefix land here.
    for (const char **a = attributes; *a; a += 2) {
        const std::string_view name = localName(a[0]);
        if (name == "value-type") {
            // office:value-type, and LibreOffice's calcext:value-type, which
            // tells a formula's error result from a number.
            const std::string_view type = a[1];
            // error wins wherever it appears. Otherwise the first known type is kept and later
            // ones are skipped.
            if (type == "error")
                error = true;
            else if (m_type != ValueType::None)
                continue;
            else if (type == "float")
                m_type = ValueType::Float;
            else if (type == "percentage")
                m_type = ValueType::Percentage;
            else if (type == "currency")
                m_type = ValueType::Currency;
            else if (type == "date")
                m_type = ValueType::Date;
            else if (type == "time")
                m_type = ValueType::Time;
            else if (type == "boolean")
                m_type = ValueType::Boolean;
            else if (type == "string")
                m_type = ValueType::String;
        } else if (name == "value") {
            value = a[1];
        } else if (name == "date-value") {
            dateValue = a[1];
        } else if (name == "time-value") {
            timeValue = a[1];
        } else if (name == "boolean-value") {
            booleanValue = a[1];
        } else if (name == "string-value") {
            m_hasStringValue = true;
            m_stringValue = a[1];
        } else if (name == "number-columns-repeated") {
            m_cellRepeat = repeatCount(a[1]);
        }
    }
    if (error)
        m_type = ValueType::Error;
    // The value is taken from the attribute that matches the type, and from office:value for every
    // other type.
    const char *typed = m_type == ValueType::Date ? dateValue
        : m_type == ValueType::Time               ? timeValue
        : m_type == ValueType::Boolean            ? booleanValue
                                                  : value;
    if (typed)
        m_value = typed;
}

void OdsSheetCells::beginParagraph()
{
    if (m_paragraphs++ > 0)
        appendText('\n'); // paragraphs of a cell are its lines
    m_pendingSpace = false;
    // Marks where this paragraph's text begins, so that characters can tell leading white space
    // from inner white space.
    m_paragraphStart = m_text.size();
}

void OdsSheetCells::appendText(char c)
{
    // The pending blank goes through this same function, so it counts toward the limit.
    if (m_pendingSpace) {
        m_pendingSpace = false;
        appendText(' ');
    }
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) // a character starts; four-byte ones take two UTF-16 units
        m_textUnits += b >= 0xF0 ? 2 : 1;
    // Counted in UTF-16 units, as kCellCharacters is: a 4-byte UTF-8 character adds 2, and a
    // 2-byte one such as é adds 1.
    if (m_textUnits > limits::kCellCharacters) {
        throw WorkbookError(m_fileName, QStringLiteral("cell %1 holds more than %2 characters, more than a cell can hold")
                                            .arg(currentCellName())
                                            .arg(limits::kCellCharacters));
    }
    m_text += c;
}

void OdsSheetCells::appendSpaces(std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i)
        appendText(' '); // stops at the cell's limit
}

void OdsSheetCells::endCell()
{
    const std::uint64_t column = m_column;
    const std::uint64_t count = m_cellRepeat;
    // The column advances for every cell, including covered and empty ones, so the next cell lands
    // in the right column.
    m_column = saturatedAdd(m_column, count);
    if (m_covered)
        return; // the hidden part of a merged range

    // A run starts Empty; only a value or text gives it something to push.
    Run run{column, count, CellType::Empty, NumberFormatKind::General, 0, 0, 0};
    std::string_view text = m_text;
    const std::string_view value = trimmed(m_value);
    // A number type with no value but with text becomes text, and with neither it stays empty. A
    // value must parse whole as a double, or the file counts as damaged.
    const auto asNumber = [&](NumberFormatKind format) {
        if (value.empty()) {
            if (!text.empty())
                run.type = CellType::Text;
            return;
        }
        const auto result = std::from_chars(value.data(), value.data() + value.size(), run.number);
        if (result.ec != std::errc() || result.ptr != value.data() + value.size()) {
            damaged(QStringLiteral("cell %1 holds \"%2\" as a number")
                        .arg(cellName(int(std::min<std::uint64_t>(m_row, Sheet::kMaxRows)),
                                      int(std::min<std::uint64_t>(column, Sheet::kMaxColumns))),
                             QString::fromUtf8(value.data(), qsizetype(value.size()))));
        }
        run.type = CellType::Number;
        run.format = format;
    };
    const auto asDate = [&](std::optional<double> days) {
        if (days) {
            run.type = CellType::Number;
            run.format = NumberFormatKind::Date;
            run.number = *days;
        } else if (!text.empty()) {
            run.type = CellType::Text; // a date no serial reaches: as shown
        } else if (!value.empty()) {
            text = value;
            run.type = CellType::Text;
        }
    };
    switch (m_type) {
    case ValueType::Float:
    case ValueType::Percentage: // the stored value, as for every number
        asNumber(NumberFormatKind::General);
        break;
    case ValueType::Currency:
        asNumber(NumberFormatKind::Currency);
        break;
    case ValueType::Date:
        asDate(oleDateFromIso(value));
        break;
    case ValueType::Time:
        asDate(daysFromDuration(value));
        break;
    case ValueType::Boolean:
        // true, false, 1 and 0 are accepted. A Boolean cell with no value and no text stays empty.
        if (value == "true" || value == "1") {
            run.type = CellType::Boolean;
            run.number = 1;
        } else if (value == "false" || value == "0") {
            run.type = CellType::Boolean;
        } else if (!value.empty() || !text.empty()) {
            damaged(QStringLiteral("cell %1 holds \"%2\" as a Boolean")
                        .arg(cellName(int(std::min<std::uint64_t>(m_row, Sheet::kMaxRows)),
                                      int(std::min<std::uint64_t>(column, Sheet::kMaxColumns))),
                             QString::fromUtf8(value.data(), qsizetype(value.size()))));
        }
        break;
    case ValueType::String:
        if (m_hasStringValue) {
            // At most three UTF-8 bytes encode one UTF-16 unit, so more bytes than this are surely
            // more characters than the limit.
            if (m_stringValue.size() > limits::kCellCharacters * 3)
                throw WorkbookError(m_fileName, QStringLiteral("cell %1 holds more than %2 characters, more than a cell can hold")
                                                    .arg(currentCellName())
                                                    .arg(limits::kCellCharacters));
            // office:string-value takes precedence over the paragraph text.
            text = m_stringValue;
        }
        if (!text.empty())
            run.type = CellType::Text;
        break;
    case ValueType::Error:
        run.type = CellType::Error;
        // An error cell shows its string-value, else its text, else "#VALUE!".
        if (m_hasStringValue && !m_stringValue.empty())
            text = m_stringValue;
        if (text.empty())
            text = "#VALUE!";
        break;
    case ValueType::None:
        if (!text.empty())
            run.type = CellType::Text;
        break;
    }
    // Empty runs push nothing, so they never reach the column bound below.
    if (run.type == CellType::Empty)
        return;
    if (column + count - 1 > std::uint64_t(Sheet::kMaxColumns)) {
        damaged(QStringLiteral("column %1 lies past the last column of a sheet")
                    .arg(std::max<std::uint64_t>(column, std::uint64_t(Sheet::kMaxColumns) + 1)));
    }
    // The text is copied into m_rowText because m_text is reused by the next cell of the row.
    if (run.type == CellType::Text || run.type == CellType::Error) {
        run.textBegin = m_rowText.size();
        m_rowText.append(text);
        run.textEnd = m_rowText.size();
    }
    m_runs.push_back(run);
}

void OdsSheetCells::countPushed(std::uint64_t cells, std::uint64_t textBytes)
{
    // Totals for the whole table; crossing either limit throws. endRow passes only amounts already
    // checked against the limits, so the sums cannot wrap.
    m_pushedCells += cells;
    m_pushedTextBytes += textBytes;
    if (m_pushedCells > limits::kExpandedCells || m_pushedTextBytes > limits::kExpandedTextBytes) {
        throw WorkbookError(m_fileName,
                            QStringLiteral("the sheet's repeated rows and columns expand to more cells than any real "
                                           "sheet holds; refused"));
    }
}

std::uint64_t OdsSheetCells::pushedCells(const Run &run) const
{
    // Example: with 10 kept columns, a run over columns 8 to 12 counts 3 kept cells plus 1 for 11
    // and 12, so 4. A run over 15 to 17 counts 0 + 1.
    const std::uint64_t last = run.column + run.count - 1;
    const std::uint64_t keptLast = std::min(last, m_keptColumns);
    std::uint64_t cells = keptLast >= run.column ? keptLast - run.column + 1 : 0;
    if (last > m_keptColumns)
        ++cells; // one for the columns that are not kept
    return cells;
}

void OdsSheetCells::pushRun(std::uint64_t row, const Run &run)
{
    const std::uint64_t last = run.column + run.count - 1;
    const std::uint64_t keptLast = std::min(last, m_keptColumns);
    // The offsets stay valid until beginRow clears m_rowText.
    const std::string_view text(m_rowText.data() + run.textBegin, run.textEnd - run.textBegin);

    const auto push = [&](std::uint64_t column) {
        // These casts hold because endRow and endCell refused rows and columns past the sheet's
        // bounds before any push.
        const int r = int(row);
        const int c = int(column);
        switch (run.type) {
        case CellType::Number:
            m_sink.addNumber(r, c, run.number, run.format);
            break;
        case CellType::Boolean:
            m_sink.addBoolean(r, c, run.number != 0);
            break;
        case CellType::Text:
            m_sink.addText(r, c, text);
            break;
        case CellType::Error:
            m_sink.addError(r, c, text);
            break;
        case CellType::Empty:
            break;
        }
    };
    for (std::uint64_t column = run.column; column <= keptLast; ++column)
        push(column);
    // The unkept columns are pushed once, at the run's first unkept column. With 10 kept columns
    // and a run over 8 to 12, cells 8, 9, 10 and 11 are pushed.
    if (last > m_keptColumns)
        push(std::max(run.column, m_keptColumns + 1));
}

} // namespace dn
