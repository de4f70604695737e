// The run log: a plain trail for maintainers, one file per month
// ("yyyymm.log") in a directory "log" beside the executable, or, where that
// cannot be written (an installed program), in the user's state directory. Every line is
// stamped and prefixed with the program and computer name, and bounded in
// length, as is the file (see kMaxFileBytes). Writing never
// fails towards the caller: a line that cannot be written is lost.
#pragma once

#include "text/regionalsettings.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace dn {

class RunLog {
public:
    static constexpr int kLogLevel = 10;
    // A line is cut after this many characters (control characters escaped).
    static constexpr qsizetype kMaxLineChars = 1000;
    // A month's file that reaches this size is renamed to "yyyymm.log.1"
    // (replacing the one there) and a new one begun: the log of a month
    // never takes more than twice this.
    static constexpr qint64 kMaxFileBytes = qint64(8) << 20;

    // A log that writes nothing.
    RunLog() = default;
    RunLog(const QString &directory, const QString &programName, const QString &computerName,
           const RegionalSettings &regional);

    // The log of this process: in logDirectory() for the running executable.
    static RunLog besideExecutable(const RegionalSettings &regional);

    // `besideExecutable` when it is (or can be made) a directory this
    // process can write into; else "DataNorm/log" in $XDG_STATE_HOME (an
    // absolute path), by default ~/.local/state. Ends with '/'.
    static QString logDirectory(const QString &besideExecutable);

    // The host name, or empty when it is longer than 15 characters (the
    // platform's limit for computer names).
    static QString localComputerName();

    void write(const QString &text, int level = 1) const;

    // A log whose lines wait, stamped with the time they were written, until
    // release() writes them into this log; dropped if that never happens
    // (what a conversion logs before it knows whether it goes on or starts
    // over). Copies share the waiting lines.
    RunLog held() const;
    void release() const;
    QString fileName() const;
    QString directory() const { return m_directory; }

    void writeStartup(const QString &executablePath, const QString &version) const;
    void writeStop() const;

    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    struct HeldLine {
        QDateTime stamp;
        QString text;
    };

    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    // The file of the month of `date`.
    QString monthFile(const QDate &date) const;
    void writeLines(const std::vector<HeldLine> &lines) const;

    QString m_directory; // with trailing '/', empty: disabled
    QString m_linePrefix;
    RegionalSettings m_regional;
    std::function<QDateTime()> m_clock;
    std::shared_ptr<std::vector<HeldLine>> m_held;
};

} // namespace dn
