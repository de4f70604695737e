// DataNorm: the desktop converter.
#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("KLT"));
    QApplication::setApplicationName(QStringLiteral("Datanorm"));
    QApplication::setApplicationVersion(QStringLiteral(DN_VERSION));
    return 0;
}
