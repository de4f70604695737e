/*
 * Implements WorksheetCells, the state that both sheet parsers drive. beginRow and beginCell fix
 * the current row, column, cell type and number format from the attributes. endCell then turns the
 * collected <v> or <is> text into one call on the CellSink. A missing reference is filled from
 * what came before: the next row, or the next column. An explicit cell reference also moves the
 * current row. Row numbers seen twice are tracked in a bitmap and reported as notes. Text that
 * cannot be read as its stated type throws WorkbookError through damaged().
 */
#include "workbook/xlsx/worksheetcells.h"

#include "workbook/cellsink.h"
#include "base/errors.h"
#include "text/texthelpers.h"
#include "workbook/numberformat.h"
#include "workbook/readlimits.h"
#include "workbook/xml/ooxmlescape.h"

#include <algorithm>
#include <charconv>

namespace dn {

namespace {

// One to `maxDigits` decimal digits and nothing else: their value.
bool decimalDigits(std::string_view s, std::size_t maxDigits, std::uint64_t &out)
{
    // With maxDigits 19 the value stays below 10^19, under the uint64 maximum, so the loop cannot
    // overflow.
    if (s.empty() || s.size() > maxDigits)
        return false;
    std::uint64_t n = 0;
    for (char c : s) {
        // Unsigned subtraction wraps characters below '0' to huge values, so one compare rejects
        // characters on both sides of the digits.
        const unsigned digit = unsigned(static_cast<unsigned char>(c)) - '0';
        if (digit > 9)
            return false;
        n = n * 10 + digit;
    }
    out = n;
    return true;
}

// Strict unsigned decimal; false on anything else or overflow of `limit`.
bool parseCount(std::string_view s, std::uint64_t limit, std::uint64_t &out)
{
    std::uint64_t n = 0;
    if (!decimalDigits(s, 19, n) || n > limit)
        return false;
    out = n;
    return true;
}

// parseCount() over a NUL-terminated string, without measuring it first.
bool parseCount(const char *s, std::uint64_t limit, std::uint64_t &out)
{
    std::uint64_t n = 0;
    std::size_t i = 0;
    for (; s[i] != '\0'; ++i) {
        const unsigned digit = unsigned(static_cast<unsigned char>(s[i])) - '0';
        // The 20th digit is refused before it is added, which keeps n from overflowing. Input that
        // is empty (i == 0) fails below.
        if (digit > 9 || i == 19)
            return false;
        n = n * 10 + digit;
    }
    if (i == 0 || n > limit)
        return false;
    out = n;
    return true;
}

std::string_view view(const char *s)
{
    // A null attribute becomes an empty view, which equals no type name.
    return s ? std::string_view(s) : std::string_view();
}

// Digits with an optional minus sign, at most 15 of them, are an integer
// that a double holds exactly: the value from_chars() would give, without
// its general parse. False for anything else.
bool wholeNumber(std::string_view s, double &out)
{
    // Only a leading minus is taken. Forms such as "+5", "1.5" or "1e3" return false and go to the
    // general parse. Fifteen digits stay under 2^53, so "-42" becomes exactly -42.0.
    const bool negative = !s.empty() && s[0] == '-';
    if (negative)
        s.remove_prefix(1);
    std::uint64_t n = 0;
    if (!decimalDigits(s, 15, n))
        return false;
    out = negative ? -double(n) : double(n);
    return true;
}

// File content as an error message quotes it: short, control characters escaped.
QString quoted(std::string_view s)
{
    // Cut to 256 bytes before decoding, so a huge value is never converted whole. At up to four
    // UTF-8 bytes per character, that still covers the 60 passed to quotedText.
    return quotedText(QString::fromUtf8(s.data(), qsizetype(std::min<std::size_t>(s.size(), 4 * 64))), 60);
}

} // namespace

WorksheetCells::WorksheetCells(CellSink &sink, const QString &fileName, const std::vector<NumberFormatKind> &formats,
                               bool date1904)
    : m_sink(sink), m_fileName(fileName), m_formats(formats), m_date1904(date1904)
{
}

void WorksheetCells::damaged(const QString &detail) const
{
    throw WorkbookError(m_fileName, QStringLiteral("the workbook is damaged: ") + detail);
}

void WorksheetCells::tooLong() const
{
    throw WorkbookError(m_fileName, QStringLiteral("cell %1 holds more than %2 characters, the most a cell can hold")
                                        .arg(cellName())
                                        .arg(limits::kCellCharacters));
}

QString WorksheetCells::cellName() const
{
    return dn::cellName(m_cellRow, m_cellColumn);
}

void WorksheetCells::beginRow(const char *r)
{
    std::uint64_t row = 0;
    // A <row> without r follows the previous row. The first one gets row 1, because m_row starts
    // at 0.
    if (!r || r[0] == '\0') {
        row = std::uint64_t(m_row) + 1;
    } else if (!parseCount(r, ~std::uint64_t(0) >> 8, row) || row < 1) {
        damaged(QStringLiteral("invalid row number \"%1\"").arg(quoted(view(r))));
    }
    if (row > std::uint64_t(Sheet::kMaxRows))
        damaged(QStringLiteral("row %1 lies past the last row of a sheet").arg(row));
    m_row = int(row);
    // Reset so that a first cell without a reference lands in column 1.
    m_column = 0;
    noteRow(m_row);
}

void WorksheetCells::noteRow(int row)
{
    // Allocated on first use. It has kMaxRows + 1 entries so a row number indexes it directly, and
    // index 0 stays unused.
    if (m_seenRows.empty())
        m_seenRows.resize(std::size_t(Sheet::kMaxRows) + 1);
    if (!m_seenRows[std::size_t(row)]) {
        m_seenRows[std::size_t(row)] = true;
        return;
    }
    // The cells of both are kept, a later one over an earlier one of the
    // same column; say so rather than let a value vanish.
    constexpr int kNamed = 10;
    // The first ten repeats are named by number, the eleventh adds one general note, and later
    // repeats add nothing.
    if (++m_repeatedRows <= kNamed)
        m_sink.addNote(QStringLiteral("Info: Zeile %1 steht in der Tabelle mehrfach, bei gleicher Spalte gilt der "
                                       "spätere Wert")
                            .arg(row));
    else if (m_repeatedRows == kNamed + 1)
        m_sink.addNote(QStringLiteral("Info: weitere Zeilen stehen in der Tabelle mehrfach"));
}

void WorksheetCells::beginCell(const char *r, const char *t, const char *s)
{
    if (!r || r[0] == '\0') {
        // A cell without a reference before any <row> goes to row 1. Otherwise it takes the column
        // after the previous cell.
        m_cellRow = m_row == 0 ? 1 : m_row;
        m_cellColumn = m_column + 1;
    } else {
        std::size_t i = 0;
        int column = 0;
        for (; i < 4; ++i) {
            // Clearing bit 0x20 upper-cases ASCII letters, so "ab12" reads like "AB12": A gives 1,
            // then 1*26 + 2 = 28, and the row is 12.
            const char c = char(r[i] & ~0x20); // NUL stays NUL
            if (c < 'A' || c > 'Z')
                break;
            column = column * 26 + (c - 'A' + 1);
        }
        std::uint64_t row = 0;
        // The part after the letters must be digits only, so "A", "12" and "A1x" are all refused.
        // A fifth letter makes parseCount fail.
        if (i == 0 || !parseCount(r + i, ~std::uint64_t(0) >> 8, row) || row < 1)
            damaged(QStringLiteral("invalid cell reference \"%1\"").arg(quoted(r)));
        if (row > std::uint64_t(Sheet::kMaxRows))
            damaged(QStringLiteral("row %1 lies past the last row of a sheet").arg(row));
        m_cellRow = int(row);
        m_cellColumn = column;
        // Cells are not required to be in column order. Only a change of row is noted.
        if (row != std::uint64_t(m_row)) {
            // A cell outside its <row>: it sets the row for cells that follow.
            m_row = int(row);
            noteRow(m_row);
        }
    }
    if (m_cellColumn > Sheet::kMaxColumns)
        damaged(QStringLiteral("column %1 lies past the last column of a sheet").arg(m_cellColumn));
    // Remembered so the next cell without a reference continues from here.
    m_column = m_cellColumn;

    // The one-letter types first: nearly every cell has one or none.
    const bool none = !t || t[0] == '\0';
    // The letter is set only for one-character types, and t[1] is read only when t[0] is not NUL.
    // Longer types fall through to the string compares below.
    const char letter = !none && t[1] == '\0' ? t[0] : '\0';
    if (none || letter == 'n')
        m_type = Type::Number;
    else if (letter == 's')
        m_type = Type::Shared;
    else if (letter == 'b')
        m_type = Type::Boolean;
    else if (letter == 'e')
        m_type = Type::Error;
    else if (letter == 'd')
        m_type = Type::Date;
    else if (view(t) == "inlineStr")
        m_type = Type::Inline;
    else if (view(t) == "str")
        m_type = Type::FormulaString;
    else
        damaged(QStringLiteral("cell %1 has the unknown type \"%2\"").arg(cellName(), quoted(view(t))));

    m_format = NumberFormatKind::General;
    std::uint64_t style = 0;
    // A style index that is missing, unparseable or past the format table leaves the cell General.
    if (s && parseCount(s, 0xFFFFFFFF, style) && style < m_formats.size())
        m_format = m_formats[std::size_t(style)];
}

void WorksheetCells::endCell(std::string_view value, bool hasValue, std::string &inlineText, bool hasInline)
{
    const int row = m_cellRow;
    const int column = m_cellColumn;
    switch (m_type) {
    case Type::Inline:
        // <is> text wins over <v>. It is decoded in place, which is why it comes by non-const
        // reference.
        if (hasInline) {
            decodeOoxmlEscapes(inlineText);
            m_sink.addText(row, column, inlineText);
        } else if (hasValue) {
            // value is only a view, so it is copied into m_scratch before being decoded.
            m_scratch.assign(value);
            decodeOoxmlEscapes(m_scratch);
            m_sink.addText(row, column, m_scratch);
        }
        return;
    case Type::FormulaString:
        if (hasValue) {
            m_scratch.assign(value);
            decodeOoxmlEscapes(m_scratch);
            m_sink.addText(row, column, m_scratch);
        }
        return;
    default:
        break;
    }
    if (!hasValue)
        return; // a formula not yet calculated, or a cell with a style only
    switch (m_type) {
    case Type::Number: {
        // Surrounding whitespace is allowed, and a blank value adds no cell.
        const std::string_view v = trimmed(value);
        if (v.empty())
            return;
        double number = 0;
        // Plain integers skip from_chars. Anything else, such as "1.5e3", must be consumed whole:
        // "12abc" stops early and is refused.
        if (!wholeNumber(v, number)) {
            const auto result = std::from_chars(v.data(), v.data() + v.size(), number);
            if (result.ec != std::errc() || result.ptr != v.data() + v.size())
                damaged(QStringLiteral("cell %1 holds \"%2\" as a number").arg(cellName(), quoted(v)));
        }
        NumberFormatKind format = m_format;
        if (format == NumberFormatKind::Boolean) {
            // Under a Boolean format any non-zero number is true.
            m_sink.addBoolean(row, column, number != 0);
            return;
        }
        if (format == NumberFormatKind::Date) {
            // When the serial cannot be converted, the number is kept and shown as General instead
            // of as a date.
            if (const auto date = oleDateFromSerial(number, m_date1904))
                number = *date;
            else
                format = NumberFormatKind::General;
        }
        m_sink.addNumber(row, column, number, format);
        return;
    }
    case Type::Shared: {
        std::uint64_t index = 0;
        // The index must fit in uint32_t, and 0xFFFFFFFF itself is refused.
        if (!parseCount(trimmed(value), 0xFFFFFFFE, index))
            damaged(QStringLiteral("cell %1 refers to shared string \"%2\"").arg(cellName(), quoted(value)));
        m_sink.addSharedString(row, column, std::uint32_t(index));
        return;
    }
    case Type::Boolean: {
        const std::string_view v = trimmed(value);
        // Only these four spellings are taken as Booleans.
        if (v == "1" || v == "true")
            m_sink.addBoolean(row, column, true);
        else if (v == "0" || v == "false")
            m_sink.addBoolean(row, column, false);
        else
            damaged(QStringLiteral("cell %1 holds \"%2\" as a Boolean").arg(cellName(), quoted(v)));
        return;
    }
    case Type::Error:
        m_sink.addError(row, column, value);
        return;
    case Type::Date:
        // An ISO date becomes a Date number. A non-blank value that does not parse is kept as
        // text, untrimmed.
        if (const auto date = oleDateFromIso(trimmed(value)))
            m_sink.addNumber(row, column, *date, NumberFormatKind::Date);
        else if (!trimmed(value).empty())
            m_sink.addText(row, column, value);
        return;
    default:
        return;
    }
}

} // namespace dn
