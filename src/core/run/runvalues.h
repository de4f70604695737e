// The values one conversion run works with, and what carries them from run
// to run.
//
// At the start of every run the settings (the settings dialog's fields, or
// the store for the command line) and the mapping file are turned into one
// RunValues, once; the run reads nothing else and changes nothing of it, so
// it can run on another thread while the front end goes on.
#pragma once

#include "base/runlog.h"
#include "mapping/fieldcatalogue.h"
#include "settings/runsettings.h"
#include "settings/settingsstore.h"

#include <QHash>
#include <QString>

namespace dn {

struct RunValues {
    RunSettings settings;
    ExpectedHeadings headings;
};

// The expected headings and the static values that mapping files leave
// behind, and the mapping file that every run reads.
//
// A mapping file's [Mapping] keys are the expected headings in force when it
// is read, so a second file can be keyed by the headings a first one set.
// Reading the same file again must not apply it on top of itself (a file
// that swaps two headings would flip them on every read): each read of a
// file starts from the headings in force before that file was first read.
class RunSetup {
public:
    void setMapFile(const QString &path) { m_settings.mapFile = path; }
    const QString &mapFile() const { return m_settings.mapFile; }

    // Reads the mapping file now (the command that chooses one).
    void readMappingFile(const RunLog &log);

    // The settings values applied with their fallbacks, then the mapping
    // file read: one run's values. What the mapping file leaves carries
    // over to later runs.
    RunValues runValues(const SettingsValues &values, const RunLog &log);

    const ExpectedHeadings &headings() const { return m_headings; }
    ExpectedHeadings &headings() { return m_headings; }
    const RunSettings &settings() const { return m_settings; }
    RunSettings &settings() { return m_settings; }

private:
    RunSettings m_settings;
    ExpectedHeadings m_headings;
    QHash<QString, ExpectedHeadings> m_headingsBefore; // by the file's absolute path
};

} // namespace dn
