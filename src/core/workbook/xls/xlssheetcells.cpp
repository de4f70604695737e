/*
 * Walks the records of one worksheet substream and feeds each recognised cell to a CellSink.
 * readXlsSheetCells builds a SheetCells for a single call. read() seeks to the sheet's BOF, checks
 * that it is a worksheet, then loops until the matching EOF, skipping nested chart substreams, and
 * hands cell records to cell(). cell() decodes row, column and XF index, checks them through
 * position() and format(), and routes numbers through number() and strings through text(). A
 * FORMULA with a text result is held in the pending fields until its STRING record arrives.
 */
#include "workbook/xls/xlssheetcells.h"

#include "base/errors.h"
#include "workbook/cellsink.h"
#include "workbook/numberformat.h"
#include "workbook/xls/biffrecords.h"
#include "workbook/xls/xlsglobals.h"

#include <string>
#include <string_view>

namespace dn {

namespace {

constexpr std::uint16_t kWorksheetType = 0x0010;
constexpr std::uint16_t kChartType = 0x0020;
constexpr int kColumns = 256;
constexpr int kRowsBiff8 = 65536;
constexpr int kRowsBiff5 = 16384;
// Other cell records of interest.
constexpr std::uint16_t kArray = 0x0221;
constexpr std::uint16_t kSharedFormula = 0x04BC;
constexpr std::uint16_t kTable = 0x0236;

// Maps a BIFF error byte to its text; any byte not listed becomes #ERROR! instead of failing.
std::string_view errorCode(std::uint8_t code)
{
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2A:
        return "#N/A";
    case 0x2B:
        return "#GETTING_DATA";
    default:
        return "#ERROR!";
    }
}

class SheetCells {
public:
    SheetCells(BiffRecordReader &reader, const XlsGlobals &globals, CellSink &sink)
        : m_reader(reader), m_globals(globals), m_sink(sink), m_biff8(globals.biffVersion == 8),
          m_maxRows(m_biff8 ? kRowsBiff8 : kRowsBiff5)
    {
    }

    void read(std::uint64_t offset, const std::function<void(std::uint64_t)> &progress);

private:
    [[noreturn]] void damaged(const QString &detail) const { m_reader.damaged(detail); }
    void need(std::size_t size) const
    {
        // Compares against the current record's declared size; every fixed offset read in cell()
        // is checked through this first.
        if (m_record.size < size)
            damaged(QStringLiteral("cell record %1 at offset %2 is too short").arg(biff::recordId(m_record.id)).arg(m_record.offset));
    }
    // Sets m_row and m_column (1-based) from a record's 0-based row and
    // column, checked against the format's limits.
    void position(std::uint16_t row, std::uint16_t column);
    NumberFormatKind format(std::uint16_t xf) const
    {
        // An XF index beyond the XF list is treated as General, not as damage.
        return xf < m_globals.xfKinds.size() ? m_globals.xfKinds[xf] : NumberFormatKind::General;
    }
    void number(double value, std::uint16_t xf);
    void cell();
    void byteString(std::size_t at);
    void text(bool atStart);

    BiffRecordReader &m_reader;
    const XlsGlobals &m_globals;
    CellSink &m_sink;
    const bool m_biff8;
    const int m_maxRows;
    BiffRecord m_record;
    int m_row = 0;
    int m_column = 0;
    // A formula whose text result follows in a STRING record.
    bool m_pendingString = false;
    // Saved because the STRING record that carries the text has no cell address of its own.
    int m_pendingRow = 0;
    int m_pendingColumn = 0;
    std::string m_text;
};

void SheetCells::position(std::uint16_t row, std::uint16_t column)
{
    // Row and column are 0-based here, so BIFF8 accepts rows 0 to 65535, BIFF5 rows 0 to 16383,
    // and both accept columns 0 to 255; the message reports them 1-based.
    if (row >= m_maxRows || column >= kColumns)
        damaged(QStringLiteral("a cell at row %1, column %2 lies outside the %3 rows and %4 columns of an .xls sheet")
                    .arg(int(row) + 1)
                    .arg(int(column) + 1)
                    .arg(m_maxRows)
                    .arg(kColumns));
    m_row = row + 1;
    m_column = column + 1;
}

void SheetCells::number(double value, std::uint16_t xf)
{
    NumberFormatKind kind = format(xf);
    // A date-formatted serial is converted with the workbook's date system. If oleDateFromSerial
    // rejects the serial, the value is kept unchanged as a General number.
    if (kind == NumberFormatKind::Date) {
        if (const auto date = oleDateFromSerial(value, m_globals.date1904))
            value = *date;
        else
            kind = NumberFormatKind::General;
    }
    m_sink.addNumber(m_row, m_column, value, kind);
}

// A BIFF5 string: 16-bit length, then bytes in the code page.
void SheetCells::byteString(std::size_t at)
{
    // The length field must fit first, then the bytes it counts. For example, at offset 6 with a
    // length of 5, the record needs at least 13 bytes.
    need(at + 2);
    const std::size_t length = biff::u16(m_record.data + at);
    if (m_record.size < at + 2 + length)
        damaged(QStringLiteral("the text of cell %1 runs past the end of its record").arg(cellName(m_row, m_column)));
    m_text.clear();
    m_globals.appendBytes(m_text, std::string_view(reinterpret_cast<const char *>(m_record.data) + at + 2, length));
}

// The text of a LABEL, RSTRING or STRING record (after the cell's header).
void SheetCells::text(bool atStart)
{
    // LABEL and RSTRING put row, column and XF (6 bytes) before the text; a STRING record starts
    // with it.
    const std::size_t at = atStart ? 0 : 6;
    if (m_biff8) {
        // The ContinuedRecord is dropped after the string, so any bytes after the text, such as
        // RSTRING's formatting runs, are left unread.
        ContinuedRecord record(m_reader, m_record);
        record.skip(at);
        m_text.clear();
        record.readString(m_text);
    } else {
        byteString(at);
    }
}

void SheetCells::cell()
{
    const std::uint8_t *d = m_record.data;
    switch (m_record.id) {
    case biff::Number:
        need(14);
        position(biff::u16(d), biff::u16(d + 2));
        number(biff::f64(d + 6), biff::u16(d + 4));
        return;
    case biff::Rk:
        need(10);
        position(biff::u16(d), biff::u16(d + 2));
        number(biff::rkValue(biff::u32(d + 6)), biff::u16(d + 4));
        return;
    case biff::MulRk: {
        need(6);
        // MULRK holds the row, the first column, 6 bytes (XF and RK) per cell, then the last
        // column. A 24-byte record holds (24 - 6) / 6 = 3 cells, so with first column 2 its last
        // column must read 4.
        const std::size_t count = (m_record.size - 6) / 6;
        const std::uint16_t first = biff::u16(d + 2);
        if ((m_record.size - 6) % 6 != 0 || count == 0 || biff::u16(d + m_record.size - 2) != first + count - 1)
            damaged(QStringLiteral("a MULRK record at offset %1 does not match its columns").arg(m_record.offset));
        for (std::size_t i = 0; i < count; ++i) {
            position(biff::u16(d), std::uint16_t(first + i));
            const std::uint8_t *rk = d + 4 + 6 * i;
            // Each 6-byte entry is the XF index followed by the RK value; the row comes from
            // offset 0 for every cell.
            number(biff::rkValue(biff::u32(rk + 2)), biff::u16(rk));
        }
        return;
    }
    case biff::LabelSst: {
        need(10);
        position(biff::u16(d), biff::u16(d + 2));
        const std::uint32_t index = biff::u32(d + 6);
        // Shared strings come from the globals, which read the SST before any sheet.
        if (index >= m_globals.sharedStrings.size())
            damaged(QStringLiteral("cell %1 refers to shared string %2, but the workbook has only %3")
                        .arg(cellName(m_row, m_column))
                        .arg(index)
                        .arg(m_globals.sharedStrings.size()));
        m_sink.addText(m_row, m_column, m_globals.sharedStrings.at(index));
        return;
    }
    case biff::Label:
    case biff::RString:
        need(6);
        position(biff::u16(d), biff::u16(d + 2));
        text(false);
        m_sink.addText(m_row, m_column, m_text);
        return;
    case biff::BoolErr:
        need(8);
        position(biff::u16(d), biff::u16(d + 2));
        // Byte 7 tells an error from a boolean; byte 6 is the error code or the boolean value.
        if (d[7])
            m_sink.addError(m_row, m_column, errorCode(d[6]));
        else
            m_sink.addBoolean(m_row, m_column, d[6] != 0);
        return;
    case biff::Formula: {
        need(20);
        position(biff::u16(d), biff::u16(d + 2));
        const std::uint8_t *result = d + 6;
        // A result whose bytes 6 and 7 are 0xFFFF is not a double; its first byte then selects
        // text, boolean, error or empty text.
        if (biff::u16(result + 6) != 0xFFFF) {
            number(biff::f64(result), biff::u16(d + 4));
            return;
        }
        switch (result[0]) {
        case 0: // text, in the STRING record that follows
            m_pendingString = true;
            m_pendingRow = m_row;
            m_pendingColumn = m_column;
            return;
        case 1:
            m_sink.addBoolean(m_row, m_column, result[2] != 0);
            return;
        case 2:
            m_sink.addError(m_row, m_column, errorCode(result[2]));
            return;
        case 3:
            // Type 3 is an empty-string result, added as empty text so the cell still reaches the
            // sink.
            m_sink.addText(m_row, m_column, std::string_view());
            return;
        default:
            return; // no result the reader knows
        }
    }
    default:
        return;
    }
}

void SheetCells::read(std::uint64_t offset, const std::function<void(std::uint64_t)> &progress)
{
    m_reader.seek(offset);
    if (!m_reader.next(m_record) || m_record.id != biff::Bof || m_record.size < 4)
        damaged(QStringLiteral("the active sheet does not start with a BOF record"));
    // The BOF type at offset 2 tells a worksheet from chart, macro and module substreams; only a
    // worksheet is read.
    const std::uint16_t type = biff::u16(m_record.data + 2);
    if (type != kWorksheetType)
        throw WorkbookError(m_reader.path(), type == kChartType
                                                 ? QStringLiteral("the active sheet is not a worksheet (a chart sheet)")
                                                 : QStringLiteral("the active sheet is not a worksheet (a macro or module sheet)"));

    // Charts embedded in the sheet come as substreams of their own (BOF to EOF).
    int depth = 0;
    std::uint32_t count = 0;
    while (m_reader.next(m_record)) {
        // The callback fires every 16384th record, when the low 14 bits of the count are zero, and
        // receives that record's stream offset.
        if ((++count & 0x3FFF) == 0 && progress)
            progress(m_record.offset);
        // A nested BOF opens an embedded chart; the depth checks below skip its records up to the
        // matching EOF.
        if (m_record.id == biff::Bof) {
            ++depth;
            continue;
        }
        // Only an EOF at depth 0 ends the sheet; inner ones close a nested substream.
        if (m_record.id == biff::Eof) {
            if (depth == 0)
                return;
            --depth;
            continue;
        }
        if (depth > 0)
            continue;
        if (m_record.id == biff::String) {
            // A STRING record with no formula waiting for it is ignored.
            if (m_pendingString) {
                m_pendingString = false;
                m_row = m_pendingRow;
                m_column = m_pendingColumn;
                text(true);
                m_sink.addText(m_row, m_column, m_text);
            }
            continue;
        }
        // These records are skipped before the line that clears the pending flag, so a formula's
        // text still reaches its STRING record across them.
        if (m_record.id == kSharedFormula || m_record.id == kArray || m_record.id == kTable
            || m_record.id == biff::Continue)
            continue;
        // Any other record ends the wait for a formula's text.
        m_pendingString = false;
        cell();
    }
    // Running out of records before the sheet's EOF is damage, even after some cells have already
    // gone to the sink.
    damaged(QStringLiteral("the active sheet has no end (EOF record)"));
}

} // namespace

void readXlsSheetCells(BiffRecordReader &reader, const XlsGlobals &globals, std::uint64_t offset, CellSink &sink,
                       const std::function<void(std::uint64_t)> &progress)
{
    // A fresh SheetCells per call means the pending-formula state never carries over from one read
    // to another.
    SheetCells(reader, globals, sink).read(offset, progress);
}

} // namespace dn
