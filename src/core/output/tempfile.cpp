#include "output/tempfile.h"

#include "base/errors.h"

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

} // namespace

TempFile::TempFile(const QString &directory, const QString &finalName) : m_final(directory + u'/' + finalName)
{
    int err = 0;
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_path = directory + QStringLiteral("/.") + finalName +
                 QStringLiteral(".tmp-%1-%2").arg(::getpid()).arg(attempt);
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        err = errno;
        if (m_fd < 0 && err != EEXIST)
            break;
    }
    if (m_fd < 0)
        throw OutputError(m_final, QStringLiteral("cannot create a file in the directory: ") + errnoText(err));
}

TempFile::~TempFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed)
        ::unlink(QFile::encodeName(m_path).constData());
}

void TempFile::write(std::string_view bytes)
{
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw OutputError(m_final, QStringLiteral("cannot be written: ") + errnoText(n < 0 ? errno : ENOSPC));
        p += n;
        left -= std::size_t(n);
    }
}

void TempFile::finish()
{
    if (m_fd < 0)
        return;
    if (::fdatasync(m_fd) != 0 && errno != EINVAL) {
        const int err = errno;
        throw OutputError(m_final, QStringLiteral("cannot be written: ") + errnoText(err));
    }
    const int rc = ::close(m_fd);
    m_fd = -1;
    if (rc != 0)
        throw OutputError(m_final, QStringLiteral("cannot be written: ") + errnoText(errno));
}

void TempFile::commit()
{
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_final).constData()) != 0)
        throw OutputError(m_final, QStringLiteral("cannot be replaced: ") + errnoText(errno));
    m_committed = true;
}

} // namespace dn
