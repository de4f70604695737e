/*
 * Connects the XML parsers to WorksheetCells. WorksheetHandler ignores everything until
 * <sheetData>, then turns the start of each <row> and <c> into beginRow and beginCell calls.
 * Inside a cell it collects the text of <v> and of the <t> runs inside <is>, skipping phonetic
 * runs, and calls endCell when the <c> closes. The end of sheetData stops the parse. The expat
 * path and the scanner path feed the same handler class, so they read cells alike.
 */
#include "workbook/xlsx/worksheetparser.h"

#include "workbook/readlimits.h"
#include "workbook/xlsx/worksheetcells.h"
#include "workbook/xml/xmlparser.h"
#include "workbook/xml/xmlscannerimpl.h"
#include "workbook/zip/ziparchive.h"

namespace dn {

namespace {

// The first attributes r, t and s of a <c> in one pass over the list (what
// XmlHandler::attribute() would find for each).
struct CellAttributes {
    const char *r = nullptr;
    const char *t = nullptr;
    const char *s = nullptr;

    explicit CellAttributes(const char **attributes)
    {
        // The list holds name/value pairs and ends at a null name.
        for (const char **a = attributes; *a; a += 2) {
            const char *name = a[0];
            // A one-character name is compared directly. Any other name goes through the prefix
            // check.
            if (name[0] != '\0' && name[1] == '\0') {
                take(name[0], a[1]);
            } else {
                // A prefixed name: its local part counts.
                const char *local = name;
                // The last colon marks the local part, so "x:r" counts as "r".
                for (const char *p = name; *p; ++p) {
                    if (*p == ':')
                        local = p + 1;
                }
                if (local != name && local[0] != '\0' && local[1] == '\0')
                    take(local[0], a[1]);
            }
        }
    }

private:
    void take(char name, const char *value)
    {
        // Only the first r, t or s found is kept, as attribute() would return.
        const char **slot = name == 'r' ? &r : name == 't' ? &t : name == 's' ? &s : nullptr;
        if (slot && !*slot)
            *slot = value;
    }
};

class WorksheetHandler final : public XmlHandler {
public:
    explicit WorksheetHandler(WorksheetCells &cells) : m_cells(cells) {}

    void startElement(std::string_view name, const char **attributes) override
    {
        // The flag is set by the <sheetData> element itself, and it is never cleared, because the
        // end of sheetData finishes the parse.
        if (!m_inData) {
            m_inData = name == "sheetData";
            return;
        }
        if (m_inCell) {
            if (name == "v") {
                m_inValue = true;
                // m_hasValue stays true after </v>, so an empty <v/> still reaches endCell as a
                // present, empty value.
                m_hasValue = true;
                m_value.clear();
            } else if (name == "is") {
                m_inInline = true;
                m_hasInline = true;
            } else if (name == "rPh") {
                ++m_phonetic;
            } else if (name == "t" && m_inInline && m_phonetic == 0) {
                m_inText = true;
            }
        } else if (name == "c") {
            m_inCell = true;
            // Per-cell state is reset here, so a cell without <v> or <is> never sees the previous
            // cell's text.
            m_hasValue = m_hasInline = false;
            m_inline.clear();
            const CellAttributes found(attributes);
            m_cells.beginCell(found.r, found.t, found.s);
        } else if (name == "row") {
            m_cells.beginRow(attribute(attributes, "r"));
        }
    }

    void endElement(std::string_view name) override
    {
        if (!m_inData)
            return;
        if (name == "c" && m_inCell) {
            // m_phonetic is also reset, so an unbalanced <rPh> in one cell cannot hide the text of
            // the next.
            m_inCell = m_inValue = m_inInline = m_inText = false;
            m_phonetic = 0;
            m_cells.endCell(m_value, m_hasValue, m_inline, m_hasInline);
        } else if (name == "v") {
            m_inValue = false;
        } else if (name == "t") {
            m_inText = false;
        } else if (name == "is") {
            m_inInline = false;
        } else if (name == "rPh") {
            --m_phonetic;
        } else if (name == "sheetData") {
            finishEarly(); // nothing after it matters
        }
    }

    void characters(std::string_view text) override
    {
        if (m_inValue) {
            m_value += text;
            // The check comes after each append, so an overlong value throws before it can grow
            // further.
            if (m_value.size() > limits::kCellBytes)
                m_cells.tooLong();
        } else if (m_inText) {
            m_inline += text;
            if (m_inline.size() > limits::kCellBytes)
                m_cells.tooLong();
        }
    }

private:
    WorksheetCells &m_cells;
    bool m_inData = false;
    bool m_inCell = false;
    bool m_inValue = false;
    bool m_inInline = false;
    bool m_inText = false;
    bool m_hasValue = false;
    bool m_hasInline = false;
    int m_phonetic = 0;
    std::string m_value;
    std::string m_inline;
};

} // namespace

void readWorksheetWithExpat(const ZipArchive &archive, std::uint64_t index, WorksheetCells &cells,
                            const std::function<void(const EntryStream &)> &afterChunk)
{
    WorksheetHandler handler(cells);
    parseXmlEntry(archive, index, handler, true, afterChunk);
}

void scanWorksheet(const ZipArchive &archive, std::uint64_t index, WorksheetCells &cells,
                   const std::function<void(const EntryStream &)> &afterChunk)
{
    WorksheetHandler handler(cells);
    xmlscan::scanEntry(archive, index, handler, true, afterChunk);
}

} // namespace dn
