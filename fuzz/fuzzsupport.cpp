/*
 * Provides the harnesses' shared helpers: one temporary folder per process, made on first use and
 * removed at exit, into which inputs are written as plain files or as zip packages of stored
 * entries. splitEntries turns fuzz input into name and content pairs, and joinEntries builds that
 * form back for the seed generator, so a joined set splits into the same entries as long as no
 * name holds a line feed and no name or content a NUL byte. A failure to create or write a file
 * aborts.
 */
#include "fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace dn::fuzz {

namespace {

// Null until the first scratchPath call; the atexit handler deletes it and sets it back to null.
QTemporaryDir *g_scratch = nullptr;

QTemporaryDir &scratchDir()
{
    if (!g_scratch) {
        const QString shm = QStringLiteral("/dev/shm");
        const QFileInfo info(shm);
        // /dev/shm is taken only when it is a writable folder; otherwise the system's temporary
        // folder.
        const QString base = info.isDir() && info.isWritable() ? shm : QDir::tempPath();
        g_scratch = new QTemporaryDir(base + QStringLiteral("/dn-fuzz-XXXXXX"));
        if (!g_scratch->isValid()) {
            std::fprintf(stderr, "fuzz: cannot create a scratch folder in %s\n", qPrintable(base));
            std::abort();
        }
        // Removed at exit, also when libFuzzer ends the process through exit().
        std::atexit([] {
            delete g_scratch;
            g_scratch = nullptr;
        });
    }
    return *g_scratch;
}

} // namespace

QString scratchPath(const QString &name)
{
    return scratchDir().filePath(name);
}

void writeBytes(const QString &path, std::string_view bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

void writeStoredZip(const QString &path, const ZipEntries &entries)
{
    int error = 0;
    // ZIP_TRUNCATE replaces the package the previous input left at the same scratch path.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        std::fprintf(stderr, "fuzz: cannot create %s\n", qPrintable(path));
        std::abort();
    }
    for (const auto &[name, content] : entries) {
        // With freep 0 libzip does not own the buffer and reads it only at zip_close, so entries
        // must outlive the zip handle.
        zip_source_t *source = zip_source_buffer(zip, content.data(), content.size(), 0);
        if (!source)
            continue;
        const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add did not take stays with the caller and must be freed
            // here.
            zip_source_free(source);
            continue;
        }
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0) {
        std::fprintf(stderr, "fuzz: cannot write %s: %s\n", qPrintable(path), zip_strerror(zip));
        std::abort();
    }
}

ZipEntries splitEntries(const std::uint8_t *data, std::size_t size)
{
    ZipEntries entries;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    std::size_t at = 0;
    // Using <= lets a trailing NUL yield a final empty entry: "a\nx\0" gives ("a","x") and
    // ("",""); an empty input gives one entry with empty name and content.
    while (at <= input.size()) {
        std::size_t end = input.find('\0', at);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string_view entry = input.substr(at, end - at);
        const std::size_t newline = entry.find('\n');
        if (newline == std::string_view::npos)
            entries.emplace_back(std::string(entry), std::string());
        else
            entries.emplace_back(std::string(entry.substr(0, newline)), std::string(entry.substr(newline + 1)));
        at = end + 1;
    }
    return entries;
}

std::string joinEntries(const ZipEntries &entries)
{
    std::string out;
    for (const auto &[name, content] : entries) {
        // After the first entry out holds at least its line feed, so a NUL goes before each entry
        // but the first.
        if (!out.empty())
            out += '\0';
        out += name;
        out += '\n';
        out += content;
    }
    return out;
}

} // namespace dn::fuzz
