// A mapping file: the check a front end makes before accepting it, then
// reading it into the expected headings and the run settings. Input: the
// file's bytes.
#include "fuzzsupport.h"

#include "mapping/fieldcatalogue.h"
#include "mapping/inifile.h"
#include "mapping/mappingfile.h"
#include "settings/runsettings.h"

using namespace dn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = fuzz::scratchPath(QStringLiteral("map.ini"));
    fuzz::writeBytes(path, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (mappingFileProblem(path).isEmpty()) {
        ExpectedHeadings headings;
        RunSettings settings;
        readMappingFile(path, headings, settings, RunLog{});
    }
    // The integer reading on its own, on the whole input as text.
    parseIniInteger(IniFile::decode(bytes));
    return 0;
}
