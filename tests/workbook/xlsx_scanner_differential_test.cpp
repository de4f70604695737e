// The fast sheet scanner against expat: many random sheets, read both ways,
// must give the same cells, the same last content row and the same failures.
// The scanner may give up (XmlScanUnsupported) only on XML outside its subset.
#include "base/errors.h"
#include "workbook/cellstore.h"
#include "workbook/xlsx/worksheetcells.h"
#include "workbook/xlsx/worksheetparser.h"
#include "workbook/xml/xmlscanner.h"
#include "workbook/zip/ziparchive.h"
#include "support/workbookfixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace dn;

namespace {

// Builds random worksheet XML from a seeded mt19937, so a seed gives the same sheet on every run
// and a failing sheet can be rebuilt from its seed; with `exotic` set, texts may also hold
// comments, CDATA sections and carriage returns.
class SheetGenerator {
public:
    explicit SheetGenerator(unsigned seed) : m_rng(seed) {}

    // `exotic`: also constructs that only expat handles.
    std::string sheet(bool exotic)
    {
        // One sheet in four puts the prefix "x:" on every element and declares it with xmlns:x, so
        // the readers see prefixed as well as unprefixed names.
        m_prefix = pick(4) == 0 ? "x:" : "";
        const std::string ns = m_prefix.empty() ? "xmlns" : "xmlns:x";
        std::string xml;
        if (pick(2))
            xml += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
        xml += "<" + m_prefix + "worksheet " + ns + "=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        xml += el("dimension", " ref=\"A1:Z9\"", "") + el("cols", "", el("col", " min=\"1\" max=\"2\"", ""));
        xml += "<" + m_prefix + "sheetData>";
        int row = 0;
        // pick(25) gives 0 to 24 rows, so the empty sheetData is among the cases.
        const int rows = pick(25);
        for (int r = 0; r < rows; ++r) {
            // Row numbers advance by 1, and one time in four by up to 2 more, e.g. 1, 2, 5, 6, so
            // rows can be skipped; at most 24 rows of step 3 end at row 72.
            row += 1 + (pick(4) == 0 ? pick(3) : 0);
            // One row in five has no r attribute.
            const bool rowRef = pick(5) != 0;
            std::string cells;
            int column = 0;
            const int count = pick(8);
            for (int k = 0; k < count; ++k) {
                // Columns advance by 1, or one time in three by up to 60 more, so a row of up to 7
                // cells can reach far past column 45.
                column += 1 + (pick(3) == 0 ? pick(60) : 0);
                cells += cell(row, column, exotic);
            }
            const std::string attrs = (rowRef ? attr("r", std::to_string(row)) : "") + (pick(3) == 0 ? attr("spans", "1:5") : "");
            // A row without cells is handed to el half the time, which may self-close it;
            // otherwise it gets an explicit start and end tag around its cells.
            xml += cells.empty() && pick(2) ? el("row", attrs, "") : "<" + m_prefix + "row" + attrs + ">" + cells + "</" + m_prefix + "row>";
            if (!rowRef)
                row = row; // the reader counts on from the previous row
        }
        xml += "</" + m_prefix + "sheetData>" + el("pageMargins", " left=\"0.7\"", "") + "</" + m_prefix + "worksheet>";
        return xml;
    }

    // Uniform integer in [0, n - 1]; n must be at least 1, which is why callers that pass a size
    // skip empty input first.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

private:
    // XML allows any of these blanks before a name, either quote and blanks around '=', so each
    // variant must give the same attribute.
    std::string attr(const std::string &name, const std::string &value)
    {
        const char *space[] = {" ", "  ", "\n ", "\t"};
        const std::string q = pick(4) == 0 ? "'" : "\"";
        return space[pick(4)] + name + (pick(6) == 0 ? " = " : "=") + q + value + q;
    }

    // Half the elements without content are written self-closing, with or without a blank before
    // "/>"; an end tag is written as "name >" one time in five.
    std::string el(const std::string &name, const std::string &attrs, const std::string &content)
    {
        if (content.empty() && pick(2))
            return "<" + m_prefix + name + attrs + (pick(3) == 0 ? " />" : "/>");
        return "<" + m_prefix + name + attrs + ">" + content + "</" + m_prefix + name + (pick(5) == 0 ? " >" : ">");
    }

    // Joins 0 to 4 pieces: entity and character references, _xHHHH_ escapes, multi-byte UTF-8,
    // blanks, and characters that text may hold unescaped. In exotic mode each piece is, one time
    // in eight, one of the four exotic ones instead.
    std::string text(bool exotic)
    {
        static const char *pieces[] = {"a", "Kupfer", " ", "  ", "&amp;", "&lt;", "&gt;", "&quot;", "&apos;",
                                       "&#228;", "&#x20AC;", "_x000D_", "_x005F_x0041_", "ä", "€", "\xF0\x9F\x98\x80",
                                       "\n", "\t", ">", "'", "\"", "0", "1.5", "x_"};
        static const char *exoticPieces[] = {"<!-- c -->", "<![CDATA[<b>]]>", "\r\n", "\r"};
        std::string s;
        const int n = pick(5);
        for (int i = 0; i < n; ++i)
            s += exotic && pick(8) == 0 ? exoticPieces[pick(4)] : pieces[pick(24)];
        return s;
    }

    std::string cell(int row, int column, bool exotic)
    {
        std::string attrs;
        std::string ref;
        // Turns the 1-based column into letters in bijective base 26, e.g. 28: (28 - 1) % 26 = 1
        // gives 'B', then c = 27 / 26 = 1 gives 'A', so "AB".
        for (int c = column; c > 0; c = (c - 1) / 26)
            ref.insert(ref.begin(), char('A' + (c - 1) % 26));
        // One cell in six has no r attribute, so both readers must place it the same way without
        // one.
        const bool withRef = pick(6) != 0;
        // The empty entry writes no t attribute at all.
        const char *types[] = {"", "n", "s", "str", "b", "e", "inlineStr", "d"};
        const std::string type = types[pick(8)];
        std::vector<std::string> parts;
        if (withRef)
            parts.push_back(attr("r", ref + std::to_string(row)));
        if (!type.empty())
            parts.push_back(attr("t", type));
        if (pick(2))
            parts.push_back(attr("s", std::to_string(pick(4))));
        // Attribute order is shuffled so that no order of r, t and s can be relied on.
        std::shuffle(parts.begin(), parts.end(), m_rng);
        for (const std::string &p : parts)
            attrs += p;

        std::string content;
        // One cell in four gets an f element, shared (t and si) or not, with or without formula
        // text, before its value.
        if (pick(4) == 0)
            content += el("f", pick(2) ? attr("t", "shared") + attr("si", "0") : "", pick(2) ? "A1&amp;&quot;x&quot;" : "");
        const std::string t = type;
        // An inline string is either one t, sometimes with xml:space="preserve", or one or two
        // rich runs with run properties; one time in four a phonetic rPh follows.
        if (t == "inlineStr") {
            std::string is;
            const int runs = pick(3);
            if (runs == 0)
                is = el("t", pick(2) ? attr("xml:space", "preserve") : "", text(exotic));
            for (int i = 0; i < runs; ++i)
                is += el("r", "", el("rPr", "", el("b", "", "")) + el("t", "", text(exotic)));
            if (pick(4) == 0)
                is += el("rPh", attr("sb", "0") + attr("eb", "1"), el("t", "", "ph"));
            content += el("is", "", is);
        } else if (pick(6) != 0) {
            std::string v;
            if (t == "s")
                v = std::to_string(pick(5));
            else if (t == "b")
                v = pick(2) ? "1" : "0";
            else if (t == "e")
                v = pick(2) ? "#N/A" : "#DIV/0!";
            else if (t == "str")
                v = text(exotic);
            else if (t == "d")
                v = pick(2) ? "2024-03-15T06:00:00" : "2023-01-01";
            else
                v = pick(3) == 0 ? "&#49;2.5" : std::to_string(pick(100000) - 500) + (pick(2) ? ".25" : "");
            content += el("v", "", v);
        }
        if (content.empty() && pick(2))
            return "<" + m_prefix + "c" + attrs + "/>";
        return "<" + m_prefix + "c" + attrs + ">" + content + "</" + m_prefix + "c>";
    }

    // pick and std::shuffle draw from this one engine, so the order of the calls fixes the sheet
    // each seed yields; reordering them changes every generated sheet.
    std::mt19937 m_rng;
    std::string m_prefix;
};

// What a read produced: every cell in a generous window, or the failure.
struct Outcome {
    // Set when the fast scanner throws XmlScanUnsupported; the other fields then stay empty.
    bool unsupported = false;
    bool failed = false;
    // One string per non-empty cell, "name|type|format|number|text", so two reads compare with
    // EXPECT_EQ and print readably.
    std::vector<std::string> cells;
    int lastContentRow = 0;
};

// Reads sheet.xml from the zip at `path` with either reader into a fresh CellStore; the
// dereference of find assumes the entry exists, which compare ensures by writing it.
Outcome readSheet(const QString &path, bool fast)
{
    Outcome outcome;
    ZipArchive archive(path);
    const std::uint64_t index = *archive.find("sheet.xml");
    CellStore store(path, ReadOptions{40, 30});
    // Shared strings are added before the sheet is read; index 4 is "vier", which the tag-split
    // test expects for a t="s" cell with value 4.
    for (const char *s : {"zero", " ", "two_x000D_", "", "vier"})
        store.sharedStrings().add(s);
    const std::vector<NumberFormatKind> formats = {NumberFormatKind::General, NumberFormatKind::Date,
                                                   NumberFormatKind::Currency};
    WorksheetCells cells(store, path, formats, false);
    try {
        if (fast)
            scanWorksheet(archive, index, cells, {});
        else
            readWorksheetWithExpat(archive, index, cells, {});
        // Both calls sit inside the try, so a WorkbookError they throw counts as a failed read
        // too.
        store.sharedStringsComplete();
        store.finish();
    } catch (const XmlScanUnsupported &) {
        outcome.unsupported = true;
        return outcome;
    } catch (const WorkbookError &) {
        outcome.failed = true;
        return outcome;
    }
    // 80 rows cover every row the generator can write (row 72 at most).
    for (int r = 1; r <= 80; ++r) {
        for (int c = 1; c <= 45; ++c) {
            const CellValue v = store.cell(r, c);
            if (v.type != CellType::Empty)
                outcome.cells.push_back(cellName(r, c).toStdString() + "|" + std::to_string(int(v.type)) + "|"
                                        + std::to_string(int(v.format)) + "|" + std::to_string(v.number) + "|"
                                        + v.text.toStdString());
        }
    }
    outcome.lastContentRow = store.lastContentRow();
    return outcome;
}

// Writes the XML as the zip's only entry, then reads it with expat and with the scanner. If the
// scanner gives up, only whether that was allowed is checked; otherwise failure, cells and last
// content row must all agree.
void compare(const QString &path, const std::string &xml, bool mayBeUnsupported)
{
    test::writeZip(path, {{"sheet.xml", xml}});
    const Outcome expat = readSheet(path, false);
    const Outcome fast = readSheet(path, true);
    if (fast.unsupported) {
        EXPECT_TRUE(mayBeUnsupported) << xml;
        return;
    }
    EXPECT_EQ(fast.failed, expat.failed) << xml;
    EXPECT_EQ(fast.cells, expat.cells) << xml;
    EXPECT_EQ(fast.lastContentRow, expat.lastContentRow) << xml;
}

TEST(XlsxScannerDifferential, PlainSheetsReadAlike)
{
    test::TempDir dir;
    // HasFailure stops the loop at the first failing seed, keeping the output to one sheet.
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SheetGenerator generator(seed);
        compare(dir.path("plain.xlsx"), generator.sheet(false), false);
        if (HasFailure())
            return;
    }
}

TEST(XlsxScannerDifferential, ExoticSheetsReadAlikeOrFallBack)
{
    test::TempDir dir;
    for (unsigned seed = 1000; seed <= 1200; ++seed) {
        SheetGenerator generator(seed);
        compare(dir.path("exotic.xlsx"), generator.sheet(true), true);
        if (HasFailure())
            return;
    }
}

TEST(XlsxScannerDifferential, DamagedSheetsFailAlikeOrFallBack)
{
    test::TempDir dir;
    for (unsigned seed = 2000; seed <= 2300; ++seed) {
        SheetGenerator generator(seed);
        // A plain sheet is damaged at one random byte: truncated there, overwritten by one of the
        // ten bytes of the literal (markup characters, a control byte and more), or deleted.
        std::string xml = generator.sheet(false);
        if (xml.empty())
            continue;
        const std::size_t at = std::size_t(generator.pick(int(xml.size())));
        switch (generator.pick(3)) {
        case 0:
            xml.resize(at); // truncated
            break;
        case 1:
            xml[at] = "<>&\"'/=x\x01\xC3"[generator.pick(10)];
            break;
        default:
            xml.erase(at, 1);
        }
        compare(dir.path("damaged.xlsx"), xml, true);
        if (HasFailure())
            return;
    }
}

// Text is handed over as it comes, chunk by chunk: a chunk may end inside a
// character or a reference, at every byte of them, and inside a run of
// blanks between tags that is longer than a chunk.
TEST(XlsxScannerDifferential, TextsSplitAcrossChunksAtEveryByte)
{
    test::TempDir dir;
    // The chunk size these tests assume for the scanner's input.
    constexpr std::size_t kChunk = 256 * 1024;
    // 21 bytes: two multi-byte characters around an entity reference, a plain byte and a character
    // reference.
    const std::string piece = "\xE2\x82\xAC&amp;x&#x20AC;\xF0\x9F\x98\x80";
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += piece;
    const std::string head = "<worksheet><sheetData><row r=\"1\">";
    const std::string open = "<c r=\"A1\" t=\"inlineStr\"><is><t>";
    for (std::size_t shift = 0; shift <= piece.size(); ++shift) {
        // Text starts at kChunk - 2100 + shift, so the chunk ends 2100 - shift bytes into it;
        // shift 0 to 21 puts that end at every byte of the 100th piece.
        const std::size_t padding = kChunk - head.size() - open.size() - 100 * piece.size() + shift;
        const std::string xml = head + std::string(padding, ' ') + open + text + "</t></is></c></row><row r=\"2\">" +
                                std::string(3 * kChunk, '\n') + "<c r=\"B2\"><v>7</v></c></row></sheetData></worksheet>";
        compare(dir.path("split.xlsx"), xml, false);
        // Two cells confirm B2 survives the run of 3 * kChunk newlines, and A1 must hold 300
        // copies with every reference decoded.
        const Outcome fast = readSheet(dir.path("split.xlsx"), true);
        ASSERT_EQ(fast.cells.size(), 2u) << shift;
        EXPECT_EQ(fast.cells[0], "A1|1|0|0.000000|" + QString::fromUtf8("€&x€😀").repeated(300).toStdString()) << shift;
        if (HasFailure())
            return;
    }
}

// Chunks are scanned where they were inflated; a tag cut by a chunk's end is
// completed from the next one: a cut at every byte of a row's tags, a tag
// longer than a chunk, and a byte order mark before the declaration.
TEST(XlsxScannerDifferential, TagsSplitAcrossChunksAtEveryByte)
{
    test::TempDir dir;
    constexpr std::size_t kChunk = 256 * 1024;
    const std::string head =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"urn:x\"><x:sheetData><x:row r=\"1\"/>";
    const std::string row = "<x:row r=\"2\"><x:c r=\"A2\" s=\"1\" t=\"s\"><x:v>4</x:v></x:c><x:c r=\"B2\" t=\"str\" "
                            "y=\"a&amp;b\"><x:v>q&lt;</x:v></x:c><x:c r=\"C2\"/><x:c r=\"D2\"><x:v>-7</x:v></x:c></x:row>";
    // The z attribute alone is longer than a chunk, so this tag cannot fit in one.
    const std::string longTag = "<x:row r=\"3\"><x:c r=\"A3\" t=\"str\" z=\"" + std::string(kChunk + 100, 'z')
        + "\"><x:v>long</x:v></x:c></x:row>";
    // A2 reads shared string 4, B2 "q<", C2 has nothing and is absent, D2 is the number -7; the
    // unknown attributes y and z leave the values alone.
    const std::vector<std::string> expected = {"A2|1|0|0.000000|vier", "B2|1|0|0.000000|q<", "D2|2|0|-7.000000|",
                                               "A3|1|0|0.000000|long"};
    for (std::size_t shift = 0; shift <= row.size(); ++shift) {
        // head + padding + row ends at kChunk + shift, so the chunk end falls row.size() - shift
        // bytes into the row: after it at shift 0, before it at the last shift.
        const std::string padding(kChunk - head.size() - row.size() + shift, ' ');
        const std::string xml = head + padding + row + longTag + "</x:sheetData></x:worksheet>";
        compare(dir.path("split.xlsx"), xml, false);
        EXPECT_EQ(readSheet(dir.path("split.xlsx"), true).cells, expected) << shift;
        if (HasFailure())
            return;
    }
}

// Random sheets whose cells straddle the end of the first chunk, at a random
// byte of whatever lies there: a tag, a name, a value, a reference, a
// character of several bytes.
TEST(XlsxScannerDifferential, SheetsCutByAChunkEndReadAlike)
{
    test::TempDir dir;
    constexpr std::size_t kChunk = 256 * 1024;
    for (unsigned seed = 3000; seed <= 3300; ++seed) {
        SheetGenerator generator(seed);
        // Every third seed is exotic, and only then may the scanner give up.
        const bool exotic = seed % 3 == 0;
        std::string xml = generator.sheet(exotic);
        // Blanks inserted after the sheetData start tag move the byte at open + cut to offset
        // kChunk, the first byte of the second chunk; blanks there are ignorable content.
        const std::size_t open = xml.find("sheetData>") + std::string("sheetData>").size();
        const std::size_t rest = xml.size() - open;
        if (rest == 0)
            continue;
        const std::size_t cut = std::size_t(generator.pick(int(rest)));
        xml.insert(open, std::string(kChunk - open - cut, ' '));
        compare(dir.path("cut.xlsx"), xml, exotic);
        if (HasFailure())
            return;
    }
}

// The scanner checks long texts and attribute values 16 bytes at a time: a
// reference, a byte it must refuse or hand to expat, or a multi-byte
// character at every offset of such a block and across two of them.
TEST(XlsxScannerDifferential, SpecialBytesAtEveryOffsetOfLongValues)
{
    test::TempDir dir;
    // Pieces that end a 16-byte check early: references, a raw '<' and '&', blanks including CR,
    // control bytes, and UTF-8 sequences of two to four bytes, complete or not.
    const char *pieces[] = {"&amp;", "&#228;", "<", "&", "\t", "\n", "\r", "\x01", "\x7F", "\xC3\xA4", "\xC3",
                            "\xE2\x82\xAC", "\xEF\xBF\xBE", "\xF0\x9F\x98\x80"};
    for (const char *piece : pieces) {
        // Offsets 0 to 40 within 48 bytes place each piece at every position of the first three
        // blocks, straddling both block edges; the value appears both as text and as an attribute
        // value.
        for (std::size_t offset = 0; offset <= 40; ++offset) {
            std::string value(48, 'x');
            value.insert(offset, piece);
            const std::string xml = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + value
                + "</t></is></c><c r=\"B1\" t=\"str\" x=\"" + value + "\"><v>1</v></c></row></sheetData></worksheet>";
            compare(dir.path("long.xlsx"), xml, true);
            if (HasFailure())
                return;
        }
    }
}

} // namespace

// Found by fuzzing: XML the scanner took and expat refused, or the reverse.
TEST(XlsxScannerDifferential, FuzzedSheetsReadAlikeOrFallBack)
{
    const std::string head = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    const std::string tail = "</sheetData></worksheet>";
    const std::vector<std::string> sheetData = {
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c><\xD9\x9C/></row>", // a name may not start with a combining mark
        "<row r=\"1\" \xD9\x9C=\"1\"><c r=\"A1\"><v>1</v></c></row>",
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c><x\xC2\xB7\xC3\xA4/></row>", // allowed, read alike
        "<row r=\"1\"><c r=\"A1\" t=\"s\" t=\"inlineStr\"><is><t>x</t></is></c></row>", // an attribute twice
        "<row r=\"1\" r=\"1\"><c r=\"A1\"><v>1</v></c></row>",
    };
    test::TempDir dir;
    for (const std::string &data : sheetData) {
        compare(dir.path("fuzzed.xlsx"), head + data + tail, true);
        if (HasFailure())
            return;
    }
}
