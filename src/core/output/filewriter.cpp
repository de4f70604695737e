#include "output/filewriter.h"

#include "text/codepage.h"
#include "base/errors.h"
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
    for (const std::string &block : buffer.blocks()) {
        // A block holds whole lines, each ended by '\n'.
        std::size_t start = 0;
        while (start < block.size()) {
            const std::size_t end = std::min(block.size(), start + kChunk);
            const std::size_t stop = block.rfind('\n', end - 1) + 1; // whole lines only
            const qint64 before = written;
            written += qint64(appendDosLines(out, std::string_view(block).substr(start, stop - start), codePage));
            if (progress && written / 500 != before / 500)
                progress(written - written % 500);
            file.write(out);
            out.clear();
            start = stop;
        }
    }
}

void writeMessages(TempFile &file, const MessageList &messages, CodePage codePage, qint64 &written,
                   const WriteProgress &progress)
{
    std::string out;
    for (const QString &line : messages.lines()) {
        appendDosCodePage(out, toWindows1252(line), codePage);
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

QString outputDirectoryPath(const QString &directory)
{
    QString dir = directory;
    while (dir.size() > 1 && dir.endsWith(u'/'))
        dir.chop(1);
    return dir;
}

void saveDatanormFiles(const QString &directory, const FileSetBuffers &buffers, const WriteProgress &progress)
{
    const QString dir = outputDirectoryPath(directory);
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

    std::vector<std::shared_ptr<TempFile>> temps;
    qint64 written = 0;
    for (const Planned &p : planned) {
        std::shared_ptr<TempFile> file = p.buffer->spill();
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
        file->finish();
    }
    temps.push_back(std::make_shared<TempFile>(dir, QStringLiteral("QuorKonverter.LOG")));
    writeMessages(*temps.back(), buffers.messages, buffers.codePage, written, progress);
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
        struct stat info;
        if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            restore();
            throw OutputError(dir + u'/' + name, QStringLiteral("the old file cannot be removed: it is a directory"));
        }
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
