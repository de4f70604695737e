// The bounds within which readers hold what they read. They follow from the
// limits of a sheet (32,767 characters a cell, Sheet::kMaxRows rows,
// Sheet::kMaxColumns columns) and from what a full-size real sheet needs; a
// file beyond them is refused with a WorkbookError that names the bound,
// before it can claim the memory it asks for.
#pragma once

#include <cstddef>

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

} // namespace dn::limits
