// The one place that tells workbook formats apart, by the file's first bytes
// rather than its name (users rename files; downloads lose their extensions).
#include "workbook/detect/workbookformats.h"

#include "base/errors.h"
#include "base/temporaryfiles.h"
#include "workbook/cellstore.h"
#include "workbook/csv/csvreader.h"
#include "workbook/ods/odsreader.h"
#include "workbook/readlimits.h"
#include "workbook/xls/xlsreader.h"
#include "workbook/xlsx/xlsxreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr char kOdsMimeType[] = "application/vnd.oasis.opendocument.spreadsheet";

// An OpenDocument package names its type in a first entry "mimetype",
// stored uncompressed right behind its local header, so the first bytes tell
// even when the rest of the file is damaged. Packages that put it elsewhere
// are asked through libzip.
bool isOpenDocumentSpreadsheet(const FileHead &head)
{
    if (!isZip(head))
        return false;
    if (head.bytes.mid(30, 8) == "mimetype" && head.bytes.mid(38, qsizetype(sizeof kOdsMimeType - 1)) == kOdsMimeType)
        return true;
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(head.path).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return false;
    bool ods = false;
    if (zip_file_t *file = zip_fopen(zip, "mimetype", 0)) {
        char buffer[64] = {};
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer - 1);
        ods = n > 0 && std::string(buffer, std::size_t(n)).starts_with(kOdsMimeType);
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

// What a text file holds, in words for the message that refuses it as a workbook.
QString describeText(const FileHead &head)
{
    QByteArray start = head.bytes.left(1024);
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    if (start.trimmed().startsWith('<'))
        return QStringLiteral("the file holds HTML or XML text");
    return QStringLiteral("the file holds plain text");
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
         isOpenDocumentSpreadsheet, make<OdsReader>},
        {QStringLiteral("xlsx"), QStringLiteral("Excel Arbeitsmappen"),
         {QStringLiteral("xlsx"), QStringLiteral("xlsm")}, isZip, make<XlsxReader>},
        {QStringLiteral("xls"), QStringLiteral("Excel 97-2003 Arbeitsmappen"), {QStringLiteral("xls")},
         isCompoundFile, make<XlsReader>},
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

namespace {

// A workbook that cannot be read twice (a pipe, a process substitution) is
// read once, into a temporary file that goes when the object goes (or the
// process ends on a signal).
class SpoolFile {
public:
    explicit SpoolFile(const QString &source)
    {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw WorkbookError(source, QStringLiteral("the file cannot be read: ") + in.errorString());
        // A name nobody can foresee, made only if it is not there (O_EXCL),
        // and entered in the signal handler's table as it is made.
        const int fd = temporaryFiles::createFresh(
            [](int) {
                return QDir::tempPath() + QStringLiteral("/datanorm-input-%1-%2")
                                              .arg(::getpid())
                                              .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
            },
            O_RDWR, 0600, m_made.slot, m_made.path);
        if (fd < 0)
            throw WorkbookError(source, QStringLiteral("cannot be copied to a temporary file: ") +
                                            QString::fromLocal8Bit(std::strerror(errno)));
        m_file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle);
        std::string buffer(std::size_t(1) << 20, '\0');
        qint64 total = 0;
        for (;;) {
            const qint64 n = in.read(buffer.data(), qint64(buffer.size()));
            if (n < 0)
                throw WorkbookError(source, QStringLiteral("the file cannot be read: ") + in.errorString());
            if (n == 0)
                break;
            total += n;
            if (total > limits::kSpoolBytes)
                throw WorkbookError(source, QStringLiteral("more than %1 GiB come from the pipe, more than a "
                                                           "workbook can be")
                                                .arg(limits::kSpoolBytes >> 30));
            if (m_file.write(buffer.data(), n) != n)
                throw WorkbookError(source, QStringLiteral("cannot be copied to a temporary file: ") +
                                                m_file.errorString());
        }
        if (!m_file.flush())
            throw WorkbookError(source, QStringLiteral("cannot be copied to a temporary file: ") + m_file.errorString());
        m_size = total;
    }
    QString path() const { return m_made.path; }
    qint64 size() const { return m_size; }

private:
    // The file made; removed when the object goes, also when the
    // constructor throws.
    struct Made {
        QString path;
        int slot = -1;
        ~Made()
        {
            if (!path.isEmpty())
                ::unlink(QFile::encodeName(path).constData());
            temporaryFiles::remove(slot);
        }
    } m_made;
    QFile m_file;
    qint64 m_size = 0;
};

void readWorkbookInto(const QString &path, const ReadOptions &options, CellSink &sink, const ReadProgress &progress)
{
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
        if (format.recognises == isText) {
            // Text is what is left when nothing else matched; under a
            // workbook's name it is a broken or mislabelled workbook, and
            // reading it as a list would hide that.
            const QString suffix = QFileInfo(path).suffix().toLower();
            for (const WorkbookFormat &other : workbookFormats()) {
                if (other.recognises != isText && other.extensions.contains(suffix)) {
                    throw WorkbookError(path, describeText(head) + QStringLiteral(", not an .") + suffix
                                                  + QStringLiteral(" workbook (a list of delimited values is read "
                                                                   "when the file is named .csv or .txt)"));
                }
            }
        }
        format.makeReader()->readInto(path, options, sink, progress);
        return;
    }
    throw WorkbookError(path, QStringLiteral("not a workbook (unknown file format)"));
}

// Into `sink` when there is one (null is returned), else into a cell store.
// A sink that gives up has the sheet read again into a cell store.
std::unique_ptr<Sheet> readWorkbook(const QString &path, const ReadOptions &options, CellSink *sink,
                                    const ReadProgress &progress)
{
    if (!sink) {
        auto store = std::make_unique<CellStore>(path, options);
        readWorkbookInto(path, options, *store, progress);
        return store;
    }
    // The second reading's progress goes on from where the first stopped.
    double shown = 0;
    const ReadProgress forward = [&shown, &progress](double fraction) {
        shown = std::max(shown, fraction);
        if (progress)
            progress(shown);
    };
    try {
        readWorkbookInto(path, options, *sink, forward);
        return nullptr;
    } catch (const CellSinkGivesUp &) {
    }
    sink->gaveUp();
    auto store = std::make_unique<CellStore>(path, options);
    readWorkbookInto(path, options, *store, forward);
    return store;
}

std::unique_ptr<Sheet> openOrStream(const QString &path, const ReadOptions &options, CellSink *sink,
                                    const ReadProgress &progress)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        const int err = errno;
        if (err == ENOENT)
            throw WorkbookError(path, QStringLiteral("file not found"));
        if (err == ELOOP)
            throw WorkbookError(path, QStringLiteral("the symbolic links form a loop"));
        throw WorkbookError(path, QStringLiteral("the file cannot be read: ") + QString::fromLocal8Bit(std::strerror(err)));
    }
    if (S_ISDIR(info.st_mode))
        throw WorkbookError(path, QStringLiteral("is a directory"));
    if (S_ISREG(info.st_mode)) {
        if (info.st_size == 0)
            throw WorkbookError(path, QStringLiteral("the file is empty (0 bytes)"));
        return readWorkbook(path, options, sink, progress);
    }

    // A pipe: read once. Messages name the pipe, not the copy.
    const SpoolFile spool(path);
    if (spool.size() == 0)
        throw WorkbookError(path, QStringLiteral("the file is empty (0 bytes)"));
    try {
        std::unique_ptr<Sheet> sheet = readWorkbook(spool.path(), options, sink, progress);
        if (auto *store = dynamic_cast<CellStore *>(sheet.get()))
            store->setFileName(path);
        return sheet;
    } catch (const WorkbookError &e) {
        throw WorkbookError(path, e.cause());
    }
}

} // namespace

std::unique_ptr<Sheet> openWorkbook(const QString &path, const ReadOptions &options, const ReadProgress &progress)
{
    return openOrStream(path, options, nullptr, progress);
}

std::unique_ptr<Sheet> streamWorkbook(const QString &path, const ReadOptions &options, CellSink &sink,
                                      const ReadProgress &progress)
{
    return openOrStream(path, options, &sink, progress);
}

} // namespace dn
