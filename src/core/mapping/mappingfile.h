// The mapping file: an INI text whose [Mapping] section renames the expected
// headings (key: the field's current expected heading, value: the supplier's
// heading) and whose [Static] section supplies fixed run values.
#pragma once

#include "mapping/fieldcatalogue.h"
#include "base/runlog.h"
#include "settings/runsettings.h"

#include <QString>

namespace dn {

// A mapping file holds a few dozen lines; a larger file than this is none.
constexpr qint64 kMaxMappingFileBytes = qint64(1) << 20;

// Reads the mapping file at `path` into the headings and run settings. An
// empty path does nothing; a missing file or one larger than
// kMaxMappingFileBytes is noted in the run log and changes nothing. Never
// throws.
void readMappingFile(const QString &path, ExpectedHeadings &headings, RunSettings &settings, const RunLog &log);

// Why the file at `path` cannot serve as a mapping file ("not found", "is a
// directory", too large, "cannot be read", "is not a text file"), or empty
// when it can.
QString mappingFileProblem(const QString &path);

// The whole-number reading of FaktorLP100: decimal, or hexadecimal after
// "0x" or "$"; nothing when the text is no whole number of 32 bits.
std::optional<int> parseIniInteger(const QString &text);

} // namespace dn
