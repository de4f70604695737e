/*
 * Drives expat over one zip entry. parseXmlEntry creates a parser and registers XmlParserRun's
 * static callbacks, with the run as user data. It then feeds the parser the chunks of an
 * EntryStream. The callbacks strip namespace prefixes, bound the nesting depth and catch whatever
 * the XmlHandler throws. XmlHandler::fail and finishEarly record why parsing stopped, then stop
 * the parser that resetState stored. After each chunk, parseXmlEntry checks, in this order, a
 * caught exception, a handler failure, an early finish, an expat error and an overlong pending
 * token; only then does it run afterChunk.
 */
#include "workbook/xml/xmlparser.h"

#include "workbook/readlimits.h"
#include "workbook/zip/ziparchive.h"

#include <expat.h>
#include <zip.h>

#include <cstring>
#include <exception>
#include <memory>

namespace dn {

namespace {

} // namespace

namespace {

// Whether attribute name `full` ("r" or "x:r") has the local name `name`;
// called for every cell, so without strlen or strrchr.
bool hasLocalName(const char *full, std::string_view name)
{
    // local ends up just past the last ':', or at full when there is none. The name must then
    // match byte for byte and end there, so "x:rr" does not match "r".
    const char *local = full;
    for (const char *p = full; *p; ++p) {
        if (*p == ':')
            local = p + 1;
    }
    for (char c : name) {
        if (*local++ != c)
            return false;
    }
    return *local == '\0';
}

} // namespace

const char *XmlHandler::attribute(const char **attributes, std::string_view name)
{
    // attributes is expat's null-terminated array of name and value pairs, hence the step of two.
    // The first match wins.
    for (const char **a = attributes; *a; a += 2) {
        if (hasLocalName(a[0], name))
            return a[1];
    }
    return nullptr;
}

const char *XmlHandler::relationshipId(const char **attributes)
{
    for (const char **a = attributes; *a; a += 2) {
        // Only a prefixed name counts, so a plain "id" attribute is passed over and "r:id" is
        // found.
        if (std::strchr(a[0], ':') && localName(a[0]) == "id")
            return a[1];
    }
    return nullptr;
}

void XmlHandler::fail(const QString &detail)
{
    // Only the first failure's detail is kept; later calls just stop the parser again.
    if (m_failure.isEmpty())
        m_failure = detail;
    m_stopped = m_stopped || failed();
    // m_parser is null when the fast scanner drives the handler (scanEntry resets it with
    // nullptr); the scanner reads stopped() instead.
    if (m_parser)
        XML_StopParser(static_cast<XML_Parser>(m_parser), XML_FALSE);
}

void XmlHandler::finishEarly()
{
    // Both flags are set: parseXmlEntry returns without reporting anything, and the scanner's
    // stopped() checks end its loop.
    m_finishedEarly = true;
    m_stopped = true;
    if (m_parser)
        XML_StopParser(static_cast<XML_Parser>(m_parser), XML_FALSE);
}

// The C callbacks; exceptions stop here and are rethrown outside expat.
struct XmlParserRun {
    XmlHandler &handler;
    XML_Parser parser;
    std::exception_ptr error;
    int depth = 0;

    void stopWith(std::exception_ptr e)
    {
        // Only the first exception is kept. Stopping the parser makes XML_Parse return with an
        // error status, which parseXmlEntry looks at only after run.error.
        if (!error)
            error = e;
        XML_StopParser(parser, XML_FALSE);
    }

    static void start(void *data, const char *name, const char **attributes)
    {
        auto *run = static_cast<XmlParserRun *>(data);
        // The depth is raised before the test, so an element at exactly kXmlDepth is still passed
        // on. One level deeper fails the handler, and that element never reaches it.
        if (++run->depth > limits::kXmlDepth) {
            run->handler.fail(QStringLiteral("elements are nested more than %1 levels deep").arg(limits::kXmlDepth));
            return;
        }
        try {
            run->handler.startElement(localName(name), attributes);
        } catch (...) {
            run->stopWith(std::current_exception());
        }
    }
    static void end(void *data, const char *name)
    {
        auto *run = static_cast<XmlParserRun *>(data);
        --run->depth;
        try {
            run->handler.endElement(localName(name));
        } catch (...) {
            run->stopWith(std::current_exception());
        }
    }
    static void text(void *data, const char *s, int len)
    {
        auto *run = static_cast<XmlParserRun *>(data);
        try {
            run->handler.characters(std::string_view(s, std::size_t(len)));
        } catch (...) {
            run->stopWith(std::current_exception());
        }
    }
    static void doctype(void *data, const char *, const char *, const char *, int)
    {
        // Any DOCTYPE fails the handler. That stops the parser, and parseXmlEntry then reports the
        // part as damaged.
        static_cast<XmlParserRun *>(data)->handler.fail(QStringLiteral("a DTD is not allowed in a workbook"));
    }
};

void parseXmlEntry(const ZipArchive &archive, std::uint64_t index, XmlHandler &handler, bool readAhead,
                   const std::function<void(const EntryStream &)> &afterChunk)
{
    // The unique_ptr frees the parser on every return and on every exception thrown below.
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser)
        throw std::bad_alloc();
    XmlParserRun run{handler, parser.get(), {}, 0};
    // Must precede parsing: it stores the parser that fail() and finishEarly() stop, and it clears
    // what an earlier run left in this handler.
    handler.resetState(parser.get());
    XML_SetUserData(parser.get(), &run);
    XML_SetElementHandler(parser.get(), &XmlParserRun::start, &XmlParserRun::end);
    XML_SetCharacterDataHandler(parser.get(), &XmlParserRun::text);
    XML_SetStartDoctypeDeclHandler(parser.get(), &XmlParserRun::doctype);

    EntryStream stream(archive, index, readAhead);
    const char *entryName = zip_get_name(archive.handle(), index, 0);
    const char *name = entryName ? entryName : "?";
    for (;;) {
        const std::string_view chunk = stream.next();
        // An empty chunk marks the end of the entry. It is passed as the final call, so expat
        // checks that the document is complete.
        const bool last = chunk.empty();
        const XML_Status status = XML_Parse(parser.get(), chunk.data(), int(chunk.size()), last);
        // The handler's exception is the cause; the stopped parser's error status only follows
        // from it, so the exception is checked first.
        if (run.error)
            std::rethrow_exception(run.error);
        if (!handler.m_failure.isEmpty())
            archive.damaged(QString::fromUtf8(name) + QStringLiteral(": ") + handler.m_failure);
        // An early finish also leaves XML_Parse with an error status, so it is checked before the
        // status.
        if (handler.m_finishedEarly)
            return;
        if (status == XML_STATUS_ERROR) {
            archive.damaged(QStringLiteral("%1: XML error at line %2: %3")
                                .arg(QString::fromUtf8(name))
                                .arg(XML_GetCurrentLineNumber(parser.get()))
                                .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser.get())))));
        }
        // expat holds an unfinished token (a tag, a comment) whole and parses
        // it again with every chunk: bounded, so are memory and time.
        int offset = 0, held = 0;
        // XML_GetInputContext gives the buffered input and the current position in it. The bytes
        // from there to the end are the token expat still holds.
        if (XML_GetInputContext(parser.get(), &offset, &held) && std::size_t(held - offset) > limits::kXmlTokenBytes)
            archive.damaged(QStringLiteral("%1: an XML tag or comment at line %2 is longer than %3 bytes")
                                .arg(QString::fromUtf8(name))
                                .arg(XML_GetCurrentLineNumber(parser.get()))
                                .arg(limits::kXmlTokenBytes));
        // Runs after every chunk, the final empty one included; the reader uses it for progress
        // and to wait for the shared strings.
        if (afterChunk)
            afterChunk(stream);
        if (last)
            return;
    }
}

} // namespace dn
