// Streams one zip entry through expat into a handler, chunk by chunk.
//
// Element and attribute names reach the handler without their namespace
// prefix ("x:c" -> "c"): writers differ in prefixes, never in local names
// within one part. A DTD is refused (OOXML packages may not carry one, and it
// is the door for entity expansion attacks). Handlers must not throw into
// expat; parseXmlEntry() catches what they throw and rethrows it after
// stopping the parser. XML errors become WorkbookError "damaged" with the
// part name and line.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>

namespace dn {

class ZipArchive;
class EntryStream;

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void startElement(std::string_view name, const char **attributes) = 0;
    virtual void endElement(std::string_view name) = 0;
    virtual void characters(std::string_view) {}

    // The value of the attribute with this local name, or nullptr.
    static const char *attribute(const char **attributes, std::string_view name);
    // The value of a prefixed "id" attribute (r:id of relationships), or nullptr.
    static const char *relationshipId(const char **attributes);

    // For the parsers: the state that fail() and finishEarly() leave.
    bool failed() const { return !m_failure.isEmpty(); }
    const QString &failure() const { return m_failure; }
    bool finishedEarly() const { return m_finishedEarly; }
    // Either of the two: the parser stops.
    bool stopped() const { return m_stopped; }
    void resetState(void *expatParser)
    {
        m_parser = expatParser;
        m_failure.clear();
        m_finishedEarly = false;
        m_stopped = false;
    }

protected:
    // Stops parsing; parseXmlEntry() then reports the part as damaged.
    void fail(const QString &detail);
    // Stops parsing quietly: the handler has what it needs.
    void finishEarly();

private:
    friend struct XmlParserRun;
    friend void parseXmlEntry(const ZipArchive &, std::uint64_t, XmlHandler &, bool,
                              const std::function<void(const EntryStream &)> &);
    void *m_parser = nullptr;
    QString m_failure;
    bool m_finishedEarly = false;
    bool m_stopped = false;
};

// Parses entry `index` of `archive`. `afterChunk` runs after each chunk (for
// progress). readAhead inflates in a second thread (see EntryStream).
void parseXmlEntry(const ZipArchive &archive, std::uint64_t index, XmlHandler &handler, bool readAhead = false,
                   const std::function<void(const EntryStream &)> &afterChunk = {});

// The name without its namespace prefix ("table:table-row" -> "table-row").
inline std::string_view localName(std::string_view name)
{
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

} // namespace dn
