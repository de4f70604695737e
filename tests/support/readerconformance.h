// One table of cases that every workbook reader must read alike: values,
// types, number formats, error values, merged cells and the active sheet.
// Each format contributes a writer that turns a case into a workbook of its
// own kind, the way spreadsheet programs write it; the test reads that file
// through format detection and checks the text of every cell.
//
// To put a new reader under the table, add its writer to
// conformanceFormats() (readerconformance.cpp).
#pragma once

#include <QString>

#include <string>
#include <vector>

namespace dn::test {

enum class ConformanceKind {
    Empty, // nothing written: the cell must read as empty
    Text, // `text`; '\n' is a line break inside the cell
    Number, // `number`, general format
    Percent, // `number` with a percent format
    Currency, // `number` with a currency format
    Date, // `number` (OLE date, whole days) with a date format
    DateTime, // `number` (OLE date) with a date and time format
    Time, // `number` (fraction of a day) with a time format
    Boolean, // `number` 0 or 1
    Error, // the error value `text` ("#N/A")
    FormulaNumber, // a formula whose cached result is `number`
    FormulaText, // a formula whose cached result is `text`
};

struct ConformanceCell {
    int row;
    int column;
    ConformanceKind kind;
    double number = 0;
    std::string text = {};
    // What cellText() gives (decimal comma, dd.MM.yyyy, HH:mm:ss); nullptr:
    // the cell has no text form (CellError).
    const char *expected = "";
};

// A merged range; its top-left cell is one of the case's cells.
struct ConformanceMerge {
    int row;
    int column;
    int rows;
    int columns;
};

struct ConformanceCase {
    const char *name;
    std::vector<ConformanceCell> cells; // of the active sheet
    std::vector<ConformanceMerge> merges = {};
    // The active sheet is the second one; the first holds other values.
    bool secondSheetActive = false;
    int lastContentRow = 0;
};

const std::vector<ConformanceCase> &conformanceCases();

struct ConformanceFormat {
    const char *name;
    const char *extension;
    // Whether the format can hold the case (a .csv holds texts only).
    bool (*holds)(const ConformanceCase &);
    void (*write)(const QString &path, const ConformanceCase &);
};

const std::vector<ConformanceFormat> &conformanceFormats();

} // namespace dn::test
