#include "workbook/xlsx/xlsxreader.h"

#include "workbook/cellsink.h"
#include "workbook/readprogress.h"
#include "workbook/xlsx/sharedstrings.h"
#include "workbook/xlsx/worksheetcells.h"
#include "workbook/xlsx/worksheetparser.h"
#include "workbook/xlsx/xlsxpackage.h"
#include "workbook/xml/xmlscanner.h"
#include "workbook/zip/ziparchive.h"

#include <atomic>
#include <exception>
#include <optional>
#include <utility>
#include <thread>

namespace dn {

namespace {

// Reads the shared strings in a thread of its own; the destructor cancels
// and joins, so that an error in the sheet never leaves the thread behind.
class SharedStringsThread {
public:
    SharedStringsThread(const QString &path, const std::string &part, CellSink &sink)
    {
        StringPool &pool = sink.sharedStrings();
        m_thread = std::thread([this, path, part, &sink, &pool] {
            try {
                ZipArchive archive(path); // libzip: one archive per thread
                if (const auto index = archive.find(part)) {
                    readSharedStrings(archive, *index, pool, m_cancel);
                    if (!m_cancel)
                        sink.sharedStringsRead(); // while the sheet is still being read
                }
            } catch (...) {
                m_error = std::current_exception();
            }
        });
    }
    ~SharedStringsThread()
    {
        m_cancel = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Waits for the table; rethrows what went wrong reading it.
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::exception_ptr m_error;
};

} // namespace

void XlsxReader::readInto(const QString &path, const ReadOptions &, CellSink &sink, const ReadProgress &progress)
{
    ZipArchive archive(path);
    const XlsxParts parts = locateXlsxParts(archive);
    const std::vector<NumberFormatKind> formats =
        parts.styles.empty() ? std::vector<NumberFormatKind>() : readCellFormatKinds(archive, parts.styles);
    const auto sheetIndex = archive.find(parts.sheet);
    if (!sheetIndex)
        archive.damaged(QStringLiteral("the active sheet's part is missing"));

    std::optional<SharedStringsThread> sharedStrings;
    if (!parts.sharedStrings.empty())
        sharedStrings.emplace(path, parts.sharedStrings, sink);
    bool sharedDone = !sharedStrings;

    ProgressThrottle throttle(progress);
    const auto afterChunk = [&](const EntryStream &stream) {
        if (!sharedDone && sink.waitsForSharedStrings()) {
            sharedStrings->join();
            sink.sharedStringsComplete();
            sharedDone = true;
        }
        throttle.update(std::uint64_t(stream.done()), std::uint64_t(stream.size()));
    };
    try {
        WorksheetCells cells(sink, path, formats, parts.date1904);
        scanWorksheet(archive, *sheetIndex, cells, afterChunk);
    } catch (const XmlScanUnsupported &) {
        // XML beyond the fast scanner's subset: expat reads it (or names the damage).
        sink.resetCells();
        WorksheetCells cells(sink, path, formats, parts.date1904);
        readWorksheetWithExpat(archive, *sheetIndex, cells, afterChunk);
    }
    if (sharedStrings)
        sharedStrings->join();
    sink.sharedStringsComplete();
    sink.finish();
    throttle.finish();
}

} // namespace dn
