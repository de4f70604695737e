/*
 * Checks the DATANORM file set of a directory and reports each finding to a sink and into a
 * CheckReport. run() picks the set's files by name and orders them groups, main, prices,
 * discounts. It maps each one read-only and passes it to checkFile(), which splits it into lines,
 * checks their CR LF endings and hands each line to checkLine(). checkLine() dispatches on the
 * record letter and checks the file, the field count and the field rules from the layout tables.
 * It records article numbers, long-text keys and groups in ViewTables keyed by views into the
 * mappings, so the files stay mapped until the Checker ends. References not resolved when read
 * wait until settleReferences(), which reports those still open after the last file, in reading
 * order.
 */
#include "check/filesetcheck.h"

#include "text/codepage850.h"
#include "check/viewtable.h"
#include "text/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <bitset>
#include <sys/mman.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <memory>
#include <string_view>
#include <tuple>

namespace dn {
namespace {

// Under CodePage::Dos, display() shows this four-byte sequence as one euro sign, checkBytes skips
// it and characters() counts it as one character; under other code pages its first byte is a
// control character.
constexpr std::string_view kEuroEscape("\x1b\x74\x13\xd5", 4);

// The file a record belongs in; checkLine compares each record's home kind with the kind of the
// file it is found in.
enum class FileKind { Groups, Main, Prices, Discounts };

struct SetFile {
    QString name;
    FileKind kind;
};

// file indexes m_files, -1 for the directory as a whole; line is 1-based, 0 for a whole file.
struct Location {
    int file = -1;
    qint64 line = 0;
};

// Under CodePage::Dos these high bytes pass checkBytes, and display() reads them as code page 850;
// other high bytes are read as Windows-1252.
bool isGermanDosByte(unsigned char b)
{
    switch (b) {
    case 0x84: case 0x94: case 0x81: case 0x8E: case 0x99: case 0x9A: case 0xE1:
        return true;
    default:
        return false;
    }
}

// Trims only spaces, not tabs or other blanks.
std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// True for an empty view, so callers that need at least one digit check for emptiness first.
bool allDigits(std::string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Upper-case digits with a lower-case prefix: 27 gives '0x1b', then '0X1B' after toUpper, then
// '0x1B'.
QString hexByte(unsigned char b)
{
    return QStringLiteral("0x%1").arg(uint(b), 2, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("0X"),
                                                                                           QStringLiteral("0x"));
}

// Field rules of the record layouts.
enum class Rule : std::uint8_t {
    Text,          // at most `width` characters
    Key,           // not empty (after blanks), at most `width` characters
    Flag,          // blank, or at most `width` digits
    Digits,        // at least one digit, nothing else
    DigitsOrBlank, // blank, or digits
    Price,         // 1 to `width` digits: whole cents without sign
};

// Field 0 is the record letter, so index 2 is the record's third field; findings name a field by
// index + 1.
struct FieldLayout {
    int index; // 0-based
    int width; // 0: not limited
    Rule rule;
    const char *name;
};

// A record, 13 fields: its article number goes into m_articles, field 11 is checked against the
// main groups of S records, and field 12 against the keys of T records.
constexpr FieldLayout kArticleFields[] = {
    {1, 1, Rule::Text, "processing flag"}, {2, 15, Rule::Key, "article number"},
    {3, 2, Rule::Flag, "text flag"},       {4, 40, Rule::Text, "short text 1"},
    {5, 40, Rule::Text, "short text 2"},   {6, 1, Rule::Flag, "price flag"},
    {7, 1, Rule::Flag, "price unit"},      {8, 4, Rule::Text, "unit"},
    {9, 8, Rule::Price, "price"},          {10, 4, Rule::Text, "discount group"},
    {11, 3, Rule::Text, "main product group"}, {12, 7, Rule::Text, "long-text key"},
};
// B record, 16 fields; its field 11 is referred to the product groups in checkLine, not through
// this table.
constexpr FieldLayout kExtraFields[] = {
    {1, 1, Rule::Text, "processing flag"}, {2, 15, Rule::Key, "article number"},
    {3, 15, Rule::Text, "match code"},     {4, 15, Rule::Text, "alternative article number"},
    {9, 13, Rule::DigitsOrBlank, "EAN"},
};
// T record, 10 fields: two text lines, each with its line number; the second line number may be
// blank.
constexpr FieldLayout kTextFields[] = {
    {1, 1, Rule::Text, "processing flag"}, {2, 7, Rule::Key, "long-text key"},
    {4, 0, Rule::Digits, "line number"},   {6, 40, Rule::Text, "text line"},
    {7, 0, Rule::DigitsOrBlank, "line number"}, {9, 40, Rule::Text, "text line"},
};
// Z record, 11 fields; only these three are checked, and its article number must have an A record
// somewhere in the set.
constexpr FieldLayout kScaleFields[] = {
    {1, 1, Rule::Text, "processing flag"},
    {2, 15, Rule::Key, "article number"},
    {8, 8, Rule::Price, "scale price"},
};
// P record: only the processing flag has a fixed place; the three article blocks get their layouts
// in checkLine.
constexpr FieldLayout kPriceHead[] = {
    {1, 1, Rule::Text, "processing flag"},
};
// S record, 6 fields; field 4, the product group, is registered in checkLine without a rule.
constexpr FieldLayout kGroupFields[] = {
    {2, 3, Rule::Text, "main product group"},
    {3, 40, Rule::Text, "description"},
    {5, 40, Rule::Text, "description"},
};

// Fields past this index are counted but not stored, so every reader checks an index against both
// count and kMaxFields.
constexpr int kMaxFields = 40;

// A line ending in ';' has an empty rest that is not counted: 'A;x;' gives count 2, and 'A;x'
// gives count 2 with rest 'x'.
struct Fields {
    std::array<std::string_view, kMaxFields> f;
    int count = 0;            // fields followed by ';' plus an unterminated rest
    std::string_view rest;    // text after the last ';'
};

// Splits `line` at ";" and tells whether it holds a byte below 0x20 or from
// 0x80 up: one pass over the bytes (lines are short, so a plain loop beats a
// search call per field).
bool splitFields(std::string_view line, Fields &out)
{
    out.count = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(line.data());
    const std::size_t n = line.size();
    unsigned special = 0;
    std::size_t start = 0;
    std::size_t i = 0;
    // Stores the field ending at `end` and starts the next one past the semicolon.
    auto field = [&](std::size_t end) {
        if (out.count < kMaxFields)
            out.f[std::size_t(out.count)] = line.substr(start, end - start);
        ++out.count;
        start = end + 1;
    };
#if defined(__SSE2__)
    // Sixteen bytes at a time: a signed compare with 0x20 finds the bytes
    // below 0x20 and those from 0x80 up at once.
    const __m128i semicolon = _mm_set1_epi8(';');
    const __m128i blank = _mm_set1_epi8(0x20);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        special |= unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, blank)));
        // Each set bit marks a semicolon; taking the lowest bit and clearing it with m & (m - 1)
        // emits the fields in order.
        for (unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, semicolon))); m != 0; m &= m - 1)
            field(i + unsigned(__builtin_ctz(m)));
    }
#endif
    // Handles the last bytes short of sixteen, or the whole line without SSE2.
    for (; i < n; ++i) {
        const unsigned char b = p[i];
        special |= unsigned(b < 0x20) | unsigned(b >= 0x80);
        if (b == ';')
            field(i);
    }
    // start never exceeds n; it equals n when the line ends in ';', which leaves the rest empty.
    out.rest = line.substr(std::min(start, n));
    if (!out.rest.empty()) {
        if (out.count < kMaxFields)
            out.f[std::size_t(out.count)] = out.rest;
        ++out.count;
    }
    return special != 0;
}

// A reference that could not be resolved when its record was read; settleReferences() looks it up
// again once every file is read. key points into a mapped file.
struct PendingReference {
    std::string_view key;
    Location at;
    char record; // 'A' (long text), 'B', 'Z'
};

// One product group without an S record: where it was first referred to, how often, and whether as
// a main group.
struct GroupReference {
    Location first;
    qint64 count = 0;
    bool main = false;
};

// One check run: the tables persist across all files of the set, so records in one file are found
// from another.
class Checker {
public:
    Checker(const CheckOptions &options, const FindingSink &sink, CheckReport &report)
        : m_options(options), m_sink(sink), m_report(report)
    {
    }

    void run(const QString &directory);

private:
    void report(FindingKind kind, int file, qint64 line, const QString &text);
    QString display(std::string_view bytes) const;
    QString quoted(std::string_view bytes) const;
    QString where(const Location &loc) const;

    void checkFile(int file, std::string_view content);
    void checkLine(int file, qint64 lineNo, std::string_view line);
    void checkBytes(int file, qint64 lineNo, std::string_view line);
    void checkHeader(int file, qint64 lineNo, std::string_view line);
    bool checkFieldCount(int file, qint64 lineNo, char letter, const Fields &fields, int expected);
    void checkField(int file, qint64 lineNo, char letter, const FieldLayout &layout, std::string_view value);
    template <std::size_t N>
    void checkFields(int file, qint64 lineNo, char letter, const Fields &fields, const FieldLayout (&layouts)[N])
    {
        for (const FieldLayout &s : layouts)
            if (s.index < fields.count && s.index < kMaxFields)
                checkField(file, lineNo, letter, s, fields.f[std::size_t(s.index)]);
    }
    int characters(std::string_view field) const;

    void articleRecord(int file, qint64 lineNo, const Fields &fields, bool fieldsValid);
    void referToArticle(int file, qint64 lineNo, char letter, std::string_view key);
    void referToGroup(int file, qint64 lineNo, std::string_view group, bool main);
    void settleReferences();

    const CheckOptions &m_options;
    const FindingSink &m_sink;
    CheckReport &m_report;

    std::vector<SetFile> m_files;
    std::vector<std::unique_ptr<QFile>> m_open; // mapped while the check runs
    // P records are looked up in m_articles only when the set has a main file; without one, every
    // P record would lack its article.
    bool m_haveMainFile = false;
    // Set by checkBytes for the current line, so characters() scans for escapes only then;
    // checkLine resets it for each line.
    bool m_lineHasEscape = false;

    // Maps each article number as written, blanks included, to the location of its first A record.
    ViewTable<Location> m_articles;
    ViewTable<char> m_textKeys;
    // Consecutive T records of one text share the key, so only the first of a run is inserted.
    std::string_view m_lastTextKey;
    // Untrimmed number of the latest A record; B and Z records that follow it need no lookup.
    std::string_view m_lastArticle;
    ViewTable<char> m_mainGroups;
    ViewTable<char> m_groups;
    // Keyed by group with a salt of 1 for main groups and 2 for others; m_missingGroupOrder keeps
    // the first-seen order for the report.
    ViewTable<GroupReference> m_missingGroups;
    std::vector<std::pair<std::string_view, unsigned>> m_missingGroupOrder;
    std::vector<PendingReference> m_pending;
    // One buffer reused for each line.
    Fields m_fields;
};

// Every finding is counted and passed to the sink, but only the first kKeptFindings are also kept
// in the report. A file index of -1 gives an empty file name.
void Checker::report(FindingKind kind, int file, qint64 line, const QString &text)
{
    Finding f{kind, file >= 0 ? m_files[std::size_t(file)].name : QString(), line, text};
    if (severityOf(kind) == Severity::Error)
        ++m_report.errors;
    else
        ++m_report.warnings;
    ++m_report.byKind[std::size_t(kind)];
    if (m_sink)
        m_sink(f);
    if (m_report.findings.size() < CheckReport::kKeptFindings)
        m_report.findings.push_back(std::move(f));
}

// Turns raw bytes into text for messages. Under Dos the escape becomes a euro sign; control bytes
// and 0x7F become the replacement character, and ASCII stays. A high byte goes through code page
// 850 when the set is Cp850 or the byte is one of isGermanDosByte's, and through Windows-1252
// otherwise.
QString Checker::display(std::string_view bytes) const
{
    QString out;
    out.reserve(qsizetype(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (m_options.codePage == CodePage::Dos && bytes.substr(i, 4) == kEuroEscape) {
            out += QChar(0x20AC);
            // Together with the loop's ++i, this skips all four bytes of the escape.
            i += 3;
        } else if (b < 0x20 || b == 0x7F) {
            out += QChar(0xFFFD);
        } else if (b < 0x80) {
            out += QLatin1Char(char(b));
        } else if (m_options.codePage == CodePage::Cp850 || isGermanDosByte(b)) {
            out += QChar(cp850ToUnicode(b));
        } else {
            out += fromWindows1252(bytes.substr(i, 1));
        }
    }
    return out;
}

QString Checker::quoted(std::string_view bytes) const
{
    // Values over 60 bytes are cut to 60 and end in '...': a 75-byte value shows only its first 60
    // bytes.
    constexpr std::size_t kShown = 60;
    if (bytes.size() > kShown)
        return u'\'' + display(bytes.substr(0, kShown)) + QStringLiteral("...'");
    return u'\'' + display(bytes) + u'\'';
}

QString Checker::where(const Location &loc) const
{
    return m_files[std::size_t(loc.file)].name + u':' + QString::number(loc.line);
}

// Counts bytes minus three for each escape, which counts as one character: 42 bytes with one
// escape give 39.
int Checker::characters(std::string_view field) const
{
    int n = int(field.size());
    if (m_lineHasEscape) {
        for (std::size_t p = 0; (p = field.find(kEuroEscape, p)) != std::string_view::npos; p += kEuroEscape.size())
            n -= int(kEuroEscape.size()) - 1;
    }
    return n;
}

void Checker::run(const QString &directory)
{
    m_report.directory = directory;
    const QFileInfo dirInfo(directory);
    if (!dirInfo.isDir()) {
        report(FindingKind::Unreadable, -1, 0,
               dirInfo.exists() ? QStringLiteral("is not a directory") : QStringLiteral("does not exist"));
        return;
    }

    // Matches a three-digit extension in any letter case, such as datanorm.002 or DATPREIS.001.
    static const QRegularExpression numbered(QStringLiteral("^(DATANORM|DATPREIS)\\.[0-9]{3}$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Hidden and system files are listed too, so a set file is found whatever its attributes; the
    // list comes sorted by name.
    const QStringList names = QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    std::vector<SetFile> groups, main, prices, discounts;
    for (const QString &name : names) {
        const QString upper = name.toUpper();
        // Fixed names are compared upper-cased, so datanorm.wrg is accepted too.
        if (upper == QLatin1String("DATANORM.WRG"))
            groups.push_back({name, FileKind::Groups});
        else if (upper == QLatin1String("DATANORM.RAB"))
            discounts.push_back({name, FileKind::Discounts});
        else if (numbered.match(name).hasMatch())
            (upper.startsWith(QLatin1String("DATANORM")) ? main : prices)
                .push_back({name, upper.startsWith(QLatin1String("DATANORM")) ? FileKind::Main : FileKind::Prices});
    }
    // Sorting by upper-cased name puts DATANORM.001 before datanorm.002 whatever the letter case.
    auto byUpperName = [](const SetFile &a, const SetFile &b) { return a.name.toUpper() < b.name.toUpper(); };
    std::sort(main.begin(), main.end(), byUpperName);
    std::sort(prices.begin(), prices.end(), byUpperName);
    // Groups first, so that references to them are known when the articles
    // come; articles before prices, so that prices find their articles.
    for (auto *list : {&groups, &main, &prices, &discounts})
        m_files.insert(m_files.end(), list->begin(), list->end());
    m_haveMainFile = !main.empty();
    if (m_files.empty()) {
        report(FindingKind::Unreadable, -1, 0,
               QStringLiteral("holds no DATANORM file set (DATANORM.001, DATANORM.WRG, DATPREIS.001, ...)"));
        return;
    }

    // A file that cannot be opened is reported and skipped, and it does not count in
    // m_report.files.
    for (int i = 0; i < int(m_files.size()); ++i) {
        auto file = std::make_unique<QFile>(QDir(directory).filePath(m_files[std::size_t(i)].name));
        if (!file->open(QIODevice::ReadOnly)) {
            report(FindingKind::Unreadable, i, 0, QStringLiteral("cannot be read: ") + file->errorString());
            continue;
        }
        const qint64 size = file->size();
        ++m_report.files;
        // An empty file is not mapped; checkFile reports it as having no header record.
        if (size == 0) {
            checkFile(i, std::string_view());
            continue;
        }
        const uchar *data = file->map(0, size);
        if (!data) {
            report(FindingKind::Unreadable, i, 0, QStringLiteral("cannot be read: ") + file->errorString());
            continue;
        }
        // Read once, front to back: ask for the pages ahead of time.
        ::madvise(const_cast<uchar *>(data), std::size_t(size), MADV_SEQUENTIAL);
        ::madvise(const_cast<uchar *>(data), std::size_t(size), MADV_WILLNEED);
        checkFile(i, std::string_view(reinterpret_cast<const char *>(data), std::size_t(size)));
        m_open.push_back(std::move(file)); // the hash sets point into the mapping
    }
    // Runs only after every file is read, so a reference to a record further on, such as a B
    // record before its A record, is not reported.
    settleReferences();
}

void Checker::checkFile(int file, std::string_view content)
{
    if (content.empty()) {
        report(FindingKind::Header, file, 0, QStringLiteral("the file is empty: it has no header record"));
        return;
    }
    const char *data = content.data();
    const std::size_t n = content.size();
    std::size_t pos = 0;
    qint64 lineNo = 0;
    // Lines end at LF, and a CR just before it is removed from the line; a file ending in CR LF
    // yields no empty line after the last one.
    while (pos < n) {
        ++lineNo;
        const char *start = data + pos;
        const void *lf = std::memchr(start, '\n', n - pos);
        std::size_t len;
        if (lf) {
            len = std::size_t(static_cast<const char *>(lf) - start);
            pos += len + 1;
        } else {
            len = n - pos;
            pos = n;
        }
        const bool cr = len > 0 && start[len - 1] == '\r';
        if (cr)
            --len;
        // Each line not ending in CR LF gets one LineEnd finding: 'x\n' ends in LF without CR, a
        // final 'x\r' in CR without LF, and a final 'x' in neither.
        if (!lf || !cr)
            report(FindingKind::LineEnd, file, lineNo,
                   lf   ? QStringLiteral("the line ends in LF without CR")
                   : cr ? QStringLiteral("the last line ends in CR without LF")
                        : QStringLiteral("the last line does not end in CR LF"));
        checkLine(file, lineNo, std::string_view(start, len));
    }
    m_report.lines += lineNo;
}

// Reports at most one control-character finding per line, for the first such byte at its 1-based
// position. Under Dos it also gives one code-page finding listing up to four distinct unexpected
// high bytes, in the order first seen.
void Checker::checkBytes(int file, qint64 lineNo, std::string_view line)
{
    const bool dos = m_options.codePage == CodePage::Dos;
    int control = -1;
    std::size_t controlAt = 0;
    std::bitset<128> misread;
    std::array<unsigned char, 128> order;
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (b < 0x20) {
            // Under other code pages the escape is not recognised, and its first byte is reported
            // as a control character.
            if (dos && b == 0x1B && line.substr(i, 4) == kEuroEscape) {
                m_lineHasEscape = true;
                i += 3;
                continue;
            }
            if (control < 0) {
                control = b;
                controlAt = i;
            }
        } else if (b >= 0x80 && dos && !isGermanDosByte(b) && !misread[b - 0x80]) {
            // misread marks each high byte once, so order holds at most 128 distinct bytes.
            misread[b - 0x80] = true;
            order[distinct++] = b;
        }
    }
    if (control >= 0)
        report(FindingKind::ControlCharacter, file, lineNo,
               QStringLiteral("control character %1 at position %2")
                   .arg(hexByte(static_cast<unsigned char>(control)))
                   .arg(controlAt + 1));
    if (distinct > 0) {
        QStringList parts;
        for (std::size_t k = 0; k < distinct && k < 4; ++k) {
            const std::string_view one(reinterpret_cast<const char *>(&order[k]), 1);
            QString meant = fromWindows1252(one);
            if (meant.at(0).unicode() < 0xA0) // the five bytes Windows-1252 leaves undefined
                meant = QString(QChar(0xFFFD));
            // Each part shows what the byte means in Windows-1252, its value, and what a code page
            // 850 reader makes of it.
            parts << QStringLiteral("'%1' (%2) as '%3'")
                         .arg(meant, hexByte(order[k]), QString(QChar(cp850ToUnicode(order[k]))));
        }
        // Distinct bytes from the fifth on are only counted: six distinct bytes end in '2 more'.
        if (distinct > 4)
            parts << QStringLiteral("%1 more").arg(distinct - 4);
        report(FindingKind::CodePage, file, lineNo,
               QStringLiteral("a code page 850 reader shows ") + parts.join(QStringLiteral(", ")));
    }
}

void Checker::checkHeader(int file, qint64 lineNo, std::string_view line)
{
    if (line.size() != 128)
        report(FindingKind::Header, file, lineNo,
               QStringLiteral("the header record has %1 characters, not 128").arg(line.size()));
    // min keeps substr from throwing on a line shorter than 2 bytes; a short line gives a date of
    // fewer than 6 bytes, which is reported.
    const std::string_view date = line.substr(std::min<std::size_t>(2, line.size()), 6);
    if (date.size() != 6 || !allDigits(date))
        report(FindingKind::Header, file, lineNo,
               QStringLiteral("the header record has no date DDMMYY in positions 3 to 8"));
    // Positions 124 and 125 are indices 123 and 124; the currency takes positions 126 to 128.
    if (line.size() < 125 || line.substr(123, 2) != "04")
        report(FindingKind::Header, file, lineNo,
               line.size() < 125 ? QStringLiteral("the header record has no format \"04\" in positions 124 and 125")
                                 : QStringLiteral("the header record is format %1, not \"04\"")
                                       .arg(quoted(line.substr(123, 2))));
    if (line.size() < 126 || trimBlanks(line.substr(125, 3)).empty())
        report(FindingKind::Header, file, lineNo, QStringLiteral("the header record has no currency"));
}

// Reports both a missing final ';' and a wrong count, so one line can get two findings. The rest
// counts as a field, so 12 terminated fields plus rest 'x' pass the count of 13 but fail the ';'
// test.
bool Checker::checkFieldCount(int file, qint64 lineNo, char letter, const Fields &fields, int expected)
{
    bool ok = true;
    if (!fields.rest.empty()) {
        report(FindingKind::FieldCount, file, lineNo,
               QStringLiteral("%1 record: the last field %2 is not followed by \";\"")
                   .arg(QLatin1Char(letter))
                   .arg(quoted(fields.rest)));
        ok = false;
    }
    if (fields.count != expected) {
        report(FindingKind::FieldCount, file, lineNo,
               QStringLiteral("%1 record with %2 fields; the format has %3")
                   .arg(QLatin1Char(letter))
                   .arg(fields.count)
                   .arg(expected));
        ok = false;
    }
    return ok;
}

void Checker::checkField(int file, qint64 lineNo, char letter, const FieldLayout &layout, std::string_view value)
{
    // Built only for a finding: this runs for every field of every record.
    auto head = [&] {
        return QStringLiteral("%1 record, field %2 (%3) ")
            .arg(QLatin1Char(letter))
            .arg(layout.index + 1)
            .arg(QLatin1String(layout.name));
    };
    const std::string_view trimmed = trimBlanks(value);
    switch (layout.rule) {
    case Rule::Text:
    case Rule::Key:
        if (layout.rule == Rule::Key && trimmed.empty()) {
            report(FindingKind::EmptyField, file, lineNo, head() + QStringLiteral("is empty"));
            return;
        }
        break;
    case Rule::Flag:
    case Rule::DigitsOrBlank:
        if (trimmed.empty())
            return;
        // A blank value is fine; otherwise the whole value, blanks included, must be digits, so '
        // 1' is reported.
        if (!allDigits(value)) {
            report(FindingKind::NotDigits, file, lineNo, head() + quoted(value) + QStringLiteral(" is not digits"));
            return;
        }
        break;
    case Rule::Digits:
        // Unlike Flag, a value of only blanks is reported as not digits, since no trimming is
        // applied here.
        if (value.empty() || !allDigits(value)) {
            report(FindingKind::NotDigits, file, lineNo,
                   head() + (value.empty() ? QStringLiteral("is empty, not digits")
                                         : quoted(value) + QStringLiteral(" is not digits")));
            return;
        }
        break;
    case Rule::Price:
        // A minus sign followed by digits is reported as negative rather than as not digits; '-'
        // alone or '-1a' falls to the next test.
        if (value.size() > 1 && value.front() == '-' && allDigits(value.substr(1))) {
            report(FindingKind::NegativePrice, file, lineNo, head() + quoted(value) + QStringLiteral(" is negative"));
            return;
        }
        if (value.empty() || !allDigits(value)) {
            report(FindingKind::NotDigits, file, lineNo,
                   head() + (value.empty() ? QStringLiteral("is empty, not whole cents")
                                         : quoted(value) + QStringLiteral(" is not whole cents (unsigned digits)")));
            return;
        }
        // Price width counts digits as bytes, and the check ends here without the character count
        // below.
        if (layout.width > 0 && int(value.size()) > layout.width)
            report(FindingKind::FieldWidth, file, lineNo,
                   head() + quoted(value) + QStringLiteral(" has %1 digits, at most %2").arg(value.size()).arg(layout.width));
        return;
    }
    // Text, Key, Flag, Digits and DigitsOrBlank values that passed their rule have their width
    // checked in characters, with an escape counted as one.
    if (layout.width > 0) {
        const int chars = characters(value);
        if (chars > layout.width)
            report(FindingKind::FieldWidth, file, lineNo,
                   head() + quoted(value) + QStringLiteral(" has %1 characters, at most %2").arg(chars).arg(layout.width));
    }
}

void Checker::checkLine(int file, qint64 lineNo, std::string_view line)
{
    Fields &fields = m_fields;
    // Must be cleared before splitFields, because checkBytes runs, and can set it, only for lines
    // with bytes below 0x20 or from 0x80 up.
    m_lineHasEscape = false;
    if (splitFields(line, fields))
        checkBytes(file, lineNo, line);
    const FileKind kind = m_files[std::size_t(file)].kind;
    if (line.empty()) {
        report(FindingKind::RecordType, file, lineNo, QStringLiteral("empty line"));
        return;
    }
    const char letter = line.front();
    // A first line that is not V is reported and then still checked as a record.
    if (lineNo == 1) {
        if (letter == 'V') {
            checkHeader(file, lineNo, line);
            return;
        }
        report(FindingKind::Header, file, lineNo, QStringLiteral("the file does not start with a header record V"));
    } else if (letter == 'V') {
        report(FindingKind::Header, file, lineNo, QStringLiteral("a header record V after the first line"));
        return;
    }

    FileKind home;
    switch (letter) {
    case 'A': case 'B': case 'T': case 'Z':
        home = FileKind::Main;
        break;
    case 'P':
        home = FileKind::Prices;
        break;
    case 'S':
        home = FileKind::Groups;
        break;
    // These records are accepted in any file of the set, without checks.
    case 'C': case 'D': case 'E': case 'G': case 'J': case 'K': case 'R':
        return; // other DATANORM 4.0 records: not checked
    default:
        report(FindingKind::RecordType, file, lineNo,
               QStringLiteral("unknown record type %1").arg(quoted(line.substr(0, 1))));
        return;
    }
    // A record in the wrong file is reported once and not checked further, so its keys are not
    // registered.
    if (home != kind) {
        report(FindingKind::RecordType, file, lineNo,
               QStringLiteral("%1 record in %2: readers look for it in %3")
                   .arg(QLatin1Char(letter))
                   .arg(m_files[std::size_t(file)].name)
                   .arg(home == FileKind::Main     ? QStringLiteral("DATANORM.001")
                        : home == FileKind::Prices ? QStringLiteral("DATPREIS.001")
                                                   : QStringLiteral("DATANORM.WRG")));
        return;
    }

    // The letter must be the whole first field, so 'AB;...' is reported here.
    if (fields.f[0].size() != 1) {
        report(FindingKind::RecordType, file, lineNo,
               QStringLiteral("the record letter %1 is not followed by \";\"").arg(quoted(line.substr(0, 1))));
        return;
    }
    // Out-of-range fields read as empty, so records with too few fields can still be looked at.
    auto field = [&](int i) { return i < fields.count && i < kMaxFields ? fields.f[std::size_t(i)] : std::string_view(); };

    switch (letter) {
    case 'A': {
        const bool ok = checkFieldCount(file, lineNo, letter, fields, 13);
        if (ok)
            checkFields(file, lineNo, letter, fields, kArticleFields);
        // Called even when the count is wrong, so the article number is registered and duplicates
        // are found in malformed records too.
        articleRecord(file, lineNo, fields, ok);
        break;
    }
    case 'B':
        if (checkFieldCount(file, lineNo, letter, fields, 16)) {
            checkFields(file, lineNo, letter, fields, kExtraFields);
            // The group reference needs a correct count, while the article reference is followed
            // either way.
            referToGroup(file, lineNo, trimBlanks(field(11)), false);
        }
        referToArticle(file, lineNo, letter, field(2));
        break;
    case 'Z':
        if (checkFieldCount(file, lineNo, letter, fields, 11))
            checkFields(file, lineNo, letter, fields, kScaleFields);
        referToArticle(file, lineNo, letter, field(2));
        break;
    case 'T': {
        // The records of one text follow each other: one insert per text.
        if (const std::string_view key = trimBlanks(field(2)); !key.empty() && key != m_lastTextKey) {
            m_textKeys.insert(key, 0);
            m_lastTextKey = key;
        }
        if (!checkFieldCount(file, lineNo, letter, fields, 10))
            break;
        checkFields(file, lineNo, letter, fields, kTextFields);
        if (trimBlanks(field(6)).empty() && trimBlanks(field(9)).empty())
            report(FindingKind::EmptyLongText, file, lineNo, QStringLiteral("long-text record without text"));
        break;
    }
    case 'S':
        if (checkFieldCount(file, lineNo, letter, fields, 6))
            checkFields(file, lineNo, letter, fields, kGroupFields);
        // Groups are registered whether or not the count is right.
        if (!trimBlanks(field(2)).empty())
            m_mainGroups.insert(trimBlanks(field(2)), 0);
        if (!trimBlanks(field(4)).empty())
            m_groups.insert(trimBlanks(field(4)), 0);
        break;
    case 'P': {
        const bool ok = checkFieldCount(file, lineNo, letter, fields, 29);
        if (ok)
            checkFields(file, lineNo, letter, fields, kPriceHead);
        // Up to three articles, nine fields each.
        for (int block = 0; block < 3; ++block) {
            // Blocks take indices 2 to 10, 11 to 19 and 20 to 28, reported one higher. A block
            // with a blank article number is skipped, and only the first block must have one.
            const int base = 2 + 9 * block;
            const std::string_view article = field(base);
            if (trimBlanks(article).empty()) {
                if (block == 0)
                    report(FindingKind::EmptyField, file, lineNo,
                           QStringLiteral("P record, field 3 (article number) is empty"));
                continue;
            }
            if (ok) {
                const FieldLayout layouts[] = {
                    {base, 15, Rule::Key, "article number"},
                    {base + 1, 1, Rule::Flag, "price flag"},
                    {base + 2, 8, Rule::Price, "price"},
                    {base + 3, 1, Rule::Flag, "discount flag"},
                };
                checkFields(file, lineNo, letter, fields, layouts);
            }
            // Looked up now, not deferred: main files are read before price files, so the A
            // records of the main files are already known. The key is untrimmed, as in m_articles.
            if (m_haveMainFile && !m_articles.find(article))
                report(FindingKind::MissingArticle, file, lineNo,
                       QStringLiteral("P record for article number %1, which has no A record").arg(quoted(article)));
        }
        break;
    }
    default:
        break;
    }
}

void Checker::articleRecord(int file, qint64 lineNo, const Fields &fields, bool fieldsValid)
{
    // With fewer than three fields, there is no article number to register.
    if (fields.count < 3)
        return;
    const std::string_view key = fields.f[2];
    if (!trimBlanks(key).empty()) {
        m_lastArticle = key;
        const auto [existing, inserted] = m_articles.insert(key, Location{file, lineNo});
        // The first A record keeps the number, and each later one is reported with the location of
        // the first.
        if (!inserted)
            report(FindingKind::DuplicateArticle, file, lineNo,
                   QStringLiteral("article number %1 already has an A record at %2").arg(quoted(key), where(*existing)));
    }
    if (!fieldsValid)
        return;
    referToGroup(file, lineNo, trimBlanks(fields.f[11]), true);
    const std::string_view text = trimBlanks(fields.f[12]);
    // A long text not yet seen may come later in the same or a later file, so the reference waits
    // in m_pending.
    if (!text.empty() && !m_textKeys.find(text))
        m_pending.push_back({text, Location{file, lineNo}, 'A'});
}

void Checker::referToArticle(int file, qint64 lineNo, char letter, std::string_view key)
{
    // B and Z records follow their A record: most need no lookup.
    if (key == m_lastArticle || trimBlanks(key).empty() || m_articles.find(key))
        return;
    m_pending.push_back({key, Location{file, lineNo}, letter});
}

void Checker::referToGroup(int file, qint64 lineNo, std::string_view group, bool main)
{
    // S records come only from DATANORM.WRG, which is read first, so a group not found now is
    // missing from the set.
    if (group.empty() || (main ? m_mainGroups : m_groups).find(group))
        return;
    // Main groups and groups are counted apart: the same text may name both.
    const unsigned salt = main ? 1u : 2u;
    // insert returns the existing entry for a repeated group, so only the first reference's
    // location is kept while the count grows.
    const auto [ref, inserted] = m_missingGroups.insert(group, GroupReference{Location{file, lineNo}, 0, main}, salt);
    if (inserted)
        m_missingGroupOrder.emplace_back(group, salt);
    ++ref->count;
}

void Checker::settleReferences()
{
    struct Late {
        FindingKind kind;
        Location at;
        QString text;
    };
    std::vector<Late> late;
    // Pending references are looked up again now that every file is read, and those still missing
    // become findings.
    for (const PendingReference &p : m_pending) {
        if (p.record == 'A') {
            if (!m_textKeys.find(p.key))
                late.push_back({FindingKind::MissingLongText, p.at,
                                QStringLiteral("A record refers to long text %1, which has no T record")
                                    .arg(quoted(p.key))});
        } else if (!m_articles.find(p.key)) {
            late.push_back({FindingKind::MissingArticle, p.at,
                            QStringLiteral("%1 record for article number %2, which has no A record")
                                .arg(QLatin1Char(p.record))
                                .arg(quoted(p.key))});
        }
    }
    const bool haveGroupFile =
        std::any_of(m_files.begin(), m_files.end(), [](const SetFile &f) { return f.kind == FileKind::Groups; });
    // One finding for each missing group, at its first reference, in the order the groups were
    // first met.
    for (const auto &[group, salt] : m_missingGroupOrder) {
        const GroupReference &ref = *m_missingGroups.find(group, salt);
        QString text = QStringLiteral("%1 %2 has no S record in %3")
                           .arg(ref.main ? QStringLiteral("main product group") : QStringLiteral("product group"))
                           .arg(quoted(group))
                           .arg(haveGroupFile ? QStringLiteral("DATANORM.WRG")
                                              : QStringLiteral("the set (there is no DATANORM.WRG)"));
        // A group referred to three times ends in ' (3 references)'.
        if (ref.count > 1)
            text += QStringLiteral(" (%1 references)").arg(ref.count);
        late.push_back({FindingKind::MissingProductGroup, ref.first, text});
    }
    // In reading order, like the findings of the files themselves.
    std::stable_sort(late.begin(), late.end(), [](const Late &x, const Late &y) {
        // The sort is stable, so findings on one line keep their order, with pending references
        // before groups. They are still reported after all findings from the files themselves.
        return std::tie(x.at.file, x.at.line) < std::tie(y.at.file, y.at.line);
    });
    for (const Late &l : late)
        report(l.kind, l.at.file, l.at.line, l.text);
}

} // namespace

Severity severityOf(FindingKind kind)
{
    // Kinds are ordered by severity: every kind not below CodePage is a warning, so a kind's place
    // in the enum sets its severity.
    return int(kind) >= int(FindingKind::CodePage) ? Severity::Warning : Severity::Error;
}

QString kindName(FindingKind kind)
{
    switch (kind) {
    case FindingKind::Unreadable: return QStringLiteral("unreadable");
    case FindingKind::RecordType: return QStringLiteral("record type");
    case FindingKind::FieldCount: return QStringLiteral("field count");
    case FindingKind::FieldWidth: return QStringLiteral("field width");
    case FindingKind::EmptyField: return QStringLiteral("empty field");
    case FindingKind::NotDigits: return QStringLiteral("not digits");
    case FindingKind::NegativePrice: return QStringLiteral("negative price");
    case FindingKind::Header: return QStringLiteral("header record");
    case FindingKind::LineEnd: return QStringLiteral("line end");
    case FindingKind::ControlCharacter: return QStringLiteral("control character");
    case FindingKind::DuplicateArticle: return QStringLiteral("duplicate article number");
    case FindingKind::MissingArticle: return QStringLiteral("record without article");
    case FindingKind::MissingLongText: return QStringLiteral("missing long text");
    case FindingKind::CodePage: return QStringLiteral("code page 850");
    case FindingKind::EmptyLongText: return QStringLiteral("long text without text");
    case FindingKind::MissingProductGroup: return QStringLiteral("product group without S record");
    }
    // Reached only for a value outside the named kinds.
    return QString();
}

QString Finding::toString(const QString &directory) const
{
    QString path = file;
    if (!directory.isEmpty())
        path = file.isEmpty() ? directory : QDir(directory).filePath(file);
    QString out = path;
    if (line > 0)
        out += u':' + QString::number(line);
    out += severity() == Severity::Error ? QStringLiteral(": error: ") : QStringLiteral(": warning: ");
    return out + text;
}

QString CheckReport::summaryLine() const
{
    // For example, one header finding and nothing else gives '1 error (1 header record), 0
    // warnings'.
    auto counted = [](qint64 n, const char *one, const char *many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    auto kinds = [this](Severity s) {
        QStringList parts;
        for (int k = 0; k < kFindingKindCount; ++k)
            if (byKind[std::size_t(k)] > 0 && severityOf(FindingKind(k)) == s)
                parts << QStringLiteral("%1 %2").arg(byKind[std::size_t(k)]).arg(kindName(FindingKind(k)));
        return parts.isEmpty() ? QString() : QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
    };
    return counted(errors, "error", "errors") + kinds(Severity::Error) + QStringLiteral(", ") +
           counted(warnings, "warning", "warnings") + kinds(Severity::Warning);
}

CheckReport checkFileSet(const QString &directory, const CheckOptions &options, const FindingSink &sink)
{
    CheckReport report;
    // The Checker, and with it every file mapping, ends with this statement.
    Checker(options, sink, report).run(directory);
    return report;
}

} // namespace dn
