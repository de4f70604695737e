// The run log stays bounded: long lines are cut and escaped, a full month's
// file makes room for a fresh one.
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
}

} // namespace
} // namespace dn
