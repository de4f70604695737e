// A file as it arrives: format detection, then the zip layer on every entry
// (both ways of inflating: in the caller's thread and read ahead), then the
// reader that detection picks. Input: the file's bytes.
#include "fuzzsupport.h"

#include "base/errors.h"
#include "workbook/detect/workbookformats.h"
#include "workbook/zip/ziparchive.h"

#include <zip.h>

using namespace dn;

namespace {

// Inflated bytes read per entry at most: enough to pass the first chunks.
constexpr std::uint64_t kEntryLimit = 2 << 20;

void readEntries(const QString &path)
{
    ZipArchive archive(path);
    const zip_int64_t count = zip_get_num_entries(archive.handle(), 0);
    for (zip_int64_t i = 0; i < count && i < 64; ++i) {
        try {
            const char *name = zip_get_name(archive.handle(), zip_uint64_t(i), 0);
            if (name)
                archive.find(name);
            EntryStream stream(archive, std::uint64_t(i), i % 2 == 1);
            while (stream.done() < kEntryLimit && !stream.next().empty()) {
            }
        } catch (const Error &) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = fuzz::scratchPath(QStringLiteral("input"));
    fuzz::writeBytes(path, std::string_view(reinterpret_cast<const char *>(data), size));
    try {
        readEntries(path);
    } catch (const Error &) {
    }
    try {
        openWorkbook(path, ReadOptions{20, 10}, [](double) {});
    } catch (const Error &) {
    }
    return 0;
}
