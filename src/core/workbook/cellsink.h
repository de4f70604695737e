// Where a reader puts the cells it reads: row by row, in sheet order as far
// as the file keeps it. A reader knows nothing of what lies behind the sink
// (the cell store, or a converter that works on rows as they come).
//
// Rows and columns are 1-based and within Sheet's limits; readers check them,
// because they know how to word the damage. Texts are UTF-8.
//
// Threads: everything but sharedStringsRead() is called from one thread. The
// pool that sharedStrings() returns may be filled by another thread while
// cells come; that thread calls sharedStringsRead() and must have finished
// before sharedStringsComplete() or finish() is called.
#pragma once

#include "workbook/sheet.h"

#include <QString>
#include <cstdint>
#include <string_view>

namespace dn {

class StringPool;

// Thrown by a sink that cannot take the cells as they come (rows out of
// order where that matters, a reader starting the sheet again after cells
// were used): whoever read into it reads the sheet again into a CellStore.
struct CellSinkGivesUp {};

class CellSink {
public:
    virtual ~CellSink() = default;

    virtual void addNumber(int row, int column, double value, NumberFormatKind format) = 0;
    virtual void addBoolean(int row, int column, bool value) = 0;
    virtual void addText(int row, int column, std::string_view utf8) = 0;
    // An error value such as "#N/A".
    virtual void addError(int row, int column, std::string_view code) = 0;

    // A reference to entry `index` of the shared-string table (an xlsx
    // workbook's), which may not be complete yet.
    virtual void addSharedString(int row, int column, std::uint32_t index) = 0;
    // The shared-string table: the reader fills it, in a thread of its own,
    // while it adds cells. It is the sink's, so that cells can refer to its
    // texts without a copy.
    virtual StringPool &sharedStrings() = 0;
    // Called on the table's thread once it holds every entry, before that
    // thread ends: work on the whole table that should not hold up the cells.
    virtual void sharedStringsRead() {}
    // The table is complete: references are resolved from now on.
    virtual void sharedStringsComplete() = 0;
    // Whether the sink would hold too much while the table is incomplete: a
    // reader that sees this waits for the table and calls
    // sharedStringsComplete().
    virtual bool waitsForSharedStrings() const = 0;

    // What the reader noticed and decided without refusing the file, as a
    // line for the message list (see Sheet::readerNotes).
    virtual void addNote(const QString &line) = 0;
    // Forgets every cell and note, to read the sheet again from the start;
    // the shared strings stay.
    virtual void resetCells() = 0;
    // All cells are in. Throws WorkbookError for damage only the whole sheet
    // shows (a shared-string reference past the table).
    virtual void finish() = 0;
    // The sink has given up and the sheet is about to be read again whole:
    // what it made from the cells so far can go now, before that reading
    // (which may yet fail) begins. No cell comes after this.
    virtual void gaveUp() {}
};

} // namespace dn
