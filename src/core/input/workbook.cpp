// openWorkbook(): the one place that tells workbook formats apart, by the
// file's first bytes rather than its name (users rename files; downloads
// lose their extensions).
#include "csvreader.h"
#include "errors.h"
#include "sheet.h"
#include "xlsxreader.h"
#include "ziparchive.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <string>

namespace dn {

namespace {

constexpr qint64 kSniffBytes = 64 * 1024;

bool startsWith(const QByteArray &head, const char *magic, qsizetype length)
{
    return head.size() >= length && std::equal(magic, magic + length, head.constData());
}

// An OLE2 compound file holds an encrypted OOXML package in a stream named
// "EncryptedPackage". The directory may sit anywhere, so the whole file is
// scanned for the name in UTF-16LE, a chunk at a time.
bool holdsEncryptedPackage(QFile &file)
{
    static const QByteArray needle = [] {
        QByteArray n;
        for (char c : std::string("EncryptedPackage")) {
            n += c;
            n += '\0';
        }
        return n;
    }();
    file.seek(0);
    QByteArray carry;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty())
            break;
        const QByteArray window = carry + chunk;
        if (window.contains(needle))
            return true;
        carry = window.right(needle.size() - 1);
    }
    return false;
}

// An OpenDocument package names its type in a first entry "mimetype".
bool isOpenDocumentSpreadsheet(const QString &path)
{
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return false;
    bool ods = false;
    if (zip_file_t *file = zip_fopen(zip, "mimetype", 0)) {
        char buffer[64] = {};
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer - 1);
        ods = n > 0 && std::string(buffer, std::size_t(n)).starts_with("application/vnd.oasis.opendocument.spreadsheet");
        zip_fclose(file);
    }
    zip_discard(zip);
    return ods;
}

} // namespace

std::unique_ptr<Sheet> openWorkbook(const QString &path, const ReadOptions &options, const ReadProgress &progress)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw WorkbookError(path, QStringLiteral("file not found"));
    if (info.isDir())
        throw WorkbookError(path, QStringLiteral("is a directory"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError(path, QStringLiteral("the file cannot be read: ") + file.errorString());
    const QByteArray head = file.read(kSniffBytes);

    if (startsWith(head, "PK\x03\x04", 4) || startsWith(head, "PK\x05\x06", 4)) {
        file.close();
        if (isOpenDocumentSpreadsheet(path))
            throw WorkbookError(path, QStringLiteral("OpenDocument spreadsheets are not supported yet"));
        return XlsxReader().read(path, options, progress);
    }
    if (startsWith(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) {
        if (holdsEncryptedPackage(file))
            throw WorkbookError(path, QStringLiteral("the workbook is password-protected"));
        throw WorkbookError(path, QStringLiteral("legacy .xls workbooks are not supported yet"));
    }
    if (head.contains('\0'))
        throw WorkbookError(path, QStringLiteral("not a workbook (unknown file format)"));
    file.close();
    return CsvReader().read(path, options, progress);
}

} // namespace dn
