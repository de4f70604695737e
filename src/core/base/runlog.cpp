/*
 * Formats and appends run-log lines, either at once or, for a held copy, after they wait in a
 * shared vector until release(). Every line reaches disk through writeLines(). It stamps each line
 * with the regional short date and the time to milliseconds, then adds the program-and-computer
 * prefix and the bounded text. Runs of lines for the same month file are appended with one open.
 * An empty directory disables the log, and open and write failures are ignored.
 */
#include "base/runlog.h"

#include "text/texthelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <unistd.h>

namespace dn {

RunLog::RunLog(const QString &directory, const QString &programName, const QString &computerName,
               const RegionalSettings &regional)
    : m_directory(directory.isEmpty() || directory.endsWith(u'/') ? directory : directory + u'/'),
      m_linePrefix(QStringLiteral(" ") + programName + QStringLiteral(" #") + computerName + QStringLiteral(": ")),
      m_regional(regional)
{
}

RunLog RunLog::besideExecutable(const RegionalSettings &regional)
{
    const QString exe = QCoreApplication::applicationFilePath();
    return RunLog(logDirectory(QCoreApplication::applicationDirPath() + QStringLiteral("/log/")),
                  QFileInfo(exe).fileName(), localComputerName(), regional);
}

QString RunLog::logDirectory(const QString &besideExecutable)
{
    QString dir = besideExecutable.endsWith(u'/') ? besideExecutable : besideExecutable + u'/';
    // The directory beside the executable is used only if it exists or can be made, and the
    // process may write into it and enter it.
    if (QDir().mkpath(dir) && QFileInfo(dir).isDir() && ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0)
        return dir;
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative or unset XDG_STATE_HOME is ignored.
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/DataNorm/log/");
}

QString RunLog::localComputerName()
{
    const QString name = QSysInfo::machineHostName();
    return name.size() > 15 ? QString() : name;
}

QString RunLog::fileName() const
{
    if (m_directory.isEmpty())
        return QString();
    return monthFile(now().date());
}

QString RunLog::monthFile(const QDate &date) const
{
    return m_directory + date.toString(QStringLiteral("yyyyMM")) + QStringLiteral(".log");
}

void RunLog::write(const QString &text, int level) const
{
    // Lines with a level above kLogLevel are dropped; the default level 1 passes.
    if (m_directory.isEmpty() || level > kLogLevel)
        return;
    if (m_held) {
        m_held->push_back({now(), text});
        return;
    }
    writeLines({{now(), text}});
}

RunLog RunLog::held() const
{
    RunLog log = *this;
    log.m_held = std::make_shared<std::vector<HeldLine>>();
    return log;
}

void RunLog::release() const
{
    if (!m_held)
        return;
    // Moving the lines out and then clearing leaves the shared vector empty for every copy, so a
    // second release() writes nothing twice.
    const std::vector<HeldLine> lines = std::move(*m_held);
    m_held->clear();
    writeLines(lines);
}

void RunLog::writeLines(const std::vector<HeldLine> &lines) const
{
    // Lines bound for the same file go in one write; the file is checked
    // for its size before each line, as if it were written on its own.
    QString path;
    QByteArray pending;
    qint64 size = 0;
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(pending);
        pending.clear();
    };
    for (const HeldLine &held : lines) {
        const QString line = held.stamp.date().toString(m_regional.shortDateFormat) + u' ' +
                             held.stamp.time().toString(QStringLiteral("HH:mm:ss.zzz")) + u' ' + m_linePrefix +
                             quotedText(held.text, kMaxLineChars) + u'\n';
        const QString linePath = monthFile(held.stamp.date());
        if (linePath != path) {
            flush();
            path = linePath;
            const QFileInfo info(path);
            // -1 marks a file that does not exist yet, so the directory is made once, before its
            // first line.
            size = info.exists() ? info.size() : -1;
        }
        if (size < 0) {
            QDir().mkpath(m_directory);
            size = 0;
        } else if (size >= kMaxFileBytes) {
            // The month's file goes on in a fresh one; the full one is kept as
            // the one before, replacing an older one.
            flush();
            QFile::remove(path + QStringLiteral(".1"));
            QFile::rename(path, path + QStringLiteral(".1"));
            size = 0;
        }
        const QByteArray bytes = line.toUtf8();
        pending += bytes;
        // The size counts bytes still pending, so a batch rotates at the same line as single
        // writes would: a file 10 bytes short of kMaxFileBytes takes one more line, and the next
        // goes to a fresh file.
        size += bytes.size();
    }
    flush();
}

void RunLog::writeStartup(const QString &executablePath, const QString &version) const
{
    write(QStringLiteral("Startup:") + executablePath + QStringLiteral("  Version:") + version);
}

void RunLog::writeStop() const
{
    write(QStringLiteral("Stop"));
}

} // namespace dn
