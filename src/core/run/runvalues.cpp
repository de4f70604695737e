/*
 * Builds each run's values from the settings and the mapping file, keeping what mapping files
 * leave in the headings across runs. runValues applies the settings values, then reads the mapping
 * file into the shared headings, and returns a copy of both.
 */
#include "run/runvalues.h"

#include "mapping/mappingfile.h"

#include <QFileInfo>

namespace dn {

void RunSetup::readMappingFile(const RunLog &log)
{
    const QString &path = m_settings.mapFile;
    const QFileInfo info(path);
    if (!path.isEmpty() && info.isFile()) {
        const QString key = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
        // A file's first read stores the headings in force. Later reads restore them first, so a
        // file is never applied on top of itself. Canonical and absolute paths make two spellings
        // of one file share one entry.
        const auto before = m_headingsBefore.constFind(key);
        if (before == m_headingsBefore.constEnd())
            m_headingsBefore.insert(key, m_headings);
        else
            m_headings = *before;
    }
    dn::readMappingFile(path, m_headings, m_settings, log);
}

RunValues RunSetup::runValues(const SettingsValues &values, const RunLog &log)
{
    applySettingsValues(values, m_settings);
    readMappingFile(log);
    return RunValues{m_settings, m_headings};
}

} // namespace dn
