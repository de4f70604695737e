// The one place that tells workbook formats apart, by the file's first bytes
// rather than its name (users rename files; downloads lose their extensions).
#include "workbook/detect/workbookformats.h"

#include "base/errors.h"
#include "workbook/csv/csvreader.h"
#include "workbook/xlsx/xlsxreader.h"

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

bool isZip(const FileHead &head)
{
    return startsWith(head.bytes, "PK\x03\x04", 4) || startsWith(head.bytes, "PK\x05\x06", 4);
}

bool isCompoundFile(const FileHead &head)
{
    return startsWith(head.bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
}

// An OpenDocument package names its type in a first entry "mimetype".
bool isOpenDocumentSpreadsheet(const FileHead &head)
{
    if (!isZip(head))
        return false;
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(head.path).constData(), ZIP_RDONLY, &error);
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

// Anything else that holds no NUL byte is read as delimited text.
bool isText(const FileHead &head)
{
    return !head.bytes.contains('\0');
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

template <class Reader>
std::unique_ptr<WorkbookReader> make()
{
    return std::make_unique<Reader>();
}

} // namespace

const std::vector<WorkbookFormat> &workbookFormats()
{
    // A format without a reader is recognised only to name it in the error.
    static const std::vector<WorkbookFormat> formats = {
        {QStringLiteral("ods"), QStringLiteral("OpenDocument Tabellen"), {QStringLiteral("ods")},
         isOpenDocumentSpreadsheet, nullptr},
        {QStringLiteral("xlsx"), QStringLiteral("Excel Arbeitsmappen"),
         {QStringLiteral("xlsx"), QStringLiteral("xlsm")}, isZip, make<XlsxReader>},
        {QStringLiteral("xls"), QStringLiteral("Excel 97-2003 Arbeitsmappen"), {QStringLiteral("xls")},
         isCompoundFile, nullptr},
        {QStringLiteral("csv"), QStringLiteral("CSV Dateien"), {QStringLiteral("csv"), QStringLiteral("txt")},
         isText, make<CsvReader>},
    };
    return formats;
}

QString openDialogFilter()
{
    QStringList all;
    QStringList entries;
    for (const WorkbookFormat &format : workbookFormats()) {
        if (!format.makeReader)
            continue;
        QStringList patterns;
        for (const QString &extension : format.extensions)
            patterns << QStringLiteral("*.") + extension;
        all << patterns;
        entries << format.dialogName + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    QStringList filter;
    filter << QStringLiteral("Excel Dateien (*.XL*)")
           << QStringLiteral("Alle Tabellen (") + all.join(u' ') + u')';
    filter << entries << QStringLiteral("Alle Dateien (*)");
    return filter.join(QStringLiteral(";;"));
}

QString workbookFormatsHelp()
{
    QStringList lines;
    for (const WorkbookFormat &format : workbookFormats()) {
        if (!format.makeReader)
            continue;
        QStringList extensions;
        for (const QString &extension : format.extensions)
            extensions << QStringLiteral(".") + extension;
        lines << QStringLiteral("  ") + format.name.leftJustified(6) + extensions.join(QStringLiteral(", "));
    }
    return lines.join(u'\n');
}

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
    const FileHead head{path, file.read(kSniffBytes)};

    if (isCompoundFile(head) && holdsEncryptedPackage(file))
        throw WorkbookError(path, QStringLiteral("the workbook is password-protected"));
    file.close();

    for (const WorkbookFormat &format : workbookFormats()) {
        if (!format.recognises(head))
            continue;
        if (!format.makeReader)
            throw WorkbookError(path, u'.' + format.name + QStringLiteral(" workbooks are not supported yet"));
        return format.makeReader()->read(path, options, progress);
    }
    throw WorkbookError(path, QStringLiteral("not a workbook (unknown file format)"));
}

} // namespace dn
