// Turns the <row> and <c> elements of a worksheet into cells of a CellSink: cell
// references (or their absence), cell types, number formats and date systems.
// Both sheet parsers (expat and the fast scanner) feed it the same way, so
// they cannot differ in what a cell means.
#pragma once

#include "workbook/sheet.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dn {

class CellSink;

class WorksheetCells {
public:
    // `formats`: number format kind per cell format index (attribute s).
    WorksheetCells(CellSink &sink, const QString &fileName, const std::vector<NumberFormatKind> &formats,
                   bool date1904);

    // Attributes come as the XML parsers hand them over, NUL-terminated;
    // nullptr when absent, which an empty one is taken for too.
    // A <row> element and its attribute r.
    void beginRow(const char *r);
    // A <c> element and its attributes r, t and s.
    void beginCell(const char *r, const char *t, const char *s);
    // The end of the <c>: `value` is the text of <v> (hasValue false when
    // there was none), `inlineText` the text of <is> (entities resolved,
    // _xHHHH_ escapes not yet).
    void endCell(std::string_view value, bool hasValue, std::string &inlineText, bool hasInline);

    // What the parsers report on XML they cannot take as a sheet.
    [[noreturn]] void damaged(const QString &detail) const;
    // The current cell's text is longer than a cell can hold.
    [[noreturn]] void tooLong() const;

private:
    enum class Type : std::uint8_t { Number, Shared, Inline, FormulaString, Boolean, Error, Date };

    QString cellName() const;
    // Notes a row number given twice.
    void noteRow(int row);

    CellSink &m_sink;
    QString m_fileName;
    const std::vector<NumberFormatKind> &m_formats;
    bool m_date1904;

    int m_row = 0; // current row
    int m_column = 0; // column of the previous cell in the row
    int m_cellRow = 0;
    int m_cellColumn = 0;
    Type m_type = Type::Number;
    NumberFormatKind m_format = NumberFormatKind::General;
    std::string m_scratch;
    std::vector<bool> m_seenRows;
    int m_repeatedRows = 0;
};

} // namespace dn
