// The checker of written file sets on sets as anyone might have written
// them. Input: the files as zip entries in the form of splitEntries()
// (fuzzsupport.h), written into a folder; names other than those of a set
// are left out. The first byte of the first name chooses the code page.
#include "fuzzsupport.h"

#include "check/filesetcheck.h"

#include <QDir>
#include <QFile>

using namespace dn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QStringList kNames = {QStringLiteral("DATANORM.001"), QStringLiteral("DATANORM.WRG"),
                                       QStringLiteral("DATPREIS.001"), QStringLiteral("DATANORM.RAB")};
    const QString dir = fuzz::scratchPath(QStringLiteral("set"));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const fuzz::ZipEntries entries = fuzz::splitEntries(data, size);
    for (const auto &[name, content] : entries) {
        const QString file = QString::fromStdString(name);
        if (kNames.contains(file) && !QFile::exists(dir + u'/' + file))
            fuzz::writeBytes(dir + u'/' + file, content);
    }
    CheckOptions options;
    if (size > 0 && (data[0] & 1))
        options.codePage = CodePage::Cp850;
    const CheckReport report = checkFileSet(dir, options, [](const Finding &f) { f.toString(); });
    report.summaryLine();
    return 0;
}
