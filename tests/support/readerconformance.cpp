/*
 * Builds the table of reader conformance cases and, for each format under test, writes a case out
 * as an xlsx, ods, xls or csv file laid out the way spreadsheet programs produce it. Each writer
 * walks the case's cells in row and column order and turns every ConformanceKind into that
 * format's own encoding, adding merges and, when secondSheetActive is set, a decoy sheet placed
 * first. For xlsx and xls, text goes into one shared-string list that the sheet writers fill, and
 * the workbook writer emits that list afterwards, so sheets must be built before the string part.
 * A csv file holds only the expected display texts, so csvHolds filters out cases it cannot
 * represent.
 */
#include "support/readerconformance.h"

#include "support/testfiles.h"
#include "support/workbookfixtures.h"
#include "support/xlswriter.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace dn::test {

namespace {

using K = ConformanceKind;

// Builds a cell whose value lives in number, with text left empty. expected is kept as the pointer
// given, so it must outlive the table, as string literals do.
ConformanceCell cell(int row, int column, K kind, double number, const char *expected)
{
    return {row, column, kind, number, {}, expected};
}
// Builds a cell whose value lives in text, as Text, Error and FormulaText need; number is left at
// 0.
ConformanceCell textCell(int row, int column, K kind, std::string text, const char *expected)
{
    return {row, column, kind, 0, std::move(text), expected};
}

const std::string &longText()
{
    // Built once and kept static, so the c_str() taken from it in the texts case stays valid for
    // the whole run. Words are appended as "Wort0 Wort1 ..." until the string reaches 2000 bytes,
    // and then the trailing blank is dropped, so the text ends in a word and is at least 1999
    // bytes long.
    static const std::string text = [] {
        std::string s;
        for (int i = 0; s.size() < 2000; ++i)
            s += "Wort" + std::to_string(i) + ' ';
        s.pop_back();
        return s;
    }();
    return text;
}

std::string number17(double v)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// Replaces &, <, > and the double quote with entities, so the result can go into element text or
// double-quoted attributes. Every other byte, including the bytes of UTF-8 sequences, is copied
// unchanged.
std::string xmlEscaped(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Turns a 1-based column into letters in bijective base 26. 1 is A and 26 is Z. For 28, (27 % 26 =
// 1) gives B, then 27 / 26 = 1 gives A in front, so the result is AB. Zero or less yields an empty
// string.
std::string columnLetters(int column)
{
    std::string s;
    for (; column > 0; column = (column - 1) / 26)
        s.insert(s.begin(), char('A' + (column - 1) % 26));
    return s;
}

// Builds an A1-style reference with the column letters first: row 2, column 3 is C2.
std::string reference(int row, int column)
{
    return columnLetters(column) + std::to_string(row);
}

// The decoy on the sheet that is not active.
const std::vector<ConformanceCell> &decoyCells()
{
    // Written only as the first sheet, and only when a case sets secondSheetActive. Because it is
    // built first, its text takes shared-string index 0 in xlsx and xls, so the active sheet's
    // text indexes start after it.
    static const std::vector<ConformanceCell> cells = {textCell(1, 1, K::Text, "not this sheet", ""),
                                                       cell(2, 1, K::Number, 99, "")};
    return cells;
}

// --- xlsx: the parts as Excel writes them (shared strings, styles) ---------

// Cell formats: 0 general, 1 date, 2 currency, 3 percent, 4 time, 5 date and time.
const char *xlsxStyle(K kind)
{
    // Returns the s attribute with its leading blank, or nothing for general. The indexes count
    // into the six xf entries that writeXlsx puts in styles.xml, in the same order.
    switch (kind) {
    case K::Date: return " s=\"1\"";
    case K::Currency: return " s=\"2\"";
    case K::Percent: return " s=\"3\"";
    case K::Time: return " s=\"4\"";
    case K::DateTime: return " s=\"5\"";
    default: return "";
    }
}

// Returns one worksheet part. Empty cells are left out entirely. Each Text cell is appended to
// strings and refers to it by position, so the list passed in must be the one later written as
// sharedStrings.xml. Only the selected sheet carries tabSelected.
std::string xlsxSheet(const std::vector<ConformanceCell> &cells, const std::vector<ConformanceMerge> &merges,
                      std::vector<std::string> &strings, bool selected)
{
    // std::map keeps the rows in ascending order, so row elements come out in order. The pointers
    // refer into cells, which outlives this call.
    std::map<int, std::vector<const ConformanceCell *>> rows;
    for (const ConformanceCell &c : cells) {
        if (c.kind != K::Empty)
            rows[c.row].push_back(&c);
    }
    std::string xml = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetViews><sheetView)"
        + std::string(selected ? " tabSelected=\"1\"" : "") + R"( workbookViewId="0"/></sheetViews><sheetData>)";
    for (auto &[row, list] : rows) {
        // Cells within a row are sorted by column because the case table need not list them in
        // order.
        std::sort(list.begin(), list.end(), [](auto *a, auto *b) { return a->column < b->column; });
        xml += "<row r=\"" + std::to_string(row) + "\">";
        for (const ConformanceCell *c : list) {
            const std::string r = " r=\"" + reference(c->row, c->column) + "\"";
            switch (c->kind) {
            case K::Text:
                // The index is taken before the push, so the first text becomes 0 and the next 1,
                // across every sheet that shares this list.
                xml += "<c" + r + " t=\"s\"><v>" + std::to_string(strings.size()) + "</v></c>";
                strings.push_back(c->text);
                break;
            case K::Boolean:
                xml += "<c" + r + " t=\"b\"><v>" + (c->number != 0 ? "1" : "0") + "</v></c>";
                break;
            case K::Error:
                xml += "<c" + r + " t=\"e\"><v>" + xmlEscaped(c->text) + "</v></c>";
                break;
            case K::FormulaNumber:
                // The formula is always 1+1 while v holds the case's number (18.76), so the
                // expected value can only come from the cached result.
                xml += "<c" + r + "><f>1+1</f><v>" + number17(c->number) + "</v></c>";
                break;
            case K::FormulaText:
                xml += "<c" + r + " t=\"str\"><f>\"a\"&amp;\"b\"</f><v>" + xmlEscaped(c->text) + "</v></c>";
                break;
            default:
                // Number, Percent, Currency and the date and time kinds all store the raw serial
                // or fraction, and only the style index tells them apart. For example, Date 45366
                // is written as s="1" with v 45366.
                xml += "<c" + r + xlsxStyle(c->kind) + "><v>" + number17(c->number) + "</v></c>";
            }
        }
        xml += "</row>";
    }
    xml += "</sheetData>";
    // mergeCell refs run inclusively from the top-left cell to the bottom-right cell, hence the
    // -1: {2, 2, 2, 2} becomes B2:C3.
    if (!merges.empty()) {
        xml += "<mergeCells count=\"" + std::to_string(merges.size()) + "\">";
        for (const ConformanceMerge &m : merges)
            xml += "<mergeCell ref=\"" + reference(m.row, m.column) + ":" + reference(m.row + m.rows - 1, m.column + m.columns - 1) + "\"/>";
        xml += "</mergeCells>";
    }
    return xml + "</worksheet>";
}

// Assembles a full xlsx package in memory and zips it. With secondSheetActive, sheet1 holds the
// decoy, sheet2 holds the case, and activeTab points at index 1. Otherwise the case is the only
// sheet.
void writeXlsx(const QString &path, const ConformanceCase &c)
{
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::vector<std::string> strings;
    ZipParts parts;
    parts["[Content_Types].xml"] =
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
    parts["_rels/.rels"] = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                           R"(<Relationship Id="rId1" Type=")"
        + rel + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)";
    std::string sheets = R"(<sheet name="Eins" sheetId="1" r:id="rId1"/>)";
    std::string rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                       R"(<Relationship Id="rId1" Type=")"
        + rel + R"(worksheet" Target="worksheets/sheet1.xml"/>)";
    // The decoy sheet is built first so its strings come before the case's strings in the shared
    // list.
    if (c.secondSheetActive) {
        parts["xl/worksheets/sheet1.xml"] = xlsxSheet(decoyCells(), {}, strings, false);
        parts["xl/worksheets/sheet2.xml"] = xlsxSheet(c.cells, c.merges, strings, true);
        sheets += R"(<sheet name="Zwei" sheetId="2" r:id="rId2"/>)";
        rels += R"(<Relationship Id="rId2" Type=")" + rel + R"(worksheet" Target="worksheets/sheet2.xml"/>)";
    } else {
        parts["xl/worksheets/sheet1.xml"] = xlsxSheet(c.cells, c.merges, strings, true);
    }
    parts["xl/workbook.xml"] =
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" + rel.substr(0, rel.size() - 1)
        + R"("><bookViews><workbookView activeTab=")" + (c.secondSheetActive ? "1" : "0") + R"("/></bookViews><sheets>)" + sheets
        + "</sheets></workbook>";
    // strings is complete only once every sheet has been built, so sharedStrings.xml must be made
    // here and not earlier. xml:space="preserve" keeps the leading, trailing and doubled blanks of
    // texts such as "  Heizkörper Typ 22  ".
    std::string sst = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    for (const std::string &s : strings)
        sst += "<si><t xml:space=\"preserve\">" + xmlEscaped(s) + "</t></si>";
    parts["xl/sharedStrings.xml"] = sst + "</sst>";
    // The six cellXfs come in the order xlsxStyle counts. The euro format is defined here under
    // numFmt id 164 and is referenced by the third xf.
    parts["xl/styles.xml"] =
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1">)"
        R"(<numFmt numFmtId="164" formatCode="#,##0.00\ &quot;€&quot;"/></numFmts><cellXfs count="6"><xf numFmtId="0"/>)"
        R"(<xf numFmtId="14" applyNumberFormat="1"/><xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="9" applyNumberFormat="1"/>)"
        R"(<xf numFmtId="21" applyNumberFormat="1"/><xf numFmtId="22" applyNumberFormat="1"/></cellXfs></styleSheet>)";
    // The ids rId3 and rId4 stay fixed whether or not sheet2 and rId2 exist.
    rels += R"(<Relationship Id="rId3" Type=")" + rel + R"(sharedStrings" Target="sharedStrings.xml"/>)";
    rels += R"(<Relationship Id="rId4" Type=")" + rel + R"(styles" Target="styles.xml"/>)";
    parts["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
    writeZip(path, parts);
}

// --- ods: content.xml as LibreOffice writes it ------------------------------

// A text as paragraphs, with LibreOffice's elements for spaces and tabs.
std::string odsParagraphs(const std::string &text)
{
    // Converts cell text to ODF paragraphs. Each '\n' closes one text:p and opens the next, each
    // tab becomes text:tab, and runs of blanks become text:s, with a single literal blank kept
    // only between words.
    std::string xml = "<text:p>";
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') {
            xml += "</text:p><text:p>";
            ++i;
        } else if (c == '\t') {
            xml += "<text:tab/>";
            ++i;
        } else if (c == ' ') {
            std::size_t n = 0;
            while (i + n < text.size() && text[i + n] == ' ')
                ++n;
            // A run of blanks at the start or end of the text, or next to a line break, is written
            // entirely as text:s. For example, "  Heizkörper" starts with <text:s text:c="2"/>,
            // while "a  b" gives "a <text:s/>b".
            const bool edge = i == 0 || i + n == text.size() || text[i - 1] == '\n' || text[i + n] == '\n';
            std::size_t plain = edge ? 0 : 1; // one blank between words stays a blank
            if (plain)
                xml += ' ';
            if (n > plain)
                xml += n - plain == 1 ? "<text:s/>" : "<text:s text:c=\"" + std::to_string(n - plain) + "\"/>";
            i += n;
        } else {
            // Other characters are escaped one byte at a time, so multibyte UTF-8 such as the
            // emoji passes through unchanged.
            xml += xmlEscaped(std::string(1, c));
            ++i;
        }
    }
    return xml + "</text:p>";
}

// Converts an OLE serial to ISO text: whole days are counted from 1899-12-30, and the fraction is
// rounded to seconds. 45366.5 gives 2024-03-15 plus 43200 s, so the result is 2024-03-15T12:00:00
// with withTime and 2024-03-15 without it.
std::string isoDateTime(double ole, bool withTime)
{
    const double days = std::floor(ole);
    const QDate date = QDate(1899, 12, 30).addDays(qint64(days));
    const QTime time = QTime(0, 0).addSecs(int(std::lround((ole - days) * 86400)));
    QString s = date.toString(Qt::ISODate);
    if (withTime)
        s += u'T' + time.toString(QStringLiteral("HH:mm:ss"));
    return s.toStdString();
}

// Builds one table-cell element and adds both span attributes when the cell is the top-left of a
// merge larger than one cell. Typed values sit in office attributes. For percent, currency, date,
// time and boolean cells the paragraph holds only a marker, so those values exist only in the
// attribute.
std::string odsCell(const ConformanceCell &c, int spannedRows, int spannedColumns)
{
    std::string a = "<table:table-cell";
    if (spannedRows > 1 || spannedColumns > 1)
        a += " table:number-rows-spanned=\"" + std::to_string(spannedRows) + "\" table:number-columns-spanned=\""
            + std::to_string(spannedColumns) + "\"";
    const std::string value = number17(c.number);
    switch (c.kind) {
    case K::Text:
        return a + R"( office:value-type="string" calcext:value-type="string">)" + odsParagraphs(c.text) + "</table:table-cell>";
    case K::Number:
        return a + R"( office:value-type="float" office:value=")" + value + R"("><text:p>)" + value + "</text:p></table:table-cell>";
    case K::Percent:
        return a + R"( office:value-type="percentage" office:value=")" + value + R"("><text:p>%</text:p></table:table-cell>)";
    case K::Currency:
        return a + R"( office:value-type="currency" office:currency="EUR" office:value=")" + value
            + R"("><text:p>€</text:p></table:table-cell>)";
    case K::Date:
    case K::DateTime:
        return a + R"( office:value-type="date" office:date-value=")" + isoDateTime(c.number, c.kind == K::DateTime)
            + R"("><text:p>d</text:p></table:table-cell>)";
    case K::Time: {
        // Time is written as an ISO duration in whole seconds: 0.75 is 64800 s, so the result is
        // PT18H00M00S.
        const int seconds = int(std::lround(c.number * 86400));
        char duration[40];
        std::snprintf(duration, sizeof duration, "PT%02dH%02dM%02dS", seconds / 3600, seconds / 60 % 60, seconds % 60);
        return a + R"( office:value-type="time" office:time-value=")" + duration + R"("><text:p>t</text:p></table:table-cell>)";
    }
    case K::Boolean:
        return a + R"( office:value-type="boolean" office:boolean-value=")" + (c.number != 0 ? "true" : "false")
            + R"("><text:p>b</text:p></table:table-cell>)";
    case K::Error:
        // An error is written as the NA() formula with float value 0 and the calcext error type,
        // and the paragraph carries the error text. The x delimiter on the raw string is needed
        // because the closing parenthesis followed by a quote would otherwise end it.
        return a + R"x( table:formula="of:=NA()" office:value-type="float" office:value="0" calcext:value-type="error"><text:p>)x"
            + xmlEscaped(c.text) + "</text:p></table:table-cell>";
    case K::FormulaNumber:
        return a + R"( table:formula="of:=1+1" office:value-type="float" office:value=")" + value
            + R"(" calcext:value-type="float"><text:p>)" + value + "</text:p></table:table-cell>";
    case K::FormulaText:
        return a + R"( table:formula="of:=&quot;a&quot;&amp;&quot;b&quot;" office:value-type="string" office:string-value=")"
            + xmlEscaped(c.text) + R"(" calcext:value-type="string"><text:p>)" + xmlEscaped(c.text) + "</text:p></table:table-cell>";
    case K::Empty:
        break;
    }
    // Empty falls through to a bare self-closing cell.
    return a + "/>";
}

// Builds one table:table covering the whole 1048576 by 16384 grid. Empty cells are dropped, and
// runs of empty rows and empty cells are folded into repeated elements. Each explicitly written
// row is padded to 16384 columns. Rows inside a merge are written even without content so that
// their covered cells appear. Each merge's top-left must be one of the case's non-empty cells.
std::string odsTable(const char *name, const std::vector<ConformanceCell> &cells, const std::vector<ConformanceMerge> &merges)
{
    std::map<int, std::map<int, const ConformanceCell *>> rows;
    for (const ConformanceCell &c : cells) {
        if (c.kind != K::Empty)
            rows[c.row][c.column] = &c;
    }
    // Returns the merge that covers a position, top-left included, or nullptr.
    const auto mergeAt = [&](int row, int column) -> const ConformanceMerge * {
        for (const ConformanceMerge &m : merges) {
            if (row >= m.row && row < m.row + m.rows && column >= m.column && column < m.column + m.columns)
                return &m;
        }
        return nullptr;
    };
    // The last row written explicitly is the highest content row or merge bottom. It is 0 for an
    // empty sheet, in which case the loop is skipped and only the closing repeated row is written.
    int lastRow = rows.empty() ? 0 : rows.rbegin()->first;
    for (const ConformanceMerge &m : merges)
        lastRow = std::max(lastRow, m.row + m.rows - 1);
    std::string xml = std::string("<table:table table:name=\"") + name
        + R"("><table:table-column table:number-columns-repeated="16384"/>)";
    int row = 1;
    while (row <= lastRow) {
        // A row with no content that lies outside every merge starts a run of such rows, and the
        // run collapses into one repeated row. For example, with content in rows 1 and 4 and no
        // merges, rows 2 and 3 become one row repeated 2 times.
        if (!rows.count(row)) {
            bool merged = false;
            for (const ConformanceMerge &m : merges)
                merged = merged || (row >= m.row && row < m.row + m.rows);
            if (!merged) {
                int next = row;
                while (next <= lastRow && !rows.count(next))
                    ++next;
                xml += R"(<table:table-row table:number-rows-repeated=")" + std::to_string(next - row)
                    + R"("><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)";
                row = next;
                continue;
            }
        }
        xml += "<table:table-row>";
        int column = 1;
        // The columns written in this row reach either the last content cell or the right edge of
        // any merge that spans the row.
        int lastColumn = rows.count(row) ? rows[row].rbegin()->first : 0;
        for (const ConformanceMerge &m : merges)
            if (row >= m.row && row < m.row + m.rows)
                lastColumn = std::max(lastColumn, m.column + m.columns - 1);
        while (column <= lastColumn) {
            const ConformanceMerge *m = mergeAt(row, column);
            const bool hasCell = rows.count(row) && rows[row].count(column);
            if (m && (m->row != row || m->column != column)) {
                // LibreOffice keeps what the hidden cells of a merge held.
                xml += R"(<table:covered-table-cell office:value-type="float" office:value="99"><text:p>99</text:p></table:covered-table-cell>)";
                ++column;
            } else if (hasCell) {
                // A merge's top-left cell carries the spans. Cells outside merges get 1 and 1,
                // which odsCell leaves unmarked.
                xml += odsCell(*rows[row][column], m ? m->rows : 1, m ? m->columns : 1);
                ++column;
            } else {
                // A gap ends at the next content cell or merged position, so covered cells are
                // never folded into the repeat.
                int next = column;
                while (next <= lastColumn && !(rows.count(row) && rows[row].count(next)) && !mergeAt(row, next))
                    ++next;
                xml += R"(<table:table-cell table:number-columns-repeated=")" + std::to_string(next - column) + "\"/>";
                column = next;
            }
        }
        // Pads the row out to 16384 columns; a last column of 6 leaves 16378.
        xml += R"(<table:table-cell table:number-columns-repeated=")" + std::to_string(16384 - lastColumn)
            + R"("/></table:table-row>)";
        ++row;
    }
    // The rest of the sheet, as LibreOffice closes every table.
    xml += R"(<table:table-row table:number-rows-repeated=")" + std::to_string(1048576 - lastRow)
        + R"("><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)";
    return xml + "</table:table>";
}

// The first table is always named Eins. With secondSheetActive, the decoy goes there and the case
// goes into Zwei. In both branches activeTable names the table that holds the case.
void writeOdsCase(const QString &path, const ConformanceCase &c)
{
    OdsParts parts;
    if (c.secondSheetActive) {
        parts.tables = odsTable("Eins", decoyCells(), {}) + odsTable("Zwei", c.cells, c.merges);
        parts.activeTable = "Zwei";
    } else {
        parts.tables = odsTable("Eins", c.cells, c.merges);
        parts.activeTable = "Eins";
    }
    writeOds(path, parts);
}

// --- xls: BIFF8 records as Excel writes them (shared strings, RK numbers) ---

// XF records: 0 general, 1 date, 2 currency, 3 percent, 4 time, 5 date and time.
int xlsFormat(K kind)
{
    // Returns the XF index, which must match the order of the xf records built in writeXlsCase.
    switch (kind) {
    case K::Date: return 1;
    case K::Currency: return 2;
    case K::Percent: return 3;
    case K::Time: return 4;
    case K::DateTime: return 5;
    default: return 0;
    }
}

std::uint8_t xlsErrorCode(const std::string &code)
{
    static const std::map<std::string, std::uint8_t> codes = {{"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F},
                                                              {"#REF!", 0x17},  {"#NAME?", 0x1D},  {"#NUM!", 0x24},
                                                              {"#N/A", 0x2A}};
    // at() throws std::out_of_range for any text not in the map, so an Error cell must carry one
    // of these seven codes.
    return codes.at(code);
}

// Returns one sheet's cell records in row-major order, followed by the merge list when there is
// one. Text cells append to strings and refer to it by index, the same scheme as xlsxSheet, so the
// caller writes the string table after all sheets.
std::string xlsSheet(const std::vector<ConformanceCell> &cells, const std::vector<ConformanceMerge> &merges,
                     std::vector<std::u16string> &strings)
{
    // Keyed by (row, column), so iteration goes row by row and, within a row, column by column.
    std::map<std::pair<int, int>, const ConformanceCell *> ordered;
    for (const ConformanceCell &c : cells) {
        if (c.kind != K::Empty)
            ordered[{c.row, c.column}] = &c;
    }
    // The hidden cells of a merged range are blank cells, as Excel keeps them.
    for (const ConformanceMerge &m : merges) {
        // Covered positions not held by a non-empty case cell become nullptr entries, while the
        // top-left keeps its case cell. For {2, 2, 2, 2} this adds (2,3), (3,2) and (3,3).
        for (int r = m.row; r < m.row + m.rows; ++r)
            for (int col = m.column; col < m.column + m.columns; ++col)
                if (!ordered.count({r, col}))
                    ordered[{r, col}] = nullptr;
    }
    std::string records;
    for (const auto &[at, c] : ordered) {
        const auto [row, column] = at;
        if (!c) {
            // Positions in the record are zero-based, so row 2, column 3 is written as 1 and 2,
            // followed by a zero 16-bit field.
            records += biffRecord(0x0201, le16(unsigned(row - 1)) + le16(unsigned(column - 1)) + le16(0));
            continue;
        }
        switch (c->kind) {
        case K::Text:
            records += labelSstCell(row, column, std::uint32_t(strings.size()));
            strings.push_back(QString::fromStdString(c->text).toStdU16String());
            break;
        case K::Boolean:
            records += boolErrCell(row, column, c->number != 0 ? 1 : 0, false);
            break;
        case K::Error:
            records += boolErrCell(row, column, xlsErrorCode(c->text), true);
            break;
        case K::FormulaNumber:
            records += formulaCell(row, column, numberResult(c->number));
            break;
        case K::FormulaText:
            // The formula record is followed by a 0x0207 record that holds the cached text as a
            // BIFF8 string.
            records += formulaCell(row, column, textResult())
                + biffRecord(0x0207, biff8String(QString::fromStdString(c->text).toStdU16String()));
            break;
        default: {
            // Whole numbers of 30 bits and less as RK numbers, like Excel.
            const double v = c->number;
            // Whole numbers with a magnitude below 2^29 go into RK cells, and anything else goes
            // into full number cells. So 42 and the date 45366 become RK cells, while 9.38, 0.75
            // and 4012345678901 become number cells.
            if (v == std::floor(v) && std::fabs(v) < (1 << 29))
                records += rkCell(row, column, rkInteger(std::int32_t(v)), xlsFormat(c->kind));
            else
                records += numberCell(row, column, v, xlsFormat(c->kind));
        }
        }
    }
    if (!merges.empty()) {
        // The merge list starts with its count, followed by each merge's first and last row and
        // first and last column, zero-based and inclusive: {2, 2, 2, 2} gives 1, 2, 1, 2.
        std::string data = le16(unsigned(merges.size()));
        for (const ConformanceMerge &m : merges)
            data += le16(unsigned(m.row - 1)) + le16(unsigned(m.row + m.rows - 2)) + le16(unsigned(m.column - 1))
                + le16(unsigned(m.column + m.columns - 2));
        records += biffRecord(0x00E5, data);
    }
    return records;
}

// Builds the BIFF8 workbook. The globals carry the euro format and six xf records, and the sheets
// follow in tab order. The string table is appended to the globals only once every sheet has
// contributed its texts.
void writeXlsCase(const QString &path, const ConformanceCase &c)
{
    // Each xf record differs only in its second 16-bit field, the number format, which is followed
    // by 16 zero bytes.
    const auto xf = [](unsigned numberFormat) { return biffRecord(0x00E0, le16(0) + le16(numberFormat) + std::string(16, '\0')); };
    XlsBook book;
    // Format 164 is defined first, followed by the xf records in the order xlsFormat counts:
    // formats 0, 14, 164, 9, 21 and 22.
    book.globals = biffRecord(0x041E, le16(164) + biff8String(u"#,##0.00\\ \"€\"")) + xf(0) + xf(14) + xf(164) + xf(9)
        + xf(21) + xf(22);
    std::vector<std::u16string> strings;
    // With a decoy, the case's sheet is pushed second, and activeTab is set to its index 1.
    if (c.secondSheetActive) {
        book.sheets.push_back({xlsSheet(decoyCells(), {}, strings)});
        book.activeTab = 1;
    }
    book.sheets.push_back({xlsSheet(c.cells, c.merges, strings)});
    // strings is complete only at this point, after both sheets have been built.
    book.globals += sstRecords(strings);
    writeXls(path, book);
}

// --- csv: the texts as shown, nothing else ---------------------------------

bool csvHolds(const ConformanceCase &c)
{
    // An empty file is refused as such, so a .csv cannot hold an empty sheet.
    if (c.lastContentRow == 0)
        return false;
    // Every cell needs an expected text and none may be Boolean; Empty cells pass with "". As a
    // result, the Booleans and error values case and the empty sheet are skipped for csv.
    return std::all_of(c.cells.begin(), c.cells.end(), [](const ConformanceCell &cell) {
        return cell.expected != nullptr && cell.kind != K::Boolean;
    });
}

// Writes each cell's expected display text rather than its value, placed at its row and column;
// the number 9.38 becomes the field 9,38. Rows without a cell stay as empty lists, and short rows
// are padded with empty fields so that positions match.
void writeCsvCase(const QString &path, const ConformanceCase &c)
{
    std::vector<QStringList> rows;
    for (const ConformanceCell &cell : c.cells) {
        if (cell.kind == K::Empty)
            continue;
        if (int(rows.size()) < cell.row)
            rows.resize(std::size_t(cell.row));
        QStringList &row = rows[std::size_t(cell.row - 1)];
        while (row.size() < cell.column)
            row << QString();
        row[cell.column - 1] = QString::fromUtf8(cell.expected);
    }
    writeCsv(path, rows);
}

// The xlsx, ods and xls writers accept every case.
bool holdsAll(const ConformanceCase &) { return true; }

} // namespace

// Each entry gives the name, the active sheet's cells, merges, secondSheetActive and
// lastContentRow. In the merged case, the last content is "unten" in row 4, so lastContentRow is
// 4. The empty sheet has 0, which csvHolds uses to skip it.
const std::vector<ConformanceCase> &conformanceCases()
{
    static const std::vector<ConformanceCase> cases = {
        {"texts",
         {textCell(1, 1, K::Text, "plain", "plain"), textCell(1, 2, K::Text, "Zeile1\nZeile2", "Zeile1\nZeile2"),
          textCell(1, 3, K::Text, "  Heizkörper Typ 22  ", "  Heizkörper Typ 22  "),
          textCell(1, 4, K::Text, "a  b\tc", "a  b\tc"), textCell(1, 5, K::Text, "007", "007"),
          textCell(1, 6, K::Text, "R&D <1/2\"> 😀", "R&D <1/2\"> 😀"),
          textCell(2, 1, K::Text, longText(), longText().c_str()), cell(2, 2, K::Empty, 0, "")},
         {},
         false,
         2},
        {"numbers",
         {cell(1, 1, K::Number, 42, "42"), cell(1, 2, K::Number, 9.380000000000001, "9,38"),
          cell(1, 3, K::Number, -1.5, "-1,5"), cell(1, 4, K::Number, 4012345678901, "4012345678901"),
          cell(1, 5, K::Number, 0.0001234, "0,0001234"), cell(1, 6, K::Number, 1e15, "1E15"),
          cell(1, 7, K::Number, 0.00001, "1E-5"), cell(2, 1, K::Number, 0, "0")},
         {},
         false,
         2},
        {"number formats",
         {cell(1, 1, K::Date, 45366, "15.03.2024"), cell(1, 2, K::DateTime, 45366.5, "15.03.2024 12:00:00"),
          cell(1, 3, K::Time, 0.75, "18:00:00"), cell(1, 4, K::Currency, 9.38, "9,38"),
          cell(1, 5, K::Currency, 1234.5, "1234,5"), cell(1, 6, K::Percent, 0.25, "0,25"),
          cell(1, 7, K::Date, 36525, "31.12.1999")},
         {},
         false,
         1},
        {"Booleans and error values",
         {cell(1, 1, K::Boolean, 1, "True"), cell(1, 2, K::Boolean, 0, "False"),
          textCell(2, 1, K::Error, "#N/A", nullptr), textCell(2, 2, K::Error, "#DIV/0!", nullptr)},
         {},
         false,
         2},
        {"formulas give their cached results",
         {cell(1, 1, K::FormulaNumber, 18.76, "18,76"), textCell(1, 2, K::FormulaText, "K-1001x", "K-1001x")},
         {},
         false,
         1},
        {"a merged range holds its value in the top-left cell",
         {textCell(1, 1, K::Text, "Kopf", "Kopf"), textCell(2, 2, K::Text, "Zusammen", "Zusammen"),
          cell(2, 3, K::Empty, 0, ""), cell(3, 2, K::Empty, 0, ""), cell(3, 3, K::Empty, 0, ""),
          textCell(4, 1, K::Text, "unten", "unten")},
         {{2, 2, 2, 2}},
         false,
         4},
        {"the active sheet is read",
         {textCell(1, 1, K::Text, "Artikel-Nr.", "Artikel-Nr."), textCell(2, 1, K::Text, "K-1", "K-1"),
          cell(3, 1, K::Empty, 0, "")},
         {},
         true,
         2},
        {"an empty sheet", {cell(1, 1, K::Empty, 0, "")}, {}, false, 0},
    };
    return cases;
}

// Each format pairs a name and extension with the filter that decides whether it can hold a case
// and the writer that produces the file.
const std::vector<ConformanceFormat> &conformanceFormats()
{
    static const std::vector<ConformanceFormat> formats = {
        {"xlsx", "xlsx", holdsAll, writeXlsx},
        {"ods", "ods", holdsAll, writeOdsCase},
        {"xls", "xls", holdsAll, writeXlsCase},
        {"csv", "csv", csvHolds, writeCsvCase},
    };
    return formats;
}

} // namespace dn::test
