// The workings of the fast XML scanner (see xmlscanner.h), as templates over
// the handler class: a reader whose handler class is final gets the handler's
// calls, several for every cell of a sheet, as direct calls the compiler can
// inline. scanXmlEntry() is the same over any XmlHandler.
#pragma once

#include "workbook/readlimits.h"
#include "workbook/xml/xmlparser.h"
#include "workbook/xml/xmlscanner.h"
#include "workbook/zip/ziparchive.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dn::xmlscan {

// Throws XmlScanUnsupported.
[[noreturn]] void unsupported();

// Checks characters that plain XML carries unchanged: no control characters
// (tab and line feed only where allowed), no CR (XML would normalise it),
// valid UTF-8, and in an attribute value no '<'. Returns whether `s` holds a
// '&' (a reference to resolve).
bool checkCharacters(std::string_view s, bool inAttribute);

// Resolves entity and character references of `s` into `out`.
void decodeReferences(std::string_view s, std::string &out);

// Where the text `s` can be cut so that the piece before the cut holds no
// incomplete UTF-8 sequence and no incomplete reference.
std::size_t completeTextEnd(std::string_view s);


// More attributes than this on one tag are left to expat.
inline constexpr std::size_t kMaxScannedAttributes = 32;

// Byte classes for the loops over tags and short texts, one lookup per byte.
enum : std::uint8_t {
    kNameStart = 1, // may begin an XML name (ASCII range)
    kNameInner = 2, // may continue one
    kPlainValue = 4, // stands for itself in an attribute value
    kPlainText = 8, // stands for itself in a text
    kSpace = 16, // XML white space
};

inline constexpr std::array<std::uint8_t, 256> kByteClass = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        const bool inner = start || (c >= '0' && c <= '9') || c == '.' || c == '-';
        std::uint8_t v = 0;
        if (start)
            v |= kNameStart;
        if (inner)
            v |= kNameInner;
        if (c >= 0x20 && c < 0x80 && c != '&' && c != '<')
            v |= kPlainValue | kPlainText;
        if (c == '\t' || c == '\n')
            v |= kPlainText;
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
            v |= kSpace;
        table[std::size_t(c)] = v;
    }
    return table;
}();

inline std::uint8_t byteClass(char c)
{
    return kByteClass[static_cast<unsigned char>(c)];
}

inline bool isSpace(char c)
{
    return byteClass(c) & kSpace;
}

// Names are a few bytes long: inline loops beat the calls to memcmp and
// to a reverse search.
inline bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Where the local name of `name` starts (after the last ':').
inline std::size_t localNameStart(std::string_view name)
{
    for (std::size_t i = name.size(); i > 0; --i) {
        if (name[i - 1] == ':')
            return i;
    }
    return 0;
}

// Moves p past an XML name and refuses what does not end at white space or
// at `stop`. XML names in the ASCII range only: which other characters a
// name may hold depends on their Unicode class; the names of every part a
// reader looks at are ASCII, so a name beyond it is left to expat.
inline char *skipName(char *p, const char *end, char stop)
{
    if (p == end || !(byteClass(*p) & kNameStart))
        unsupported();
    ++p;
    while (p < end && (byteClass(*p) & kNameInner))
        ++p;
    if (p < end && *p != stop && !isSpace(*p))
        unsupported();
    return p;
}

// Tags and the text between them are short: an inline loop beats a call to
// memchr. The buffer nearly always reaches far past the token, so the first
// 16 bytes are compared at once.
inline const char *findChar(const char *p, const char *end, char c)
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

template <class Handler>
class Scanner {
public:
    explicit Scanner(Handler &handler) : m_handler(handler) {}

    // Consumes the complete tokens of data[pos, size) and moves pos past
    // them; `complete` says that the data ends with the end of a token (or
    // of the document). Returns false when the handler finished early.
    bool scan(char *data, std::size_t size, std::size_t &pos, bool complete)
    {
        char *const end = data + size;
        m_dataEnd = end;
        while (pos < size) {
            if (data[pos] != '<') {
                const char *lt = findChar(data + pos, end, '<');
                if (!lt) {
                    if (!complete) {
                        // The text goes on in the next chunk: what is complete
                        // goes to the handler now, so that a long text is
                        // neither held nor searched again.
                        const std::size_t cut = pos + completeTextEnd(std::string_view(data + pos, size - pos));
                        if (cut > pos) {
                            text(std::string_view(data + pos, cut - pos));
                            pos = cut;
                        }
                        return !m_handler.stopped();
                    }
                    text(std::string_view(data + pos, size - pos));
                    pos = size;
                    return true;
                }
                const std::size_t textEnd = std::size_t(lt - data);
                text(std::string_view(data + pos, textEnd - pos));
                pos = textEnd;
                if (m_handler.stopped())
                    return false;
                continue;
            }
            if (const Leaf found = leaf(data + pos + 1, end); found.after) {
                // A start tag, its text and its end tag, all plain: the
                // calls the three would give, in one step.
                const std::string_view name(data + pos + 1, found.nameSize);
                const std::string_view local = name.substr(localNameStart(name));
                const std::size_t textBegin = pos + found.nameSize + 2;
                const std::size_t textEnd = std::size_t(found.textEnd - data);
                m_sawAnything = true;
                m_attributes[0] = nullptr;
                m_handler.startElement(local, m_attributes.data());
                pos = textBegin;
                if (m_handler.stopped())
                    return false;
                if (textEnd > textBegin) {
                    m_handler.characters(std::string_view(data + textBegin, textEnd - textBegin));
                    pos = textEnd;
                    if (m_handler.stopped())
                        return false;
                }
                m_handler.endElement(local);
                pos = std::size_t(found.after - data);
                if (m_handler.stopped())
                    return false;
                continue;
            }
            const char *gt = findChar(data + pos, end, '>');
            if (!gt) {
                if (complete)
                    unsupported();
                return true;
            }
            const std::size_t tagEnd = std::size_t(gt - data);
            tag(data + pos + 1, data + tagEnd);
            pos = tagEnd + 1;
            if (m_handler.stopped())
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
    // Texts of leaves (a cell's value) are short; longer ones take the
    // general way.
    static constexpr std::size_t kLeafText = 64;

    struct Leaf {
        char *after = nullptr; // past its end tag
        std::size_t nameSize = 0;
        char *textEnd = nullptr;
    };

    // With `p` just past a '<': an element without attributes that holds
    // nothing but a short text of plain ASCII (or nothing), as in <v>12</v>,
    // when all of it lies before `end` and inside the root. `after` is null
    // for anything else, which the general way reads.
    Leaf leaf(char *p, char *end) const
    {
        // End tags and the like fail the first test.
        if (p == end || !(byteClass(*p) & kNameStart) || m_rootClosed || m_stack.empty()
            || m_stack.size() >= std::size_t(limits::kXmlDepth))
            return {};
        char *q = p + 1;
        while (q < end && (byteClass(*q) & kNameInner))
            ++q;
        const std::size_t nameSize = std::size_t(q - p);
        if (q == end || *q != '>' || nameSize > 16)
            return {};
        char *t = q + 1;
        char *const textLimit = end - t > std::ptrdiff_t(kLeafText) ? t + kLeafText : end;
#if defined(__SSE2__)
        // Sixteen at a time: up to the first byte that is not plain ASCII
        // text ('<' ends the text; a long text or any other byte gives up
        // at once, the general way reads it).
        for (; end - t >= 16; t += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t));
            const __m128i control = _mm_andnot_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
            const __m128i stop = _mm_or_si128(
                control, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
            if (const int found = _mm_movemask_epi8(stop)) {
                t += __builtin_ctz(unsigned(found));
                break;
            }
            if (t + 16 >= textLimit)
                return {};
        }
#endif
        while (t < textLimit && *t != '<' && (byteClass(*t) & kPlainText))
            ++t;
        if (t >= textLimit || *t != '<' || std::size_t(end - t) < nameSize + 3 || t[1] != '/'
            || t[nameSize + 2] != '>')
            return {};
        for (std::size_t i = 0; i < nameSize; ++i)
            if (t[2 + i] != p[i])
                return {};
        return {t + nameSize + 3, nameSize, t};
    }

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
        // A cell's value is a few ASCII bytes: checked here, byte by byte;
        // longer texts go to the 16-byte loop of checkCharacters().
        bool plain = s.size() < 16;
        for (std::size_t i = 0; plain && i < s.size(); ++i)
            plain = byteClass(s[i]) & kPlainText;
        if (plain || !checkCharacters(s, false)) {
            m_handler.characters(s);
        } else {
            decodeReferences(s, m_text);
            m_handler.characters(m_text);
        }
    }

    // A tag between '<' and '>' (exclusive); the bytes may be overwritten.
    [[gnu::always_inline]] void tag(char *begin, char *end)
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
            if (m_stack.empty())
                unsupported();
            const OpenElement element = m_stack.back();
            m_stack.pop_back();
            const std::size_t open = m_stack.empty() ? 0 : m_stack.back().end;
            if (!sameName(std::string_view(m_names.data() + open, element.end - open), name))
                unsupported();
            m_namesSize = open;
            m_handler.endElement(name.substr(element.local));
            if (m_stack.empty())
                m_rootClosed = true;
            return;
        }
        if (m_rootClosed)
            unsupported();
        const bool empty = end[-1] == '/';
        if (empty)
            --end;
        char *p = skipName(begin, end, ' ');
        const std::string_view name(begin, std::size_t(p - begin));
        std::size_t attributeCount = 0;
        while (p < end) {
            // Every attribute is preceded by white space.
            if (!isSpace(*p))
                unsupported();
            do
                ++p;
            while (p < end && isSpace(*p));
            if (p == end)
                break;
            char *attrName = p;
            p = skipName(p, end, '=');
            char *attrNameEnd = p;
            while (p < end && isSpace(*p))
                ++p;
            if (p == end || *p != '=')
                unsupported();
            const std::string_view attrNameView(attrName, std::size_t(attrNameEnd - attrName));
            // An attribute given twice makes the document malformed; expat
            // says so. Tags of a sheet carry a handful of attributes, so
            // comparing with the earlier ones is cheap; a tag with more
            // goes to expat, which hashes them.
            if (attributeCount == kMaxScannedAttributes)
                unsupported();
            for (std::size_t i = 0; i < attributeCount; ++i)
                if (sameName(attrNameView, m_attributeNames[i]))
                    unsupported();
            m_attributeNames[attributeCount++] = attrNameView;
            ++p;
            while (p < end && isSpace(*p))
                ++p;
            if (p == end || (*p != '"' && *p != '\''))
                unsupported();
            const char quote = *p++;
            char *value = p;
            // Plain ASCII up to the quote is the rule; anything else is
            // checked (and references resolved) below.
#if defined(__SSE2__)
            // 16 bytes at a time, reading on past the tag within the data.
            for (const __m128i q = _mm_set1_epi8(quote); p < end && m_dataEnd - p >= 16; p += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i stop = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))),
                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
                const int found = _mm_movemask_epi8(stop);
                if (found != 0) {
                    p = std::min(p + __builtin_ctz(unsigned(found)), end);
                    break;
                }
            }
            if (p > end)
                p = end;
#endif
            while (p < end && *p != quote && (byteClass(*p) & kPlainValue))
                ++p;
            if (p < end && *p != quote) {
                while (p < end && *p != quote)
                    ++p;
                if (p == end)
                    unsupported();
                const std::string_view raw(value, std::size_t(p - value));
                char *valueEnd = p;
                if (checkCharacters(raw, true)) {
                    decodeReferences(raw, m_text);
                    if (m_text.find_first_of("\t\n\r") != std::string::npos)
                        unsupported(); // expat would normalise these
                    std::memcpy(value, m_text.data(), m_text.size()); // never longer than raw
                    valueEnd = value + m_text.size();
                }
                *valueEnd = '\0';
            } else {
                if (p == end)
                    unsupported();
                *p = '\0';
            }
            ++p;
            *attrNameEnd = '\0';
            m_attributes[2 * attributeCount - 2] = attrName;
            m_attributes[2 * attributeCount - 1] = value;
        }
        m_attributes[2 * attributeCount] = nullptr;
        const std::size_t localStart = localNameStart(name);
        const std::string_view local = name.substr(localStart);
        if (!empty) {
            if (m_stack.size() >= std::size_t(limits::kXmlDepth))
                unsupported(); // expat names the bound
            // 8 bytes of room past the names, so that a short name is
            // copied with one 8-byte move rather than a call.
            if (m_names.size() - m_namesSize < name.size() + 8)
                m_names.resize(std::max(2 * m_names.size(), m_namesSize + name.size() + 8));
            if (name.size() <= 8 && m_dataEnd - name.data() >= 8)
                std::memcpy(m_names.data() + m_namesSize, name.data(), 8);
            else
                std::memcpy(m_names.data() + m_namesSize, name.data(), name.size());
            m_namesSize += name.size();
            m_stack.push_back({m_namesSize, localStart});
        }
        m_handler.startElement(local, m_attributes.data());
        if (empty) {
            if (!m_handler.stopped())
                m_handler.endElement(local);
            if (m_stack.empty())
                m_rootClosed = true;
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

    Handler &m_handler;
    const char *m_dataEnd = nullptr; // of the data scan() works on
    // The names of the open elements, one after the other; where each ends
    // and where its local name starts.
    struct OpenElement {
        std::size_t end;
        std::size_t local;
    };
    std::vector<char> m_names = std::vector<char>(256);
    std::size_t m_namesSize = 0;
    std::vector<OpenElement> m_stack;
    std::array<const char *, 2 * kMaxScannedAttributes + 1> m_attributes;
    std::array<std::string_view, kMaxScannedAttributes> m_attributeNames;
    std::string m_text;
    bool m_rootClosed = false;
    bool m_sawAnything = false;
};

template <class Handler>
void scanEntry(const ZipArchive &archive, std::uint64_t index, Handler &handler, bool readAhead,
               const std::function<void(const EntryStream &)> &afterChunk)
{
    EntryStream stream(archive, index, readAhead);
    const char *entryName = zip_get_name(archive.handle(), index, 0);
    const char *part = entryName ? entryName : "?";
    handler.resetState(nullptr);
    Scanner<Handler> scanner(handler);
    // Chunks are scanned in place; only a token that a chunk leaves
    // unfinished is copied, here, and completed from the next chunk.
    std::string tail;
    bool bomChecked = false;
    const auto scanned = [&](bool goOn) {
        if (handler.failed())
            archive.damaged(QString::fromUtf8(part) + QStringLiteral(": ") + handler.failure());
        return goOn;
    };
    for (;;) {
        const std::span<char> next = stream.nextWritable();
        char *data = next.data();
        std::size_t size = next.size();
        const bool last = size == 0;
        if (!bomChecked) {
            if (!last && tail.size() + size < 3) {
                tail.append(data, size);
                continue;
            }
            bomChecked = true;
            std::string head = tail;
            head.append(data, std::min<std::size_t>(size, 3));
            if (head.starts_with("\xEF\xBB\xBF")) {
                const std::size_t fromTail = std::min<std::size_t>(tail.size(), 3);
                tail.erase(0, fromTail);
                data += 3 - fromTail;
                size -= 3 - fromTail;
            }
        }
        if (!tail.empty()) {
            // The unfinished token ends at the first '>' (a tag) or '<' (a
            // text) of the chunk; what the tail holds was searched before.
            const bool inTag = tail[0] == '<';
            const char *found = findChar(data, data + size, inTag ? '>' : '<');
            const std::size_t take = found ? std::size_t(found - data) + (inTag ? 1 : 0) : size;
            tail.append(data, take);
            data += take;
            size -= take;
            std::size_t pos = 0;
            if (!scanned(scanner.scan(tail.data(), tail.size(), pos, found || last)))
                return;
            tail.erase(0, pos);
            if (!tail.empty() && tail[0] == '<' && tail.size() > limits::kXmlTokenBytes)
                unsupported(); // expat names the bound
        }
        if (tail.empty()) {
            std::size_t pos = 0;
            if (!scanned(scanner.scan(data, size, pos, last)))
                return;
            tail.assign(data + pos, size - pos);
            if (!tail.empty() && tail[0] == '<' && tail.size() > limits::kXmlTokenBytes)
                unsupported();
        }
        if (afterChunk)
            afterChunk(stream);
        if (last) {
            scanner.finish();
            return;
        }
    }
}

} // namespace dn::xmlscan
