// Reads the shared-string table (xl/sharedStrings.xml) into a string pool,
// one entry per <si>: rich-text runs joined, phonetic runs left out,
// _xHHHH_ escapes decoded.
#pragma once

#include <atomic>
#include <cstdint>

namespace dn {

class StringPool;
class ZipArchive;

// Throws WorkbookError on damage. Returns early, without error, once
// `cancel` is set (the caller no longer needs the table).
void readSharedStrings(const ZipArchive &archive, std::uint64_t index, StringPool &pool,
                       const std::atomic<bool> &cancel);

} // namespace dn
