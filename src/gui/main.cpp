// DataNorm: the desktop converter. Without arguments it waits for commands;
// with InFile=, OutDir=, MapFile= or a bare workbook path it converts and
// saves once and ends with the batch run's exit status.
#include "application.h"
#include "startup.h"

#include "base/runlog.h"
#include "base/temporaryfiles.h"
#include "text/regionalsettings.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    // Temporary files (a set being written, the record caches) go with
    // the process when it is interrupted, terminated or hung up.
    dn::temporaryFiles::installSignalCleanup();
    dn::gui::DataNormApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("KLT"));
    QApplication::setApplicationName(QStringLiteral("Datanorm"));
    QApplication::setApplicationVersion(QStringLiteral(DN_VERSION));

    const dn::RegionalSettings regional = dn::RegionalSettings::fromSystemLocale();
    const dn::RunLog log = dn::RunLog::besideExecutable(regional);
    log.writeStartup(QApplication::applicationFilePath(), QStringLiteral(DN_VERSION));
    dn::gui::removeStaleCacheFiles(dn::gui::cacheDirectory());

    int status = 0;
    {
        dn::gui::Windows windows = dn::gui::createWindows(QApplication::arguments().mid(1), regional, log);
        // Without a display nobody can answer a message box.
        const QString platform = QGuiApplication::platformName();
        windows.main->setPersonPresent(platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"));
        windows.main->show();
        app.exec();
        status = windows.main->exitStatus();
    }
    log.writeStop();
    return status;
}
