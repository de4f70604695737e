/*
 * Turns errors into text and shows them in message boxes, finds the cache directory for record
 * buffers and tidies it, and keeps the program running when an event handler throws. notify
 * catches the exception, describeError turns it into text, and reportError shows that text over
 * the active window.
 */
#include "application.h"

#include "base/errors.h"
#include "output/directorylock.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>

namespace dn::gui {

void reportError(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

// The most specific kinds are checked first. The program's own Error carries a prepared message,
// bad_alloc gets a fixed text, and anything else falls back to what(), decoded from the local
// 8-bit encoding.
QString describeError(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const Error *>(&error))
        return e->message();
    if (dynamic_cast<const std::bad_alloc *>(&error))
        return QStringLiteral("Nicht genug Arbeitsspeicher.");
    return QString::fromLocal8Bit(error.what());
}

QString cacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/DataNorm");
}

void removeStaleCacheFiles(const QString &directory)
{
    // A directory that does not exist yet holds nothing to remove, so no lock is taken there.
    if (!QFileInfo(directory).isDir())
        return;
    try {
        // Taking the lock removes the files of processes that are gone.
        const DirectoryLock lock(directory);
    } catch (const Error &) {
        // Another DataNorm is tidying up just now.
    }
}

DataNormApplication::DataNormApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationDisplayName(applicationTitle());
}

bool DataNormApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        reportError(activeWindow(), describeError(e));
    } catch (...) {
        reportError(activeWindow(), QStringLiteral("Unbekannter Fehler."));
    }
    // Reached only after an exception; the event then counts as not handled.
    return false;
}

} // namespace dn::gui
