// The shared-string table of a workbook, read by the scanner or expat.
#include "fuzzsupport.h"

#include "base/errors.h"
#include "workbook/stringpool.h"
#include "workbook/xlsx/sharedstrings.h"
#include "workbook/zip/ziparchive.h"

#include <atomic>

using namespace dn;

// The whole input becomes the content of one entry under the fixed name looked up below, so only
// the shared-strings part varies. The cancel flag stays false, so the read either runs to its end
// or throws.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = fuzz::scratchPath(QStringLiteral("strings.xlsx"));
    fuzz::writeStoredZip(path, {{"xl/sharedStrings.xml", std::string(reinterpret_cast<const char *>(data), size)}});
    try {
        ZipArchive archive(path);
        StringPool pool;
        const std::atomic<bool> cancel{false};
        readSharedStrings(archive, *archive.find("xl/sharedStrings.xml"), pool, cancel);
        pool.buildUtf16();
        // volatile keeps the sum of the string lengths from being dropped, so each pooled string
        // is fetched through at() after buildUtf16.
        volatile std::size_t total = 0;
        for (std::uint32_t i = 0; i < pool.size(); ++i)
            total = total + pool.at(i).size();
    } catch (const Error &) {
    }
    return 0;
}
