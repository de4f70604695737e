// A fresh temporary file: the first name not taken, and why none could be made.
#include "base/temporaryfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace dn {
namespace {

// The name function maps an attempt number to "f<attempt>" in the directory; with f0 and f1
// already written, createFresh must pass over both taken names and land on attempt 2, reporting
// that path and a slot.
TEST(TemporaryFiles, AFreshFileTakesTheFirstNameNotTaken)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto name = [&](int attempt) { return dir.filePath(QStringLiteral("f%1").arg(attempt)); };
    for (int taken : {0, 1}) {
        QFile file(name(taken));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    int slot = -1;
    QString path;
    // O_WRONLY with mode 0600 is the same flag pair the second test uses, so the two tests differ
    // only in which names are free.
    const int fd = temporaryFiles::createFresh(name, O_WRONLY, 0600, slot, path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The descriptor is closed first and the slot released after; the checks below still expect f2
    // on disk, so releasing the slot is not treated as deleting the file.
    temporaryFiles::remove(slot);
    EXPECT_EQ(path, name(2));
    EXPECT_TRUE(QFile::exists(name(2)));
}

// The name function ignores its attempt number, so every attempt hits the same name: an existing
// file gives EEXIST, a missing parent directory gives ENOENT.
TEST(TemporaryFiles, NoFreshFileWhenEveryNameIsTakenOrTheDirectoryIsMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString taken = dir.filePath(QStringLiteral("taken"));
    {
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct {
        QString name;
        int err;
    } cases[] = {
        {taken, EEXIST},
        {dir.filePath(QStringLiteral("missing/f")), ENOENT},
    };
    for (const auto &c : cases) {
        // The slot and path start with values that are not -1 and not empty, so the checks can
        // show that a failed call resets both rather than leaving them as they were.
        int slot = 7;
        QString path = QStringLiteral("before");
        EXPECT_EQ(temporaryFiles::createFresh([&](int) { return c.name; }, O_WRONLY, 0600, slot, path), -1);
        EXPECT_EQ(errno, c.err) << c.name.toStdString();
        EXPECT_EQ(slot, -1);
        EXPECT_TRUE(path.isEmpty());
    }
}

} // namespace
} // namespace dn
