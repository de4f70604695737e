// The desktop program's application object: its title, and the handler that
// catches an error an interactive command did not handle, shows it and lets
// the program go on.
#pragma once

#include <QApplication>
#include <QString>

class QWidget;

namespace dn::gui {

// The program's title: the caption of its plain message boxes.
inline QString applicationTitle() { return QStringLiteral("Kalmora 4 Konverter"); }

// Shows `text` (which names the file and the cause) in a message box
// captioned with the program's title.
void reportError(QWidget *parent, const QString &text);

// The text for an error of unknown kind.
QString describeError(const std::exception &error);

// Where interactive runs keep their record buffers (see
// ConversionRun::setCacheDirectory): "DataNorm" in the user's cache directory
// ($XDG_CACHE_HOME, else ~/.cache).
QString cacheDirectory();
// Removes what processes that are gone (killed, or a machine that went down)
// left in the cache directory; files of running ones stay.
void removeStaleCacheFiles(const QString &directory);

class DataNormApplication : public QApplication {
public:
    DataNormApplication(int &argc, char **argv);
    // Delivers the event; an exception that a command let escape is shown
    // (reportError) instead of ending the program.
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace dn::gui
