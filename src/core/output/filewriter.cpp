#include "output/filewriter.h"

#include "text/codepage.h"
#include "base/errors.h"
#include "base/temporaryfiles.h"
#include "output/directorylock.h"
#include "output/tempfile.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <vector>

namespace dn {
namespace {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

constexpr std::size_t kChunk = 4 << 20;

void writeLines(TempFile &file, const LineBuffer &buffer, CodePage codePage, qint64 &written,
                const WriteProgress &progress)
{
    std::string out;
    out.reserve(kChunk + (kChunk >> 2));
    // Pieces of whole lines, each ended by '\n': from a cache, then from memory.
    buffer.readLines([&](std::string_view piece, std::int64_t) {
        std::size_t start = 0;
        while (start < piece.size()) {
            // Whole lines only, about kChunk bytes at a time; a line longer
            // than that goes whole.
            const std::size_t end = std::min(piece.size(), start + kChunk);
            std::size_t stop = piece.rfind('\n', end - 1) + 1;
            if (stop <= start)
                stop = piece.find('\n', end - 1) + 1;
            const qint64 before = written;
            written += qint64(appendDosLines(out, piece.substr(start, stop - start), codePage));
            if (progress && written / 500 != before / 500)
                progress(written - written % 500);
            file.write(out);
            out.clear();
            start = stop;
        }
    });
}

void writeMessages(TempFile &file, const MessageList &messages, CodePage codePage, qint64 &written,
                   const WriteProgress &progress)
{
    // Gathered as the buffers hold their lines, then converted like them.
    std::string lines, out;
    auto put = [&] {
        appendDosLines(out, lines, codePage);
        file.write(out);
        lines.clear();
        out.clear();
    };
    messages.forEachLine([&](const QString &line) {
        appendWindows1252(lines, line);
        lines += '\n';
        if (progress && written % 500 == 0)
            progress(written);
        ++written;
        if (lines.size() >= kChunk)
            put();
    });
    put();
}

} // namespace

void makeOutputDirectory(const QString &dir)
{
    if (const int err = injectedSaveFault("mkdir", dir))
        throw OutputError(dir, QStringLiteral("the output directory cannot be created: ") + errnoText(err));
    if (QDir().mkpath(dir) && QFileInfo(dir).isDir())
        return;
    // Name the cause: the first part of the path that is missing or in the way.
    QString cause = QStringLiteral("the output directory cannot be created");
    QString part = QFileInfo(dir).absoluteFilePath();
    QStringList missing;
    while (!part.isEmpty() && !QFileInfo(part).exists() && !QFileInfo(part).isSymLink()) {
        missing.prepend(part);
        const QString up = QFileInfo(part).path();
        if (up == part)
            break;
        part = up;
    }
    const QFileInfo blocker(part);
    struct stat info;
    if (blocker.isSymLink() && ::stat(QFile::encodeName(part).constData(), &info) != 0 && errno == ELOOP)
        cause += QStringLiteral(": the symbolic links at ") + part + QStringLiteral(" form a loop");
    else if (blocker.isSymLink() && !blocker.exists())
        cause += QStringLiteral(": ") + part + QStringLiteral(" is a broken symbolic link");
    else if (blocker.exists() && !blocker.isDir())
        cause += QStringLiteral(": ") + part + QStringLiteral(" is a file, not a directory");
    else if (blocker.exists() && !blocker.isWritable() && !missing.isEmpty())
        cause += QStringLiteral(": no permission to create it in ") + part;
    else if (!missing.isEmpty()) {
        // Try the first missing level once more for the system's word.
        if (::mkdir(QFile::encodeName(missing.first()).constData(), 0777) != 0)
            cause += QStringLiteral(": ") + errnoText(errno);
    }
    throw OutputError(dir, cause);
}

QString outputDirectoryPath(const QString &directory)
{
    QString dir = directory;
    while (dir.size() > 1 && dir.endsWith(u'/'))
        dir.chop(1);
    return dir;
}

namespace {

// Replaces the files of a set all at once, as far as a file system allows:
// each old file is kept under a name of its own (a hard link, so that its
// place is never empty, or else renamed) until every new file is in place;
// a failure at any step puts every old file back and takes every new one
// out. INT, TERM and HUP wait until it is done or undone.
class SetReplacement {
public:
    SetReplacement(const QString &dir) : m_dir(dir) {}

    ~SetReplacement()
    {
        if (!m_done)
            rollBack();
    }

    // Keeps the old file `name`, which the new file `temp` replaces.
    void keepOld(const QString &name, TempFile *temp)
    {
        Entry entry{name, path(name), aside(name), temp};
        struct stat info;
        if (::lstat(entry.final.constData(), &info) == 0) {
            entry.hadOld = true;
            ::unlink(entry.aside.constData()); // left by an earlier save of this process
            if (injectedSaveFault("keep-old", QString::fromLocal8Bit(entry.final)) == 0 &&
                ::link(entry.final.constData(), entry.aside.constData()) == 0) {
                entry.linked = true;
            } else {
                // No hard links here: the old file moves aside.
                int err = injectedSaveFault("put-aside", QString::fromLocal8Bit(entry.final));
                if (err == 0 && ::rename(entry.final.constData(), entry.aside.constData()) != 0)
                    err = errno;
                if (err != 0)
                    fail(name, QStringLiteral("the old file cannot be kept for the case of failure: "), err);
            }
            entry.asideMade = true;
        } else if (errno != ENOENT) {
            fail(name, QStringLiteral("the old file cannot be examined: "), errno);
        }
        m_entries.push_back(std::move(entry));
    }

    // Moves the old file `name`, which the new set does not have, aside.
    void removeStale(const QString &name)
    {
        Entry entry{name, path(name), aside(name), nullptr};
        int err = injectedSaveFault("put-aside", QString::fromLocal8Bit(entry.final));
        if (err == 0 && ::rename(entry.final.constData(), entry.aside.constData()) != 0)
            err = errno;
        if (err == ENOENT)
            return;
        if (err != 0)
            fail(name, QStringLiteral("the old file cannot be removed: "), err);
        entry.hadOld = entry.asideMade = true;
        m_entries.push_back(std::move(entry));
    }

    void putNewInPlace()
    {
        for (Entry &entry : m_entries) {
            if (!entry.temp)
                continue;
            entry.temp->commit();
            entry.replaced = true;
        }
    }

    // Every new file is in place: the old ones go.
    void finish()
    {
        m_done = true;
        for (const Entry &entry : m_entries) {
            if (entry.asideMade && injectedSaveFault("remove-old", QString::fromLocal8Bit(entry.aside)) == 0)
                ::unlink(entry.aside.constData());
        }
        // The renames themselves reach the disk.
        const int fd = ::open(QFile::encodeName(m_dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }

private:
    struct Entry {
        QString name;
        QByteArray final;
        QByteArray aside;
        TempFile *temp; // nullptr: a stale file that goes
        bool hadOld = false;
        bool linked = false; // the old file is still in place as well
        bool asideMade = false;
        bool replaced = false;
    };

    QByteArray path(const QString &name) const { return QFile::encodeName(m_dir + u'/' + name); }
    QByteArray aside(const QString &name) const
    {
        return QFile::encodeName(m_dir + QStringLiteral("/.") + name + QStringLiteral(".old-%1").arg(::getpid()));
    }

    [[noreturn]] void fail(const QString &name, const QString &what, int err)
    {
        throw OutputError(m_dir + u'/' + name, what + errnoText(err));
    }

    void rollBack()
    {
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
            Entry &entry = *it;
            if (entry.replaced && !entry.hadOld)
                ::unlink(entry.final.constData());
            else if (entry.asideMade && (entry.replaced || !entry.linked))
                ::rename(entry.aside.constData(), entry.final.constData()); // over the new file, if any
            else if (entry.asideMade)
                ::unlink(entry.aside.constData());
        }
    }

    temporaryFiles::SignalDeferral m_deferral;
    QString m_dir;
    std::vector<Entry> m_entries;
    bool m_done = false;
};

} // namespace

void saveDatanormFiles(const QString &directory, const FileSetBuffers &buffers, const WriteProgress &progress)
{
    const QString dir = outputDirectoryPath(directory);
    makeOutputDirectory(dir);
    const DirectoryLock lock(dir);

    // A directory in the place of a file would stop the set half way.
    for (const QString &name : fileSetNames()) {
        struct stat info;
        if (::lstat(QFile::encodeName(dir + u'/' + name).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            throw OutputError(dir + u'/' + name, QStringLiteral("cannot be replaced: it is a directory"));
    }

    struct Planned {
        QString name;
        const LineBuffer *buffer;
    };
    std::vector<Planned> planned = {{QStringLiteral("DATANORM.001"), &buffers.data},
                                    {QStringLiteral("DATANORM.WRG"), &buffers.waren}};
    std::vector<QString> stale;
    auto planOrRemove = [&](const char *name, const LineBuffer &buffer) {
        if (buffer.lineCount() > 1)
            planned.push_back({QString::fromLatin1(name), &buffer});
        else
            stale.push_back(QString::fromLatin1(name));
    };
    planOrRemove("DATANORM.RAB", buffers.rabatte);
    planOrRemove("DATPREIS.001", buffers.preise);

    std::vector<std::shared_ptr<TempFile>> temps;
    qint64 written = 0;
    for (const Planned &p : planned) {
        // A cache is converted like the lines in memory; a spill in the
        // file's form is completed.
        std::shared_ptr<TempFile> file = p.buffer->spillIsCache() ? nullptr : p.buffer->spill();
        if (file) {
            // The older part of this buffer is in that file already.
            if (file->finalPath() != dir + u'/' + p.name || file->isFinished())
                throw OutputError(dir + u'/' + p.name,
                                  QStringLiteral("this conversion's file set was already written to ") +
                                      QFileInfo(file->finalPath()).path());
        } else {
            file = std::make_shared<TempFile>(dir, p.name);
        }
        temps.push_back(file);
        writeLines(*file, *p.buffer, buffers.codePage, written, progress);
        // Each file reaches the disk while the next one is written.
        file->startFinish();
    }
    temps.push_back(std::make_shared<TempFile>(dir, QStringLiteral("QuorKonverter.LOG")));
    writeMessages(*temps.back(), buffers.messages, buffers.codePage, written, progress);
    for (const auto &temp : temps)
        temp->finish();

    SetReplacement replacement(dir);
    for (const auto &temp : temps)
        replacement.keepOld(QFileInfo(temp->finalPath()).fileName(), temp.get());
    for (const QString &name : stale)
        replacement.removeStale(name);
    replacement.putNewInPlace();
    replacement.finish();
}

} // namespace dn
