/*
 * Reads the shared-string part into a StringPool by streaming its XML through
 * SharedStringsHandler. The handler gathers the text of each <t> run inside an <si>, skips runs
 * nested in <rPh>, decodes _xHHHH_ escapes run by run, and adds the joined text to the pool when
 * the <si> closes. Cell length, string count and total text are checked as the text arrives and
 * again at each item's end, and a breach throws WorkbookError. The fast scanner runs first; if it
 * throws XmlScanUnsupported, the pool is emptied and the part is parsed again with the full
 * parser.
 */
#include "workbook/xlsx/sharedstrings.h"

#include "base/errors.h"
#include "text/utf8lead.h"
#include "workbook/readlimits.h"
#include "workbook/xml/ooxmlescape.h"
#include "workbook/stringpool.h"
#include "workbook/xml/xmlparser.h"
#include "workbook/xml/xmlscannerimpl.h"
#include "workbook/zip/ziparchive.h"

#include <charconv>
#include <cstring>

namespace dn {

namespace {

class SharedStringsHandler final : public XmlHandler {
public:
    SharedStringsHandler(StringPool &pool, std::uint64_t partSize, const QString &path)
        : m_pool(pool), m_partSize(partSize), m_path(path)
    {
    }

    void startElement(std::string_view name, const char **attributes) override
    {
        if (name == "si") {
            m_inItem = true;
            // Cleared here, not at </si>, so an item always starts from empty text.
            m_text.clear();
        } else if (name == "t" && m_inItem && m_phonetic == 0) {
            m_inText = true;
            m_run.clear();
        } else if (name == "rPh") {
            // A depth counter rather than a flag, so nested <rPh> elements still balance out at
            // their ends.
            ++m_phonetic;
        } else if (name == "sst") {
            // uniqueCount lets the index be sized once; a hostile value is
            // capped by what the part could hold (an <si/> takes 5 bytes).
            if (const char *count = attribute(attributes, "uniqueCount")) {
                std::uint64_t n = 0;
                // When the count does not parse, n stays 0 and nothing is reserved. A 1000-byte
                // part caps any count at 200.
                std::from_chars(count, count + std::strlen(count), n);
                m_pool.reserveStrings(
                    std::size_t(std::min<std::uint64_t>({n, m_partSize / 5, limits::kSharedStrings})));
            }
        }
    }
    void endElement(std::string_view name) override
    {
        if (name == "si") {
            // Checked before add(), so m_pool.size() in a message is the index of this item.
            checkBounds();
            m_pool.add(m_text);
            m_inItem = false;
        } else if (name == "t" && m_inText) {
            m_inText = false;
            decodeOoxmlEscapes(m_run);
            m_text += m_run;
        } else if (name == "rPh") {
            --m_phonetic;
        }
    }
    void characters(std::string_view text) override
    {
        if (m_inText) {
            m_run += text;
            // Checked as runs grow, so one huge text stops early instead of being stored first. At
            // this point m_pool.size() is the index of the item being read.
            if (m_run.size() + m_text.size() > limits::kCellBytes)
                refuse(QStringLiteral("shared string %1 holds more than %2 characters, the most a cell can hold")
                           .arg(m_pool.size())
                           .arg(limits::kCellCharacters));
        }
    }

private:
    [[noreturn]] void refuse(const QString &cause) const { throw WorkbookError(m_path, cause); }

    void checkBounds() const
    {
        // A text holds no more UTF-16 units than UTF-8 bytes: only a long one is counted.
        if (m_text.size() > limits::kCellCharacters && utf16Length(m_text) > limits::kCellCharacters)
            refuse(QStringLiteral("shared string %1 holds more than %2 characters, the most a cell can hold")
                       .arg(m_pool.size())
                       .arg(limits::kCellCharacters));
        // The check is >= because this item would be one more string.
        if (m_pool.size() >= limits::kSharedStrings)
            refuse(QStringLiteral("the workbook holds more than %1 shared strings").arg(limits::kSharedStrings));
        if (m_pool.byteSize() + m_text.size() > limits::kSheetTextBytes)
            refuse(QStringLiteral("the workbook's shared strings are longer than %1 MiB in all")
                       .arg(limits::kSheetTextBytes >> 20));
    }

    StringPool &m_pool;
    std::uint64_t m_partSize;
    QString m_path;
    std::string m_text;
    std::string m_run;
    bool m_inItem = false;
    bool m_inText = false;
    // Depth of open <rPh> elements. A <t> is read only at zero.
    int m_phonetic = 0;
};

// Thrown from the chunk callback to unwind out of either parser. It is caught only in
// readSharedStrings.
struct Cancelled {};

} // namespace

void readSharedStrings(const ZipArchive &archive, std::uint64_t index, StringPool &pool, const std::atomic<bool> &cancel)
{
    const std::uint64_t size = archive.size(index);
    const auto cancelled = [&](const EntryStream &) {
        if (cancel.load(std::memory_order_relaxed))
            throw Cancelled();
    };
    try {
        try {
            // The text is never longer than its XML; untouched reserve costs no memory.
            pool.reserveBytes(std::size_t(std::min<std::uint64_t>(size, 1u << 30)));
            SharedStringsHandler handler(pool, size, archive.path());
            xmlscan::scanEntry(archive, index, handler, true, cancelled);
        } catch (const XmlScanUnsupported &) {
            // The scanner may already have added items before giving up. A fresh pool keeps every
            // index equal to its <si> position on the second pass.
            pool = StringPool();
            // The reserve is capped at 1 GiB (1u << 30), whatever the part's size.
            pool.reserveBytes(std::size_t(std::min<std::uint64_t>(size, 1u << 30)));
            SharedStringsHandler handler(pool, size, archive.path());
            parseXmlEntry(archive, index, handler, false, cancelled);
        }
    } catch (const Cancelled &) {
    }
}

} // namespace dn
