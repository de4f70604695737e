// The headless converter's command: arguments in, exit status out.
#pragma once

#include "run/batchjob.h" // ExitStatus

#include <QStringList>

namespace dn {

int runCommandLine(const QStringList &arguments);

} // namespace dn
