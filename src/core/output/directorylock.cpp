/*
 * Implements the directory lock with a process-wide table, guarded by one mutex, that maps a
 * directory's device and inode to one open descriptor carrying the flock and a count of holders.
 * The first holder in this process opens and locks the directory and then tidies files of vanished
 * runs; later holders only raise the count, and the last destructor closes the descriptor, which
 * drops the lock. Keying by device and inode lets two spellings of one directory share an entry.
 */
#include "output/directorylock.h"

#include "base/errors.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace dn {
namespace {

struct Held {
    int fd;
    int count;
};

std::mutex g_mutex;
std::map<std::pair<unsigned long long, unsigned long long>, Held> g_held;

bool processIsGone(const QString &pid)
{
    bool ok = false;
    const long long id = pid.toLongLong(&ok);
    // Only the PID of another process can be gone: text that is no number, zero, negative, this
    // process's own id or one beyond 32 bits gives false, so those files stay.
    if (!ok || id <= 0 || id == ::getpid() || id > 0x7FFFFFFF)
        return false;
    // Signal 0 only tests for the process; EPERM means it exists under another user, so only ESRCH
    // counts as gone.
    return ::kill(pid_t(id), 0) != 0 && errno == ESRCH;
}

// Temporary files of runs that are gone: ".NAME.tmp-PID-N" and ".NAME.old-PID".
void removeStaleFiles(const QString &directory)
{
    const QDir dir(directory);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : fileSetNames()) {
        const QString tmp = u'.' + name + QStringLiteral(".tmp-");
        const QString old = u'.' + name + QStringLiteral(".old-");
        for (const QString &entry : entries) {
            if (entry.startsWith(tmp)) {
                // For ".DATANORM.001.tmp-123-4" this takes "123", the text before the next '-'.
                if (processIsGone(entry.mid(tmp.size()).section(u'-', 0, 0)))
                    QFile::remove(dir.filePath(entry));
            } else if (entry.startsWith(old) && processIsGone(entry.mid(old.size()))) {
                const QByteArray from = QFile::encodeName(dir.filePath(entry));
                const QByteArray to = QFile::encodeName(dir.filePath(name));
                struct stat info;
                // The put-aside file goes back only when nothing, not even a dangling link, holds
                // its name; otherwise the file in place wins and the put-aside one is deleted.
                if (::lstat(to.constData(), &info) != 0 && errno == ENOENT)
                    ::rename(from.constData(), to.constData());
                else
                    ::unlink(from.constData());
            }
        }
    }
}

} // namespace

const QStringList &fileSetNames()
{
    static const QStringList names = {QStringLiteral("DATANORM.001"), QStringLiteral("DATANORM.WRG"),
                                      QStringLiteral("DATANORM.RAB"), QStringLiteral("DATPREIS.001"),
                                      QStringLiteral("QuorKonverter.LOG")};
    return names;
}

DirectoryLock::DirectoryLock(const QString &directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw OutputError(directory, QStringLiteral("the output directory cannot be opened: ") +
                                         QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        throw OutputError(directory, QStringLiteral("the output directory cannot be opened: ") +
                                         QString::fromLocal8Bit(std::strerror(err)));
    }
    m_key[0] = info.st_dev;
    m_key[1] = info.st_ino;

    std::lock_guard guard(g_mutex);
    const auto key = std::make_pair(m_key[0], m_key[1]);
    // A second flock on a new descriptor would conflict with this process's own lock, so a holder
    // already in the table only raises the count.
    if (auto it = g_held.find(key); it != g_held.end()) {
        ++it->second.count;
        ::close(fd);
        return;
    }
    // A file system without locks (some network shares) is used unlocked.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        throw OutputError(directory, QStringLiteral("another conversion is writing into this directory; "
                                                    "nothing was written, try again when it has finished"));
    }
    g_held.emplace(key, Held{fd, 1});
    // Tidying happens only for the first holder in this process, after the lock is taken or found
    // unsupported.
    removeStaleFiles(directory);
}

DirectoryLock::~DirectoryLock()
{
    std::lock_guard guard(g_mutex);
    const auto it = g_held.find(std::make_pair(m_key[0], m_key[1]));
    // No entry, or holders still left, keeps the descriptor and so the lock.
    if (it == g_held.end() || --it->second.count > 0)
        return;
    ::close(it->second.fd);
    g_held.erase(it);
}

} // namespace dn
