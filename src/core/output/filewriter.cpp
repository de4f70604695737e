#include "filewriter.h"

#include "codepage.h"
#include "errors.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace dn {
namespace {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// A file under a temporary name in the target directory; removed unless it
// was renamed into place.
class TempFile {
public:
    TempFile(const QString &directory, const QString &finalName)
        : m_final(directory + u'/' + finalName)
    {
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_path = directory + QStringLiteral("/.") + finalName + QStringLiteral(".tmp-%1-%2")
                                                                       .arg(::getpid())
                                                                       .arg(attempt);
            m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            throw OutputError(m_final, QStringLiteral("cannot create a file in the directory: ") + errnoText(errno));
    }
    ~TempFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_committed)
            ::unlink(QFile::encodeName(m_path).constData());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    void write(const std::string &bytes)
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
    void finish()
    {
        if (::fsync(m_fd) != 0 && errno != EINVAL)
            throw OutputError(m_final, QStringLiteral("cannot be written: ") + errnoText(errno));
        const int rc = ::close(m_fd);
        m_fd = -1;
        if (rc != 0)
            throw OutputError(m_final, QStringLiteral("cannot be written: ") + errnoText(errno));
    }
    void commit()
    {
        if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_final).constData()) != 0)
            throw OutputError(m_final, QStringLiteral("cannot be replaced: ") + errnoText(errno));
        m_committed = true;
    }

private:
    QString m_final;
    QString m_path;
    int m_fd = -1;
    bool m_committed = false;
};

constexpr std::size_t kChunk = 4 << 20;

void writeLines(TempFile &file, const LineBuffer &buffer, qint64 &written, const WriteProgress &progress)
{
    std::string out;
    out.reserve(kChunk + (kChunk >> 2));
    for (const std::string &block : buffer.blocks()) {
        // A block holds whole lines, each ended by '\n'.
        std::size_t start = 0;
        while (start < block.size()) {
            const std::size_t end = std::min(block.size(), start + kChunk);
            const std::size_t stop = block.rfind('\n', end - 1) + 1; // whole lines only
            const std::string_view part = std::string_view(block).substr(start, stop - start);
            std::size_t from = 0;
            for (std::size_t nl; (nl = part.find('\n', from)) != std::string_view::npos; from = nl + 1) {
                appendDosCodePage(out, part.substr(from, nl - from));
                out.append("\r\n", 2);
                if (progress && written % 500 == 0)
                    progress(written);
                ++written;
            }
            file.write(out);
            out.clear();
            start = stop;
        }
    }
}

void writeMessages(TempFile &file, const MessageList &messages, qint64 &written, const WriteProgress &progress)
{
    std::string out;
    for (const QString &line : messages.lines()) {
        appendDosCodePage(out, toWindows1252(line));
        out += "\r\n";
        if (progress && written % 500 == 0)
            progress(written);
        ++written;
        if (out.size() >= kChunk) {
            file.write(out);
            out.clear();
        }
    }
    file.write(out);
}

} // namespace

void saveDatanormFiles(const QString &directory, const FileSetBuffers &buffers, const WriteProgress &progress)
{
    QString dir = directory;
    while (dir.size() > 1 && dir.endsWith(u'/'))
        dir.chop(1);
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw OutputError(dir, QStringLiteral("the output directory cannot be created"));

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

    std::vector<std::unique_ptr<TempFile>> temps;
    qint64 written = 0;
    for (const Planned &p : planned) {
        temps.push_back(std::make_unique<TempFile>(dir, p.name));
        writeLines(*temps.back(), *p.buffer, written, progress);
        temps.back()->finish();
    }
    temps.push_back(std::make_unique<TempFile>(dir, QStringLiteral("QuorKonverter.LOG")));
    writeMessages(*temps.back(), buffers.messages, written, progress);
    temps.back()->finish();

    // Stale files are first moved aside, so that a failure can put them back
    // and leave the old set as it was.
    std::vector<std::pair<QByteArray, QByteArray>> movedAside;
    auto restore = [&] {
        for (const auto &[from, to] : movedAside)
            ::rename(to.constData(), from.constData());
    };
    for (const QString &name : stale) {
        const QByteArray path = QFile::encodeName(dir + u'/' + name);
        const QByteArray aside = QFile::encodeName(dir + QStringLiteral("/.") + name + QStringLiteral(".old-%1").arg(::getpid()));
        if (::rename(path.constData(), aside.constData()) == 0) {
            movedAside.emplace_back(path, aside);
        } else if (errno != ENOENT) {
            const int err = errno;
            restore();
            throw OutputError(dir + u'/' + name, QStringLiteral("the old file cannot be removed: ") + errnoText(err));
        }
    }
    try {
        for (auto &t : temps)
            t->commit();
    } catch (...) {
        restore();
        throw;
    }
    for (const auto &[from, to] : movedAside)
        ::unlink(to.constData());
}

} // namespace dn
