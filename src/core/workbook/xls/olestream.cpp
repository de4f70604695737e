#include "workbook/xls/olestream.h"

#include "base/errors.h"

#include <QFile>
#include <QStringList>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <dlfcn.h>
#include <type_traits>

namespace dn {

namespace {

// libgsf, and with it gio, gobject, libxml2 and what they need in turn, is
// loaded when the first .xls workbook is opened, not when the program
// starts: every other run is spared loading a dozen libraries.
struct Libgsf {
    decltype(&gsf_init) init = nullptr;
    decltype(&gsf_input_stdio_new) inputStdioNew = nullptr;
    decltype(&gsf_input_size) inputSize = nullptr;
    decltype(&gsf_input_seek) inputSeek = nullptr;
    decltype(&gsf_input_read) inputRead = nullptr;
    decltype(&gsf_infile_msole_new) infileMsoleNew = nullptr;
    decltype(&gsf_infile_child_by_name) childByName = nullptr;
    decltype(&gsf_infile_num_children) numChildren = nullptr;
    decltype(&gsf_infile_name_by_index) nameByIndex = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    QString failure; // why it could not be loaded; empty when it was
};

// libgsf reports what it finds odd in a file (a colliding sector chain, a
// directory entry larger than the file) as log messages, in its own words,
// and skips what it cannot use. The messages are kept from stderr and only
// noted: a stream that libgsf dropped is damage, not a file without a
// workbook.
thread_local QStringList *t_libgsfMessages = nullptr;

void collectLibgsfMessage(const gchar *, GLogLevelFlags, const gchar *message, gpointer)
{
    if (t_libgsfMessages && message)
        t_libgsfMessages->append(QString::fromUtf8(message));
}

// Collects libgsf's messages while it lives (one reader per thread at a time).
class LibgsfMessages {
public:
    LibgsfMessages() { t_libgsfMessages = &m_messages; }
    ~LibgsfMessages() { t_libgsfMessages = nullptr; }
    bool empty() const { return m_messages.isEmpty(); }

private:
    QStringList m_messages;
};

QString takeMessage(GError *&error)
{
    const QString message = error && error->message ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    return message;
}

QString loadLibgsfFrom(const char *soname, Libgsf &lib)
{
    void *handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = ::dlerror();
        lib.failure = QStringLiteral("the library for .xls workbooks (%1) cannot be loaded: %2")
                          .arg(QString::fromLocal8Bit(soname), QString::fromLocal8Bit(why ? why : "unknown error"));
        return lib.failure;
    }
    // Found in libgsf or in the libraries it brought along (gobject).
    auto take = [&](auto &function, const char *name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
        if (!function && lib.failure.isEmpty())
            lib.failure = QStringLiteral("the library for .xls workbooks (%1) lacks %2")
                              .arg(QString::fromLocal8Bit(soname), QString::fromLatin1(name));
    };
    take(lib.init, "gsf_init");
    take(lib.inputStdioNew, "gsf_input_stdio_new");
    take(lib.inputSize, "gsf_input_size");
    take(lib.inputSeek, "gsf_input_seek");
    take(lib.inputRead, "gsf_input_read");
    take(lib.infileMsoleNew, "gsf_infile_msole_new");
    take(lib.childByName, "gsf_infile_child_by_name");
    take(lib.numChildren, "gsf_infile_num_children");
    take(lib.nameByIndex, "gsf_infile_name_by_index");
    take(lib.objectUnref, "g_object_unref");
    return lib.failure; // the library stays loaded for the rest of the run
}

// libgsf, loaded and set up on first use.
const Libgsf &libgsf()
{
    static const Libgsf lib = [] {
        Libgsf l;
        if (loadLibgsfFrom(DN_LIBGSF_SONAME, l).isEmpty()) {
            l.init();
            const auto levels = GLogLevelFlags(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR);
            for (const char *domain : {"libgsf", "libgsf:msole", "libgsf:utils"})
                g_log_set_handler(domain, levels, collectLibgsfMessage, nullptr);
        }
        return l;
    }();
    return lib;
}

} // namespace

QString loadLibgsf(const char *soname)
{
    Libgsf lib;
    return loadLibgsfFrom(soname, lib);
}

struct OleWorkbookStream::Handles {
    GsfInput *file = nullptr;
    GsfInfile *container = nullptr;
    GsfInput *stream = nullptr;
    ~Handles()
    {
        if (stream)
            libgsf().objectUnref(stream);
        if (container)
            libgsf().objectUnref(container);
        if (file)
            libgsf().objectUnref(file);
    }
};

OleWorkbookStream::OleWorkbookStream(const QString &path) : m_path(path), m_handles(std::make_unique<Handles>())
{
    const Libgsf &gsf = libgsf();
    if (!gsf.failure.isEmpty())
        throw WorkbookError(path, gsf.failure);
    LibgsfMessages messages;
    GError *error = nullptr;
    m_handles->file = gsf.inputStdioNew(QFile::encodeName(path).constData(), &error);
    if (!m_handles->file)
        throw WorkbookError(path, QStringLiteral("the file cannot be read: ") + takeMessage(error));
    const gsf_off_t fileSize = gsf.inputSize(m_handles->file);

    m_handles->container = gsf.infileMsoleNew(m_handles->file, &error);
    if (!m_handles->container) {
        const QString message = takeMessage(error);
        damaged(QStringLiteral("its OLE2 container cannot be read") + (message.isEmpty() ? QString() : QStringLiteral(" (") + message + u')'));
    }
    // BIFF8 workbooks keep their records in "Workbook", BIFF5 ones in "Book".
    for (const char *name : {"Workbook", "Book", "WORKBOOK", "BOOK"}) {
        m_handles->stream = gsf.childByName(m_handles->container, name);
        if (m_handles->stream)
            break;
    }
    if (!m_handles->stream) {
        // A looping or broken sector chain makes libgsf refuse the stream it
        // lists; a file without the stream at all is some other document.
        bool listed = false;
        for (int i = 0, n = gsf.numChildren(m_handles->container); i < n; ++i) {
            const char *name = gsf.nameByIndex(m_handles->container, i);
            if (name && (g_ascii_strcasecmp(name, "Workbook") == 0 || g_ascii_strcasecmp(name, "Book") == 0))
                listed = true;
        }
        if (listed)
            damaged(QStringLiteral("the sector chain of its workbook stream is broken"));
        if (!messages.empty())
            damaged(QStringLiteral("its OLE2 directory is broken (an entry libgsf cannot use)"));
        throw WorkbookError(path, QStringLiteral("not a workbook (an OLE2 file without a workbook stream)"));
    }
    const gsf_off_t size = gsf.inputSize(m_handles->stream);
    if (size < 0 || (fileSize >= 0 && size > fileSize))
        damaged(QStringLiteral("its workbook stream claims more bytes than the file holds"));
    m_size = std::uint64_t(size);
}

OleWorkbookStream::~OleWorkbookStream() = default;

void OleWorkbookStream::damaged(const QString &detail) const
{
    throw WorkbookError(m_path, QStringLiteral("the workbook is damaged: ") + detail);
}

void OleWorkbookStream::seek(std::uint64_t offset)
{
    if (offset > m_size || libgsf().inputSeek(m_handles->stream, gsf_off_t(offset), G_SEEK_SET))
        damaged(QStringLiteral("a record offset lies past the end of the workbook stream"));
    m_position = offset;
}

std::size_t OleWorkbookStream::read(std::uint8_t *out, std::size_t n)
{
    const std::uint64_t left = m_size - m_position;
    if (n > left)
        n = std::size_t(left);
    if (n == 0)
        return 0;
    if (!libgsf().inputRead(m_handles->stream, n, out))
        damaged(QStringLiteral("its workbook stream cannot be read to the end (broken sector chain)"));
    m_position += n;
    return n;
}

} // namespace dn
