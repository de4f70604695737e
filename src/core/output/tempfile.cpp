/*
 * Writes a file under a hidden temporary name next to its target, syncs it to disk (optionally on
 * a thread of its own) and renames it over the target on commit; otherwise the destructor removes
 * it. A process-wide hook lets tests fail any of these steps with a chosen errno value before the
 * real call is made.
 */
#include "output/tempfile.h"

#include "base/errors.h"
#include "base/temporaryfiles.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dn {
namespace {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

SaveFaultHook &faultHook()
{
    // One hook per process, shared by every TempFile.
    static SaveFaultHook hook;
    return hook;
}

} // namespace

void setSaveFaultHook(SaveFaultHook hook)
{
    faultHook() = std::move(hook);
}

int injectedSaveFault(const char *step, const QString &path)
{
    const SaveFaultHook &hook = faultHook();
    return hook ? hook(step, path) : 0;
}

TempFile::TempFile(const QString &directory, const QString &finalName) : m_final(directory + u'/' + finalName)
{
    // An injected fault skips the creation, so m_fd stays -1 and the constructor throws with that
    // errno value.
    int err = injectedSaveFault("create", m_final);
    if (err == 0) {
        // Made and entered in the signal handler's table as one step: a
        // signal at any moment leaves no file behind.
        m_fd = temporaryFiles::createFresh(
            [&](int attempt) {
                return directory + QStringLiteral("/.") + finalName + QStringLiteral(".tmp-%1-%2").arg(::getpid()).arg(attempt);
            },
            O_WRONLY, 0644, m_slot, m_path);
        err = m_fd < 0 ? errno : 0;
    }
    if (m_fd < 0)
        throw OutputError(m_final, QStringLiteral("cannot create a file in the directory: ") + errnoText(err));
}

TempFile::~TempFile()
{
    // The sync thread uses m_fd, so it is joined before the descriptor is closed.
    if (m_sync.joinable())
        m_sync.join();
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed)
        ::unlink(QFile::encodeName(m_path).constData());
    temporaryFiles::remove(m_slot);
}

void TempFile::write(std::string_view bytes)
{
    if (const int err = injectedSaveFault("write", m_final))
        throw OutputError(m_final, QStringLiteral("cannot be written: ") + errnoText(err));
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        // An interrupted write is retried and a partial one goes on with the rest; a write that
        // returns 0 is reported as a full disk.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw OutputError(m_final, QStringLiteral("cannot be written: ") + errnoText(n < 0 ? errno : ENOSPC));
        p += n;
        left -= std::size_t(n);
    }
}

void TempFile::startFinish()
{
    if (m_fd < 0 || m_sync.joinable())
        return;
    if (const int err = injectedSaveFault("sync", m_final))
        throw OutputError(m_final, QStringLiteral("cannot be written: ") + errnoText(err));
    m_sync = std::thread([this] {
        // EINVAL, a file that cannot be synced, is not counted as a failure; finish() reads
        // m_syncError only after the join.
        if (::fdatasync(m_fd) != 0 && errno != EINVAL)
            m_syncError = errno;
    });
}

void TempFile::finish()
{
    if (m_fd < 0)
        return;
    // Does nothing when the sync already started, so finish() after startFinish() only waits.
    startFinish();
    if (m_sync.joinable())
        m_sync.join();
    if (m_syncError != 0)
        throw OutputError(m_final, QStringLiteral("cannot be written: ") + errnoText(m_syncError));
    const int rc = ::close(m_fd);
    // The descriptor is marked closed before rc is checked, so a failed close is never repeated by
    // the destructor.
    m_fd = -1;
    if (rc != 0)
        throw OutputError(m_final, QStringLiteral("cannot be written: ") + errnoText(errno));
}

void TempFile::commit()
{
    int err = injectedSaveFault("replace", m_final);
    if (err == 0 && ::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_final).constData()) != 0)
        err = errno;
    if (err != 0)
        throw OutputError(m_final, QStringLiteral("cannot be replaced: ") + errnoText(err));
    m_committed = true;
    // The file now lives under its final name: it leaves the signal handler's table and the
    // destructor keeps it.
    temporaryFiles::remove(m_slot);
    m_slot = -1;
}

} // namespace dn
