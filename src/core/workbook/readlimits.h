// The bounds within which readers hold what they read. They follow from the
// limits of a sheet (32,767 characters a cell, Sheet::kMaxRows rows,
// Sheet::kMaxColumns columns) and from what a full-size real sheet needs; a
// file beyond them is refused with a WorkbookError that names the bound,
// before it can claim the memory it asks for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dn::limits {

// Characters (UTF-16 code units) a cell can hold.
constexpr std::size_t kCellCharacters = 32767;
// Bytes of a cell's text as a file holds it: every character may be written
// as an _xHHHH_ escape of 7 bytes.
constexpr std::size_t kCellBytes = 7 * kCellCharacters;
// Entries of a shared-string table: 16 for every row of a full sheet.
constexpr std::size_t kSharedStrings = std::size_t(1) << 24;
// UTF-8 bytes of all shared strings, and of all other texts of a sheet: four
// times what a full-size sheet of real article data needs.
constexpr std::size_t kSheetTextBytes = std::size_t(512) << 20;
// Nesting of XML elements; sheets nest about eight deep.
constexpr int kXmlDepth = 256;
// One XML tag with its attributes, or anything else XML cannot report in
// pieces (a comment, a processing instruction).
constexpr std::size_t kXmlTokenBytes = std::size_t(1) << 20;
// Entries of a package's lists (relationships, sheets, number formats, cell
// formats): twice the 65,490 cell formats a spreadsheet program allows.
constexpr std::size_t kPackageListEntries = std::size_t(1) << 17;
// A workbook that is not a regular file (a pipe) is copied to a temporary
// file up to this size.
constexpr long long kSpoolBytes = 4LL << 30;

// Bytes one part of a zip package (a sheet, the shared strings) may inflate
// to: a full-size article list (1,048,576 rows of 25 columns) inflates to
// about 0.55 GB as .xlsx and about 2.2 GB as .ods. A part that inflates to
// more is refused as a zip bomb as soon as it passes the bound (or at once,
// when its directory entry says so).
constexpr std::uint64_t kPartBytes = std::uint64_t(8) << 30;
// Cells a reader may push, counting every copy of a repeated row or column
// (an .ods writes "this row 1000 times" in a few bytes): as many as a sheet
// of 1,048,576 rows with 256 filled columns has.
constexpr std::uint64_t kExpandedCells = std::uint64_t(1) << 28;
// Bytes of text a reader may push, copies of repeated cells included.
constexpr std::uint64_t kExpandedTextBytes = (std::uint64_t(4) << 30) - 1;

} // namespace dn::limits
