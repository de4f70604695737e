// Read access to the active sheet of a workbook after it has been loaded.
//
// Readers (xlsx, csv, ...) produce a Sheet; the conversion reads it cell by
// cell. A Sheet knows nothing about DATANORM. Values are raw: turning them
// into text (number format, decimal separator, dates) is done by cellText()
// in the core, so that the user's regional settings live in one place.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

namespace dn {

enum class CellType : std::uint8_t { Empty, Text, Number, Boolean, Error };

// How a number cell is formatted, as far as its text form depends on it.
// Boolean is a number format that shows only TRUE or FALSE, as LibreOffice
// writes Booleans into .xlsx and .xls workbooks; readers turn such cells into
// Booleans, so a Sheet never holds a number of that kind.
enum class NumberFormatKind : std::uint8_t { General, Date, Currency, Boolean };

struct CellValue {
    CellType type = CellType::Empty;
    NumberFormatKind format = NumberFormatKind::General; // Number only
    // Number: the value; for format Date the OLE automation date (days since
    // 1899-12-30, fraction = time of day; the 1900/1904 date systems are
    // already resolved by the reader). Boolean: 1 for true, 0 for false.
    double number = 0;
    // Text: the text as stored (UTF-16). Error: the error code, e.g. "#N/A".
    // The text may refer to the sheet's own storage: it is valid while the
    // sheet lives, and so are its copies. Keep a deep copy of a text that must
    // outlive the sheet.
    QString text;
};

class Sheet {
public:
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;

    virtual ~Sheet() = default;

    // Path of the workbook the sheet came from (for messages).
    virtual QString fileName() const = 0;

    // The cell at 1-based row and column. A cell that holds nothing, or lies
    // outside the columns that were kept (ReadOptions), reads as Empty.
    // Throws CellError for a row or column below 1 or a row past kMaxRows:
    // such a cell does not exist.
    virtual CellValue cell(int row, int column) const = 0;

    // Highest row holding a cell with content in any column: a text that is
    // not made of characters <= 32 only, a number, a Boolean or an error
    // value. 0 when the sheet holds none.
    virtual int lastContentRow() const = 0;

    // What the reader noticed and decided without refusing the file (a row
    // number given twice, an encoding chosen line by line), as lines for the
    // message list.
    virtual QStringList readerNotes() const { return {}; }

protected:
    // Throws the CellError that cell() promises for an address that does
    // not exist.
    void checkAddress(int row, int column) const
    {
        if (!isAddress(row, column)) [[unlikely]]
            refuseAddress(row, column);
    }
    // Whether such a cell exists (what checkAddress() lets through).
    static constexpr bool isAddress(int row, int column) { return row >= 1 && column >= 1 && row <= kMaxRows; }

private:
    [[noreturn]] void refuseAddress(int row, int column) const;
};

// Which cells a reader keeps. Rows other than the first are only ever read in
// the columns the header check can assign (1 to 50); the header row is also
// listed for the mapping proposal (up to 512 columns).
struct ReadOptions {
    int headerColumns = 512;
    int dataColumns = 50;
};

// Progress while a workbook is read: fraction 0.0 to 1.0 of the work.
// Called from the reading thread only, at most a few hundred times.
using ReadProgress = std::function<void(double fraction)>;

} // namespace dn
