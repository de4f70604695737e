#include "workbook/xml/xmlscanner.h"

#include "workbook/xml/ooxmlescape.h"
#include "text/utf8lead.h"
#include "workbook/readlimits.h"
#include "workbook/xml/xmlparser.h"
#include "workbook/zip/ziparchive.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dn {

namespace {

[[noreturn]] void unsupported()
{
    throw XmlScanUnsupported();
}

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// Checks characters that plain XML carries unchanged: no control characters
// (tab and line feed only where allowed), no CR (XML would normalise it),
// valid UTF-8, and in an attribute value no '<'. Returns whether `s` holds a
// '&' (a reference to resolve).
bool checkCharacters(std::string_view s, bool inAttribute)
{
    bool amp = false;
    for (std::size_t i = 0; i < s.size();) {
#if defined(__SSE2__)
        // Printable ASCII 16 bytes at a time: as signed bytes, control
        // characters and the bytes of multi-byte sequences are below 0x20.
        while (i + 16 <= s.size()) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.data() + i));
            const int special = _mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
            amp = amp || _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&'))) != 0;
            if (inAttribute && _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))) != 0)
                unsupported();
            if (special != 0) {
                i += std::size_t(__builtin_ctz(unsigned(special)));
                break;
            }
            i += 16;
        }
        if (i >= s.size())
            break;
#endif
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 && b < 0x80) {
            amp = amp || b == '&';
            if (inAttribute && b == '<')
                unsupported();
            ++i;
            continue;
        }
        if (b == '\n' || b == '\t') {
            if (inAttribute)
                unsupported(); // attribute values are normalised to spaces
            ++i;
            continue;
        }
        if (b < 0x80)
            unsupported();
        const Utf8Lead lead = utf8Lead(b);
        if (lead.continuation < 0)
            unsupported();
        const int needed = lead.continuation;
        unsigned char low = lead.low, high = lead.high;
        if (i + std::size_t(needed) >= s.size())
            unsupported();
        for (int k = 1; k <= needed; ++k) {
            const auto c = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if (c < low || c > high)
                unsupported();
            low = 0x80, high = 0xBF;
        }
        // U+FFFE and U+FFFF are not XML characters.
        if (b == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF && static_cast<unsigned char>(s[i + 2]) >= 0xBE)
            unsupported();
        i += std::size_t(needed) + 1;
    }
    return amp;
}

// XML names in the ASCII range. Which other characters a name may hold
// depends on their Unicode class; the names of every part a reader looks at
// are ASCII, so a name beyond it is left to expat.
void checkName(std::string_view name)
{
    if (name.empty())
        unsupported();
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        const bool inner = (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!start && !(i > 0 && inner))
            unsupported();
    }
}


// Resolves entity and character references of `s` into `out`.
void decodeReferences(std::string_view s, std::string &out)
{
    out.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, amp - i));
        const std::size_t semi = s.find(';', amp);
        if (semi == std::string_view::npos || semi - amp > 12)
            unsupported();
        const std::string_view ref = s.substr(amp + 1, semi - amp - 1);
        if (ref == "amp")
            out += '&';
        else if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "quot")
            out += '"';
        else if (ref == "apos")
            out += '\'';
        else if (ref.size() >= 2 && ref[0] == '#') {
            std::uint32_t c = 0;
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty() || digits.size() > 8)
                unsupported();
            for (char d : digits) {
                int v;
                if (d >= '0' && d <= '9')
                    v = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    v = d - 'A' + 10;
                else
                    unsupported();
                c = c * (hex ? 16 : 10) + std::uint32_t(v);
            }
            const bool valid = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
                || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
            if (!valid)
                unsupported();
            appendUtf8(out, c);
        } else {
            unsupported();
        }
        i = semi + 1;
    }
}

// Where the text from `pos` to the end of `buf` can be cut so that the piece
// before the cut holds no incomplete UTF-8 sequence and no incomplete
// reference.
std::size_t completeTextEnd(const std::string &buf, std::size_t pos)
{
    std::size_t end = buf.size();
    for (std::size_t k = 1; k <= 3 && end >= pos + k; ++k) {
        const auto b = static_cast<unsigned char>(buf[end - k]);
        if (b < 0x80)
            break;
        if (b >= 0xC0) {
            const int continuation = utf8Lead(b).continuation;
            if (continuation < 0 || std::size_t(continuation) >= k)
                end -= k;
            break;
        }
    }
    // A reference is at most 12 bytes long (decodeReferences refuses longer ones).
    const std::size_t from = end - pos > 16 ? end - 16 : pos;
    const std::size_t amp = std::string_view(buf).substr(from, end - from).rfind('&');
    if (amp != std::string_view::npos && buf.find(';', from + amp) >= end)
        end = from + amp;
    return std::max(end, pos);
}

// Tags and the text between them are short: an inline loop beats a call to
// memchr. The buffer nearly always reaches far past the token, so the first
// 16 bytes are compared at once.
const char *findChar(const char *p, const char *end, char c)
{
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    for (; end - p >= 16; p += 16) {
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), needle));
        if (found != 0)
            return p + __builtin_ctz(unsigned(found));
    }
#endif
    for (; p < end; ++p) {
        if (*p == c)
            return p;
    }
    return nullptr;
}

class Scanner {
public:
    explicit Scanner(XmlHandler &handler) : m_handler(handler) {}

    // Consumes complete tokens of buf from pos; returns false when the
    // handler finished early.
    bool scan(std::string &buf, std::size_t &pos, bool last)
    {
        while (pos < buf.size()) {
            if (buf[pos] != '<') {
                const char *lt = findChar(buf.data() + pos, buf.data() + buf.size(), '<');
                if (!lt) {
                    if (!last) {
                        // The text goes on in the next chunk: what is complete
                        // goes to the handler now, so that a long text is
                        // neither held nor searched again.
                        const std::size_t cut = completeTextEnd(buf, pos);
                        if (cut > pos) {
                            text(std::string_view(buf).substr(pos, cut - pos));
                            pos = cut;
                        }
                        return !m_handler.failed() && !m_handler.finishedEarly();
                    }
                    text(std::string_view(buf).substr(pos));
                    pos = buf.size();
                    return true;
                }
                const std::size_t end = std::size_t(lt - buf.data());
                text(std::string_view(buf).substr(pos, end - pos));
                pos = end;
                if (m_handler.failed() || m_handler.finishedEarly())
                    return false;
                continue;
            }
            // The part of an unfinished tag searched before is not searched again.
            const char *gt = findChar(buf.data() + pos + m_tagSearched, buf.data() + buf.size(), '>');
            if (!gt) {
                if (last)
                    unsupported();
                m_tagSearched = buf.size() - pos;
                if (m_tagSearched > limits::kXmlTokenBytes)
                    unsupported(); // expat names the bound
                return true;
            }
            m_tagSearched = 0;
            const std::size_t end = std::size_t(gt - buf.data());
            tag(buf.data() + pos + 1, buf.data() + end);
            pos = end + 1;
            if (m_handler.failed() || m_handler.finishedEarly())
                return false;
        }
        return true;
    }

    void finish() const
    {
        if (!m_rootClosed)
            unsupported(); // expat names the error
    }

private:
    void text(std::string_view s)
    {
        m_sawAnything = true;
        if (m_stack.empty()) {
            for (char c : s) {
                if (!isSpace(c))
                    unsupported(); // outside the root only white space, which nobody sees
            }
            return;
        }
        if (!checkCharacters(s, false)) {
            m_handler.characters(s);
        } else {
            decodeReferences(s, m_text);
            m_handler.characters(m_text);
        }
    }

    // A tag between '<' and '>' (exclusive); the bytes may be overwritten.
    void tag(char *begin, char *end)
    {
        if (begin == end)
            unsupported();
        if (*begin == '?') {
            declaration(std::string_view(begin, std::size_t(end - begin)));
            return;
        }
        m_sawAnything = true;
        if (*begin == '!')
            unsupported();
        if (*begin == '/') {
            std::string_view name(begin + 1, std::size_t(end - begin - 1));
            while (!name.empty() && isSpace(name.back()))
                name.remove_suffix(1);
            if (m_stack.empty() || m_stack.back() != name)
                unsupported();
            m_stack.pop_back();
            m_handler.endElement(localName(name));
            if (m_stack.empty())
                m_rootClosed = true;
            return;
        }
        if (m_rootClosed)
            unsupported();
        const bool empty = end[-1] == '/';
        if (empty)
            --end;
        char *p = begin;
        while (p < end && !isSpace(*p))
            ++p;
        const std::string_view name(begin, std::size_t(p - begin));
        checkName(name);
        m_attributes.clear();
        while (p < end) {
            // Every attribute is preceded by white space; the first
            // separator is overwritten by the element name's terminator.
            if (!isSpace(*p))
                unsupported();
            while (p < end && isSpace(*p))
                ++p;
            if (p == end)
                break;
            char *attrName = p;
            while (p < end && *p != '=' && !isSpace(*p))
                ++p;
            char *attrNameEnd = p;
            while (p < end && isSpace(*p))
                ++p;
            if (p == end || *p != '=')
                unsupported();
            checkName(std::string_view(attrName, std::size_t(attrNameEnd - attrName)));
            ++p;
            while (p < end && isSpace(*p))
                ++p;
            if (p == end || (*p != '"' && *p != '\''))
                unsupported();
            const char quote = *p++;
            char *value = p;
            while (p < end && *p != quote)
                ++p;
            if (p == end)
                unsupported();
            char *valueEnd = p++;
            const std::string_view raw(value, std::size_t(valueEnd - value));
            if (checkCharacters(raw, true)) {
                decodeReferences(raw, m_text);
                if (m_text.find_first_of("\t\n\r") != std::string::npos)
                    unsupported(); // expat would normalise these
                std::memcpy(value, m_text.data(), m_text.size()); // never longer than raw
                valueEnd = value + m_text.size();
            }
            *attrNameEnd = '\0';
            *valueEnd = '\0';
            m_attributes.push_back(attrName);
            m_attributes.push_back(value);
        }
        m_attributes.push_back(nullptr);
        const std::string_view local = localName(name);
        std::string nameCopy(name);
        m_handler.startElement(local, m_attributes.data());
        if (empty) {
            if (!m_handler.failed() && !m_handler.finishedEarly())
                m_handler.endElement(localName(nameCopy));
            if (m_stack.empty())
                m_rootClosed = true;
        } else {
            if (m_stack.size() >= std::size_t(limits::kXmlDepth))
                unsupported(); // expat names the bound
            m_stack.push_back(std::move(nameCopy));
        }
    }

    void declaration(std::string_view pi)
    {
        // Only the XML declaration as writers put it, first, in UTF-8;
        // anything else is expat's to accept or refuse.
        if (m_sawAnything || !pi.starts_with("?xml") || !pi.ends_with("?"))
            unsupported();
        pi = pi.substr(4, pi.size() - 5);
        const auto pseudoAttribute = [&pi](std::string_view name, std::initializer_list<std::string_view> values) {
            std::string_view rest = pi;
            if (rest.empty() || !isSpace(rest[0]))
                return false;
            while (!rest.empty() && isSpace(rest[0]))
                rest.remove_prefix(1);
            if (!rest.starts_with(name) || rest.size() < name.size() + 1 || rest[name.size()] != '=')
                return false;
            rest.remove_prefix(name.size() + 1);
            for (std::string_view value : values) {
                for (char quote : {'"', '\''}) {
                    const std::string quoted = quote + std::string(value) + quote;
                    if (rest.starts_with(quoted)) {
                        pi = rest.substr(quoted.size());
                        return true;
                    }
                }
            }
            return false;
        };
        if (!pseudoAttribute("version", {"1.0"}))
            unsupported();
        pseudoAttribute("encoding", {"UTF-8", "utf-8"});
        pseudoAttribute("standalone", {"yes", "no"});
        for (char c : pi) {
            if (!isSpace(c))
                unsupported();
        }
        m_sawAnything = true;
    }

    XmlHandler &m_handler;
    std::vector<std::string> m_stack;
    std::vector<const char *> m_attributes;
    std::string m_text;
    std::size_t m_tagSearched = 0; // bytes of an unfinished tag searched for its '>'
    bool m_rootClosed = false;
    bool m_sawAnything = false;
};

} // namespace

void scanXmlEntry(const ZipArchive &archive, std::uint64_t index, XmlHandler &handler, bool readAhead,
                  const std::function<void(const EntryStream &)> &afterChunk)
{
    EntryStream stream(archive, index, readAhead);
    const char *entryName = zip_get_name(archive.handle(), index, 0);
    const char *part = entryName ? entryName : "?";
    handler.resetState(nullptr);
    Scanner scanner(handler);
    std::string buf;
    std::size_t pos = 0;
    bool first = true;
    for (;;) {
        const std::string_view chunk = stream.next();
        const bool last = chunk.empty();
        buf.erase(0, pos);
        pos = 0;
        buf.append(chunk);
        if (first && buf.size() >= 3) {
            if (buf.starts_with("\xEF\xBB\xBF"))
                pos = 3;
            first = false;
        }
        const bool goOn = scanner.scan(buf, pos, last);
        if (handler.failed())
            archive.damaged(QString::fromUtf8(part) + QStringLiteral(": ") + handler.failure());
        if (!goOn)
            return;
        if (afterChunk)
            afterChunk(stream);
        if (last) {
            scanner.finish();
            return;
        }
    }
}

} // namespace dn
