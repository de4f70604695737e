// A workbook format's reader as the table of formats offers it (built for
// each format named in CMakeLists.txt), every kept cell turned into its
// text. Input: the file's bytes, or for a zip-based format zip entries in
// the form of splitEntries() (fuzzsupport.h).
#include "fuzzsupport.h"

#include "base/errors.h"
#include "text/regionalsettings.h"
#include "workbook/celltext.h"
#include "workbook/detect/workbookformats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace dn;

namespace {

const WorkbookFormat &format()
{
    static const WorkbookFormat *found = [] {
        for (const WorkbookFormat &f : workbookFormats())
            if (f.name == QStringLiteral(DN_FUZZ_FORMAT) && f.makeReader)
                return &f;
        std::fprintf(stderr, "fuzz: the table of formats has no reader for %s\n", DN_FUZZ_FORMAT);
        std::abort();
    }();
    return *found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = fuzz::scratchPath(QStringLiteral("workbook." DN_FUZZ_FORMAT));
    if (DN_FUZZ_FORMAT_ZIP)
        fuzz::writeStoredZip(path, fuzz::splitEntries(data, size));
    else
        fuzz::writeBytes(path, std::string_view(reinterpret_cast<const char *>(data), size));
    try {
        const std::unique_ptr<WorkbookReader> reader = format().makeReader();
        const std::unique_ptr<Sheet> sheet = reader->read(path, ReadOptions{20, 10}, [](double) {});
        const RegionalSettings regional;
        const int rows = std::min(sheet->lastContentRow(), 100);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= 20; ++c)
                cellText(sheet->cell(r, c), regional, path, r, c);
    } catch (const Error &) {
    }
    return 0;
}
