#include "application.h"

#include "base/errors.h"

#include <QMessageBox>
#include <QPointer>

namespace dn::gui {

void reportError(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

QString describeError(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const Error *>(&error))
        return e->message();
    if (dynamic_cast<const std::bad_alloc *>(&error))
        return QStringLiteral("Nicht genug Arbeitsspeicher.");
    return QString::fromLocal8Bit(error.what());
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
    return false;
}

} // namespace dn::gui
