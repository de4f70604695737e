// Saving a file set: long lines, a fault at every step of the save, the lock
// on the directory, temporary files of runs that are gone or killed.
#include "base/errors.h"
#include "base/temporaryfiles.h"
#include "output/directorylock.h"
#include "output/filewriter.h"
#include "output/tempfile.h"
#include "support/testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dn {
namespace {

using Snapshot = std::map<QString, QByteArray>;

// Every entry of the directory, hidden ones too, with its bytes.
Snapshot snapshot(const QString &dir)
{
    Snapshot files;
    for (const QString &name : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        files[name] = test::readFile(dir + u'/' + name);
    return files;
}

struct Buffers {
    LineBuffer data, waren, rabatte, preise;
    MessageList messages;
    FileSetBuffers view() const { return {data, waren, rabatte, preise, messages}; }
};

// A new set of DATANORM.001, DATANORM.WRG, DATPREIS.001 and the log.
void fillNewSet(Buffers &b)
{
    b.data.append("V new");
    b.data.append("A;N;1;");
    b.waren.append("S;;G;");
    b.rabatte.append("only a header");
    b.preise.append("V preise");
    b.preise.append("P;A;1;");
    b.messages.append(QStringLiteral("Info new"));
}

void writeOldSet(const QString &dir)
{
    for (const char *name : {"DATANORM.001", "DATANORM.WRG", "DATANORM.RAB", "DATPREIS.001", "QuorKonverter.LOG"})
        test::writeFile(dir + u'/' + QString::fromLatin1(name), std::string("old ") + name + "\r\n");
}

class FileSetSave : public ::testing::Test {
protected:
    void TearDown() override { setSaveFaultHook({}); }
    QTemporaryDir tmp;
    QString dir() const { return tmp.path(); }
};

TEST_F(FileSetSave, LinesLongerThanTheWriteChunkAreWrittenWhole)
{
    constexpr std::size_t kChunk = 4 << 20;
    for (std::size_t length : {kChunk - 2, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk + 5}) {
        Buffers b;
        b.data.append("first");
        b.data.append(std::string(length, 'x'));
        b.data.append("last");
        saveDatanormFiles(dir(), b.view());
        const QByteArray written = test::readFile(dir() + QStringLiteral("/DATANORM.001"));
        EXPECT_EQ(written, "first\r\n" + QByteArray(qsizetype(length), 'x') + "\r\nlast\r\n") << length;
    }
}

// A buffer whose older lines wait in a cache file reads back, and saves,
// exactly like one held in memory: any number of times, into any directory,
// in either code page. The cache goes with the buffer.
TEST_F(FileSetSave, ACachedBufferIsSavedAnyNumberOfTimesLikeOneInMemory)
{
    QTemporaryDir cacheDir;
    {
        Buffers cached, memory;
        cached.data.spillTo(std::make_shared<TempFile>(cacheDir.path(), QStringLiteral("DATANORM.001")), 1000,
                            CodePage::Dos, LineBuffer::SpillForm::Cache);
        for (Buffers *b : {&cached, &memory}) {
            fillNewSet(*b);
            for (int i = 0; i < 60000; ++i)
                b->data.append("A;N;" + std::to_string(i) + ";\xC4\x80\xDF;" + std::string(std::size_t(i % 50), 'x'));
            b->data.append(std::string((4 << 20) + 3, 'y')); // longer than a piece read back
            b->data.append("last");
        }
        ASSERT_TRUE(cached.data.spillIsCache());
        ASSERT_GT(cached.data.spilledBytes(), std::uint64_t(4 << 20));
        ASSERT_EQ(snapshot(cacheDir.path()).size(), 1u);
        EXPECT_EQ(cached.data.lineCount(), memory.data.lineCount());
        EXPECT_EQ(cached.data.lines(), memory.data.lines());

        for (const CodePage codePage : {CodePage::Dos, CodePage::Cp850, CodePage::Dos}) {
            QTemporaryDir a, b;
            FileSetBuffers fromCache = cached.view(), fromMemory = memory.view();
            fromCache.codePage = fromMemory.codePage = codePage;
            saveDatanormFiles(a.path(), fromCache);
            saveDatanormFiles(b.path(), fromMemory);
            EXPECT_EQ(snapshot(a.path()), snapshot(b.path()));
        }
    }
    EXPECT_TRUE(snapshot(cacheDir.path()).empty());
}

TEST_F(FileSetSave, AFaultAtAnyStepLeavesTheOldSetAsItWas)
{
    // Once with hard links to keep the old files, once on a file system
    // without them (the old files are renamed aside).
    for (const bool hardLinks : {true, false}) {
        SCOPED_TRACE(hardLinks ? "hard links" : "no hard links");
        QTemporaryDir target;
        const QString dir = target.path();
        writeOldSet(dir);
        const Snapshot old = snapshot(dir);
        Buffers b;
        fillNewSet(b);

        // Fail the k-th step, for every k, until a save runs through.
        for (int k = 0;; ++k) {
            int step = 0;
            QString failedStep;
            setSaveFaultHook([&](const char *name, const QString &) {
                if (!hardLinks && QLatin1String(name) == QLatin1String("keep-old"))
                    return EPERM;
                if (step++ != k)
                    return 0;
                failedStep = QString::fromLatin1(name);
                return EIO;
            });
            bool threw = false;
            try {
                saveDatanormFiles(dir, b.view());
            } catch (const OutputError &e) {
                threw = true;
                EXPECT_TRUE(e.message().contains(QStringLiteral("Input/output error"))) << e.message().toStdString();
            }
            setSaveFaultHook({});
            if (failedStep.isEmpty()) {
                EXPECT_FALSE(threw);
                EXPECT_GT(k, 10);
                break;
            }
            if (failedStep == QLatin1String("keep-old") || failedStep == QLatin1String("remove-old")) {
                // No hard link: the old file is renamed aside instead. An old
                // copy that cannot be removed stays for a later run. Either
                // way the new set is complete.
                EXPECT_FALSE(threw) << failedStep.toStdString();
                EXPECT_EQ(test::readFile(dir + QStringLiteral("/DATANORM.001")), "V new\r\nA;N;1;\r\n");
                EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/DATANORM.RAB")));
                for (const QString &name : QDir(dir).entryList(QDir::Hidden | QDir::Files))
                    if (name.startsWith(u'.'))
                        QFile::remove(dir + u'/' + name);
                writeOldSet(dir);
                continue;
            }
            EXPECT_TRUE(threw) << failedStep.toStdString();
            EXPECT_EQ(snapshot(dir), old) << "fault at step " << k << " (" << failedStep.toStdString() << ")";
        }

        const Snapshot now = snapshot(dir);
        EXPECT_EQ(now.size(), 4u); // DATANORM.RAB has gone, no temporary file is left
        EXPECT_EQ(now.at(QStringLiteral("DATPREIS.001")), "V preise\r\nP;A;1;\r\n");
        EXPECT_EQ(now.at(QStringLiteral("QuorKonverter.LOG")), "Info new\r\n");
    }
}

TEST_F(FileSetSave, ADirectoryInThePlaceOfAFileStopsTheSaveBeforeItBegins)
{
    for (const char *name : {"QuorKonverter.LOG", "DATANORM.WRG", "DATANORM.RAB"}) {
        QTemporaryDir target;
        writeOldSet(target.path());
        QFile::remove(target.filePath(QString::fromLatin1(name)));
        QDir(target.path()).mkdir(QString::fromLatin1(name));
        const Snapshot old = snapshot(target.path());
        Buffers b;
        fillNewSet(b);
        try {
            saveDatanormFiles(target.path(), b.view());
            ADD_FAILURE() << name;
        } catch (const OutputError &e) {
            EXPECT_EQ(e.message(), target.filePath(QString::fromLatin1(name)) +
                                       QStringLiteral(": cannot be replaced: it is a directory"));
        }
        EXPECT_EQ(snapshot(target.path()), old) << name;
    }
}

TEST_F(FileSetSave, ADirectoryLockedByAnotherProcessIsRefused)
{
    // Another process's lock: an open file description of its own.
    const int fd = ::open(QFile::encodeName(dir()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    Buffers b;
    fillNewSet(b);
    try {
        saveDatanormFiles(dir(), b.view());
        ADD_FAILURE() << "saved into a locked directory";
    } catch (const OutputError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("another conversion is writing into this directory")));
    }
    EXPECT_TRUE(snapshot(dir()).empty());
    ::close(fd);
    EXPECT_NO_THROW(saveDatanormFiles(dir(), b.view()));
}

pid_t goneProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(FileSetSave, TemporaryFilesOfRunsThatAreGoneAreTidiedUp)
{
    const QString gone = QString::number(goneProcess());
    const QString alive = QString::number(::getppid()); // not this process, and running
    test::writeFile(dir() + QStringLiteral("/.DATANORM.001.tmp-") + gone + QStringLiteral("-0"), "half");
    test::writeFile(dir() + QStringLiteral("/.DATPREIS.001.tmp-") + alive + QStringLiteral("-0"), "busy");
    // A run that died while replacing: one old file put aside, its place
    // empty (put back), one beside the new file (removed).
    test::writeFile(dir() + QStringLiteral("/.DATANORM.WRG.old-") + gone, "old wrg");
    test::writeFile(dir() + QStringLiteral("/.QuorKonverter.LOG.old-") + gone, "old log");
    test::writeFile(dir() + QStringLiteral("/QuorKonverter.LOG"), "new log");
    test::writeFile(dir() + QStringLiteral("/.unrelated.tmp-") + gone + QStringLiteral("-0"), "not ours");

    { const DirectoryLock lock(dir()); }

    const Snapshot now = snapshot(dir());
    EXPECT_EQ(now, (Snapshot{{QStringLiteral(".DATPREIS.001.tmp-") + alive + QStringLiteral("-0"), "busy"},
                             {QStringLiteral("DATANORM.WRG"), "old wrg"},
                             {QStringLiteral("QuorKonverter.LOG"), "new log"},
                             {QStringLiteral(".unrelated.tmp-") + gone + QStringLiteral("-0"), "not ours"}}));
}

// Runs `body` in a child process and returns its wait status.
template <class Body>
int inChild(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST_F(FileSetSave, TerminatingSignalsRemoveTemporaryFiles)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const int status = inChild([&] {
            temporaryFiles::installSignalCleanup();
            TempFile a(dir(), QStringLiteral("DATANORM.001"));
            TempFile b(dir(), QStringLiteral("DATPREIS.001"));
            a.write("data");
            ::raise(signal);
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        EXPECT_TRUE(snapshot(dir()).empty()) << signal;
    }
}

// Files made on other threads all the while: whenever the signal comes,
// none is left behind (not one made just after the handler looked).
TEST_F(FileSetSave, ASignalWhileOtherThreadsMakeFilesLeavesNone)
{
    for (int round = 0; round < 30; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            temporaryFiles::installSignalCleanup();
            auto churn = [this] {
                for (;;) {
                    TempFile a(dir(), QStringLiteral("DATANORM.001"));
                    TempFile b(dir(), QStringLiteral("DATPREIS.001"));
                }
            };
            std::thread one(churn), two(churn);
            churn();
        }
        ::usleep(useconds_t(2000 + 300 * round));
        ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << round;
        ASSERT_TRUE(snapshot(dir()).empty()) << "round " << round;
    }
}

TEST_F(FileSetSave, ASignalDuringTheReplacementWaitsForItsEnd)
{
    writeOldSet(dir());
    const int status = inChild([&] {
        temporaryFiles::installSignalCleanup();
        Buffers b;
        fillNewSet(b);
        setSaveFaultHook([](const char *step, const QString &) {
            if (QLatin1String(step) == QLatin1String("replace"))
                ::raise(SIGTERM); // arrives between two renames
            return 0;
        });
        saveDatanormFiles(dir(), b.view());
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    const Snapshot now = snapshot(dir());
    EXPECT_EQ(now.size(), 4u);
    EXPECT_EQ(now.at(QStringLiteral("DATANORM.001")), "V new\r\nA;N;1;\r\n");
    EXPECT_EQ(now.at(QStringLiteral("QuorKonverter.LOG")), "Info new\r\n");
}

} // namespace
} // namespace dn
