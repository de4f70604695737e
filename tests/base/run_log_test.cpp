// The run log stays bounded: long lines are cut and escaped, a full month's
// file makes room for a fresh one. It goes beside the executable, else into
// the user's state directory, and never stops a run.
#include "base/runlog.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace dn {
namespace {

TEST(RunLog, LinesAreCutAndEscapedAndAFullFileIsRotated)
{
    QTemporaryDir dir;
    RunLog log(dir.filePath("log"), QStringLiteral("prog"), QStringLiteral("host"), RegionalSettings{});
    log.setClock([] { return QDateTime(QDate(2026, 12, 13), QTime(1, 2, 3)); });
    const QString path = dir.filePath("log/202612.log");

    log.write(QStringLiteral("Excel Spalte: 1: ") + QString(100000, u'x') + QStringLiteral("\x1A\n"));
    log.write(QStringLiteral("a\tb\nc"));
    const QList<QByteArray> lines = test::readFile(path).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(": Excel Spalte: 1: " + QByteArray(RunLog::kMaxLineChars - 17, 'x') + "..."));
    EXPECT_TRUE(lines[1].endsWith(": a\\tb\\nc")) << lines[1].toStdString();

    // A file at the limit is kept as the one before, replacing an older one.
    test::writeFile(path + ".1", "older");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_TRUE(file.resize(RunLog::kMaxFileBytes));
    file.close();
    log.write(QStringLiteral("fresh"));
    EXPECT_EQ(QFileInfo(path + ".1").size(), RunLog::kMaxFileBytes);
    const QByteArray fresh = test::readFile(path);
    EXPECT_TRUE(fresh.endsWith(": fresh\n"));
    EXPECT_EQ(fresh.count('\n'), 1);

    // Held lines, written at once on release, meet the same checks line by
    // line: the first one still goes into a file just below the limit, the
    // next one starts a fresh file, and a line of the next month goes into
    // that month's file.
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_TRUE(file.resize(RunLog::kMaxFileBytes - 10));
    file.close();
    QDateTime clock(QDate(2026, 12, 31), QTime(23, 59, 59));
    log.setClock([&clock] { return clock; });
    const RunLog held = log.held();
    held.write(QStringLiteral("one"));
    held.write(QStringLiteral("two"));
    held.write(QStringLiteral("three"));
    clock = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 1));
    held.write(QStringLiteral("four"));
    EXPECT_EQ(QFileInfo(path).size(), RunLog::kMaxFileBytes - 10); // nothing written yet
    held.release();
    EXPECT_TRUE(test::readFile(path + ".1").endsWith(": one\n"));
    EXPECT_EQ(test::readFile(path + ".1").size(), RunLog::kMaxFileBytes - 10 + fresh.size() - 2); // "one" for "fresh"
    const QList<QByteArray> rest = test::readFile(path).split('\n');
    ASSERT_EQ(rest.size(), 3);
    EXPECT_TRUE(rest[0].startsWith("31.12.2026 23:59:59.000 ") && rest[0].endsWith(": two")) << rest[0].toStdString();
    EXPECT_TRUE(rest[1].endsWith(": three"));
    const QByteArray january = test::readFile(dir.filePath("log/202701.log"));
    EXPECT_TRUE(january.startsWith("01.01.2027 00:00:01.000 ") && january.endsWith(": four\n")) << january.toStdString();
}

// Sets an environment variable for the scope; a null value unsets it.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(RunLog, GoesToTheStateDirectoryWhenTheProgramsDirectoryCannotBeWritten)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    test::writeFile(root + "/file", "not a directory");
    const QString blocked = root + "/file/log"; // cannot be made: a file is in the way
    struct Case {
        const char *what;
        QString beside;
        QByteArray stateHome; // null: unset
        QString expected;
    };
    const std::vector<Case> cases = {
        {"beside the executable, made when missing", root + "/bin/log", (root + "/state").toUtf8(), root + "/bin/log/"},
        {"state directory", blocked, (root + "/state").toUtf8(), root + "/state/DataNorm/log/"},
        {"its default", blocked, QByteArray(), root + "/home/.local/state/DataNorm/log/"},
        {"a relative XDG_STATE_HOME is ignored", blocked, "state", root + "/home/.local/state/DataNorm/log/"},
        {"nowhere writable", blocked, (root + "/file/state").toUtf8(), root + "/file/state/DataNorm/log/"},
    };
    const ScopedEnv home("HOME", (root + "/home").toUtf8());
    for (const Case &c : cases) {
        const ScopedEnv state("XDG_STATE_HOME", c.stateHome);
        const QString chosen = RunLog::logDirectory(c.beside);
        EXPECT_EQ(chosen, c.expected) << c.what;

        // Lines land there; where nothing can be written they are dropped
        // and the caller goes on.
        RunLog log(chosen, QStringLiteral("DataNorm"), QStringLiteral("host"), RegionalSettings{});
        log.setClock([] { return QDateTime(QDate(2026, 12, 13), QTime(1, 2, 3)); });
        log.writeStartup(QStringLiteral("/usr/bin/DataNorm"), QStringLiteral("1.0"));
        const bool writable = !chosen.startsWith(root + "/file/");
        EXPECT_EQ(test::readFile(chosen + "202612.log").contains(": Startup:/usr/bin/DataNorm  Version:1.0\n"), writable)
            << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(blocked));
}

} // namespace
} // namespace dn
