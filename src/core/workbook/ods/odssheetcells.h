// Turns the <table:table> of an OpenDocument spreadsheet's content.xml into
// cells pushed into a CellSink: typed values from office:value-type, the
// cached results of formulas, the paragraphs of texts with their spaces, tabs
// and line breaks, repeated rows and columns.
//
// Repeats are never laid out cell by cell: a row of empty cells repeated to
// the end of the sheet costs nothing; a row with values repeated n times is
// pushed n times, within the bounds of workbook/readlimits.h. Of a run of
// equal cells past the columns the reader keeps only the first is pushed (it
// decides the last content row as well as all of them would). Covered cells
// (the hidden part of a merged range) are empty: a merged range's value is in
// its top-left cell.
#pragma once

#include "workbook/sheet.h"
#include "workbook/xml/xmlparser.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dn {

class CellSink;

class OdsSheetCells final : public XmlHandler {
public:
    // Reads the table named `tableName`, or the first table when it is empty.
    // Cells in columns past `keptColumns` may be pushed as one per run.
    OdsSheetCells(CellSink &sink, const QString &fileName, std::string tableName, int keptColumns);

    // Whether the table was found (and read completely).
    bool foundTable() const { return m_found; }

    void startElement(std::string_view name, const char **attributes) override;
    void endElement(std::string_view name) override;
    void characters(std::string_view text) override;

private:
    enum class ValueType : std::uint8_t { None, Float, Percentage, Currency, Date, Time, Boolean, String, Error };
    // A run of equal cells of the current row.
    struct Run {
        std::uint64_t column; // 1-based
        std::uint64_t count;
        CellType type;
        NumberFormatKind format;
        double number;
        std::size_t textBegin; // in m_rowText
        std::size_t textEnd;
    };

    void beginRow(const char **attributes);
    void endRow();
    void beginCell(const char **attributes, bool covered);
    void endCell();
    void beginParagraph();
    void appendSpaces(std::uint64_t count);
    void appendText(char c);
    std::uint64_t pushedCells(const Run &run) const;
    void pushRun(std::uint64_t row, const Run &run);
    void countPushed(std::uint64_t cells, std::uint64_t textBytes);
    [[noreturn]] void damaged(const QString &detail) const;
    QString currentCellName() const;

    CellSink &m_sink;
    QString m_fileName;
    std::string m_tableName;
    std::uint64_t m_keptColumns;

    int m_depth = 0; // of the element being read
    int m_tableDepth = -1; // of the table being read; -1 outside it
    bool m_found = false;

    int m_rowDepth = -1; // of the row being read; -1 outside a row
    std::uint64_t m_row = 1; // first row of the current row element
    std::uint64_t m_rowRepeat = 1;
    std::uint64_t m_column = 1; // first column of the current cell element
    std::vector<Run> m_runs;
    std::string m_rowText;

    // The cell being read.
    int m_cellDepth = -1; // -1 outside a cell
    bool m_covered = false;
    std::uint64_t m_cellRepeat = 1;
    ValueType m_type = ValueType::None;
    std::string m_value; // office:value, date-value, time-value or boolean-value
    bool m_hasStringValue = false;
    std::string m_stringValue;
    std::string m_text; // the paragraphs
    std::size_t m_textUnits = 0; // UTF-16 code units in m_text
    int m_paragraphs = 0;
    int m_paragraphDepth = -1; // -1 outside a paragraph
    int m_skipDepth = -1; // inside an annotation or a frame: -1 when not
    bool m_pendingSpace = false;
    std::size_t m_paragraphStart = 0;

    std::uint64_t m_pushedCells = 0;
    std::uint64_t m_pushedTextBytes = 0;
};

} // namespace dn
