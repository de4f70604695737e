// make-bench-workbook OUT.xlsx|OUT.ods|OUT.csv [ROWS]
//
// Writes the benchmark article workbook the way spreadsheet programs write it: every string in
// the shared-strings table (numbered in order of first use), numbers as plain <v> values with a
// style, one <row r=".." spans="1:25"> per article. The content is deterministic, so runs on
// different days compare. The two big parts are streamed into temporary files beside OUT and
// deflated by libzip when the archive is closed; memory stays at a few tens of MiB. Named .ods
// or .csv, OUT receives the same sheet in that form instead (bench_mirror.h).
#include "bench_mirror.h"
#include "bench_output.h"
#include "bench_package.h"
#include "bench_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bench {
namespace {

constexpr std::uint64_t maxRows = 1048575; // data rows below the heading row

constexpr std::array<std::string_view, 25> headings = {
    "Artikel-Nr.",   "Bezeichnung1",  "Bezeichnung2",  "Warengruppe",
    "Warengruppenbezeichnung",        "Listenpreis",   "Kundenpreis",
    "Mengeneinheit", "Verpackungseinheit",             "Langtext",
    "EAN",           "Matchcode",     "Rabattgruppe",  "Rabatt",
    "Rabattgruppenbezeichnung",       "Staffelmenge1", "Staffelpreis1",
    "Staffelmenge2", "Staffelpreis2", "Staffelmenge3", "Staffelpreis3",
    "Staffelmenge4", "Staffelpreis4", "Staffelmenge5", "Staffelpreis5"};

// Pool sizes, chosen so the workbook has the shape of the real one (see README.md).
constexpr std::uint32_t designationPool = 60000;
constexpr std::uint32_t secondDesignationPool = 25000;
constexpr unsigned longTextPercent = 44; // of the article families

// A pool of strings whose entries may repeat: entries with equal text share one slot, as
// the spreadsheet program shares one table entry.
class Pool {
public:
    template <typename Make>
    Pool(std::uint32_t size, Make make, std::unordered_map<std::string, std::uint32_t> &known,
         std::vector<std::string> &texts)
    {
        ids_.reserve(size);
        for (std::uint32_t i = 0; i < size; ++i) {
            std::string s = make(i);
            auto [it, inserted] = known.try_emplace(s, static_cast<std::uint32_t>(texts.size()));
            if (inserted)
                texts.push_back(std::move(s));
            ids_.push_back(it->second);
        }
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(ids_.size()); }
    std::uint32_t id(std::uint32_t i) const { return ids_[i]; }

private:
    std::vector<std::uint32_t> ids_;
};

// Money amounts are whole cents; written as the shortest decimal, as spreadsheet programs do.
void appendCents(std::string &s, std::uint64_t cents)
{
    s += std::to_string(cents / 100);
    const unsigned fraction = static_cast<unsigned>(cents % 100);
    if (fraction != 0) {
        s += '.';
        s += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0)
            s += static_cast<char>('0' + fraction % 10);
    }
}

// A result of a formula like =F2*0.83 as the program stores it: the binary double, 17 digits.
void appendComputed(std::string &s, std::uint64_t cents)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", static_cast<double>(cents) / 100.0);
    s += text;
}

// EAN-13 of the supplier: its company prefix, the article's item reference, a check digit.
std::uint64_t ean13(std::uint64_t companyPrefix, std::uint64_t item)
{
    const std::uint64_t body = companyPrefix * 100000 + item % 100000;
    unsigned sum = 0;
    std::uint64_t rest = body;
    for (int i = 0; i < 12; ++i, rest /= 10)
        sum += static_cast<unsigned>(rest % 10) * (i % 2 == 0 ? 3 : 1);
    return body * 10 + (10 - sum % 10) % 10;
}

// Articles come in families, the variants of one product (sizes, colours) in consecutive rows:
// they share group, unit, long text, discount and the shape of their price scales.
struct Family {
    std::uint32_t variants = 0;
    std::uint32_t designation = 0;
    std::uint32_t group = 0;
    bool secondDesignation = false;
    std::uint64_t listCents = 0;
    std::uint64_t discountPercent = 0;
    std::uint32_t unit = 0;
    std::uint64_t packing = 1;
    std::uint64_t longText = 0; // 0: none
    std::int64_t longTextSlot = -1;
    bool ean = false;
    std::uint64_t eanPrefix = 0;
    std::int32_t discountGroup = -1;
    bool discountRate = false;
    bool discountName = false;
    std::uint32_t scales = 0;
    std::uint64_t firstQuantity = 1;
};

constexpr unsigned familyStartPercent = 35;

template <std::size_t N>
std::uint32_t weighted(Rng &rng, const std::array<unsigned, N> &weights)
{
    unsigned w = rng.below(100);
    std::uint32_t i = 0;
    while (i + 1 < N && w >= weights[i])
        w -= weights[i++];
    return i;
}

Family newFamily(Rng &rng, std::uint64_t &longTexts)
{
    static constexpr std::array<unsigned, 14> unitWeights = {40, 20, 12, 5, 6, 3, 3, 1,
                                                             2,  2,  2,  1, 2, 1};
    static constexpr std::array<std::uint64_t, 10> packs = {1, 1, 1, 1, 5, 10, 25, 50, 100, 250};
    static constexpr std::array<std::uint64_t, 3> eanPrefixes = {4006381, 4011879, 4250124};
    static constexpr std::array<unsigned, 6> scaleWeights = {68, 10, 9, 6, 4, 3};
    Family f;
    f.designation = rng.below(designationPool);
    f.group = static_cast<std::uint32_t>(bench::itemSeed(4, f.designation) %
                                         bench::productGroupCount);
    f.secondDesignation = rng.chance(82);
    // List price log-uniform from 0.20 to about 5000 EUR.
    f.listCents = static_cast<std::uint64_t>(
        20.0 * std::exp(rng.below(1000000) / 1000000.0 * std::log(25000.0)));
    f.discountPercent = 5 + rng.below(56);
    f.unit = weighted(rng, unitWeights);
    f.packing = packs[rng.below(packs.size())];
    if (rng.chance(longTextPercent))
        f.longText = ++longTexts;
    f.ean = rng.chance(85);
    f.eanPrefix = eanPrefixes[rng.below(eanPrefixes.size())];
    if (rng.chance(75)) {
        f.discountGroup = static_cast<std::int32_t>(rng.below(bench::discountGroupCount));
        f.discountRate = rng.chance(35);
        f.discountName = rng.chance(60);
    }
    f.scales = weighted(rng, scaleWeights);
    f.firstQuantity = 1 + rng.below(10);
    return f;
}

// One worksheet row as it is assembled, then written in one piece.
class RowWriter {
public:
    RowWriter(Output &out, Mirror *mirror) : out_(out), mirror_(mirror) {}
    void begin(std::uint64_t row)
    {
        if (mirror_)
            mirror_->beginRow();
        row_ = std::to_string(row);
        line_ = "<row r=\"";
        line_ += row_;
        line_ += "\" spans=\"1:25\">";
    }
    void text(std::size_t column, std::uint32_t sharedIndex, std::string_view shown, Style style = General)
    {
        if (mirror_)
            mirror_->text(column, shown);
        open(column, style);
        line_ += " t=\"s\"><v>";
        line_ += std::to_string(sharedIndex);
        line_ += "</v></c>";
        ++cells_;
    }
    // `value` is already in the form of a <v> element's content.
    void number(std::size_t column, std::string_view value, Style style)
    {
        if (mirror_)
            mirror_->number(column, value);
        open(column, style);
        line_ += "><v>";
        line_ += value;
        line_ += "</v></c>";
        ++cells_;
    }
    void number(std::size_t column, std::uint64_t value, Style style)
    {
        number(column, std::to_string(value), style);
    }
    void end()
    {
        if (mirror_)
            mirror_->endRow();
        line_ += "</row>";
        out_ << line_;
    }
    std::uint64_t cells() const { return cells_; }

private:
    void open(std::size_t column, Style style)
    {
        line_ += "<c r=\"";
        line_ += static_cast<char>('A' + column);
        line_ += row_;
        line_ += '"';
        if (style != General) {
            line_ += " s=\"";
            line_ += static_cast<char>('0' + style);
            line_ += '"';
        }
    }
    Output &out_;
    Mirror *mirror_;
    std::string row_;
    std::string line_;
    std::uint64_t cells_ = 0;
};

struct Sizes {
    std::uint64_t sheetBytes = 0;
    std::uint64_t sharedStringsBytes = 0;
    std::uint64_t cells = 0;
    std::uint64_t stringCells = 0;
    std::uint32_t distinctStrings = 0;
};

// Writes the worksheet to sheetPath and the shared strings to sstPath.
Sizes writeSheetAndStrings(std::uint64_t rows, const std::string &sheetPath,
                           const std::string &sstPath, Mirror *mirror)
{
    // Pools of repeating strings. One text map across all of them, so a text that two pools
    // produce (a unit that is also a packing note, say) is still one table entry.
    std::unordered_map<std::string, std::uint32_t> known;
    std::vector<std::string> texts;
    Pool designations(designationPool, [](std::uint32_t i) { return bench::designation(i); },
                      known, texts);
    Pool matchCodes(designationPool,
                    [&](std::uint32_t i) { return bench::matchCode(texts[designations.id(i)], i); },
                    known, texts);
    Pool secondDesignations(secondDesignationPool,
                            [](std::uint32_t i) { return bench::secondDesignation(i); }, known,
                            texts);
    Pool groupCodes(bench::productGroupCount, bench::productGroupCode, known, texts);
    Pool groupNames(bench::productGroupCount, bench::productGroupName, known, texts);
    Pool discountCodes(bench::discountGroupCount, bench::discountGroupCode, known, texts);
    Pool discountNames(bench::discountGroupCount, bench::discountGroupName, known, texts);
    static constexpr std::array<std::string_view, 14> unitNames = {
        "ST", "STK", "M", "KG", "PAK", "L", "M2", "M3", "RO", "KAR", "SET", "PAA", "BTL", "DS"};
    Pool units(unitNames.size(), [](std::uint32_t i) { return std::string(unitNames[i]); }, known,
               texts);
    std::vector<std::int64_t> slots(texts.size(), -1);

    SharedStrings strings(sstPath + ".body");
    Output sheet(sheetPath);
    sheet << xmlDeclaration << "<worksheet xmlns=\"" << mainNamespace
          << "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
          << "<dimension ref=\"A1:Y" << rows + 1 << "\"/>"
          << "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
             "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
             "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/></sheetView>"
             "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
             "<cols><col min=\"1\" max=\"1\" width=\"14.7109375\" customWidth=\"1\"/>"
             "<col min=\"2\" max=\"2\" width=\"48.7109375\" customWidth=\"1\"/>"
             "<col min=\"10\" max=\"10\" width=\"60.7109375\" customWidth=\"1\"/></cols>"
             "<sheetData>";

    RowWriter row(sheet, mirror);
    row.begin(1);
    for (std::size_t c = 0; c < headings.size(); ++c)
        row.text(c, strings.addUnique(headings[c]), headings[c], Heading);
    row.end();

    auto pooled = [&](std::size_t column, const Pool &pool, std::uint32_t i) {
        const std::uint32_t id = pool.id(i);
        row.text(column, strings.add(slots[id], texts[id]), texts[id]);
    };

    Rng rng(20240611);
    Family family;
    std::uint64_t longTexts = 0;
    std::string longText; // of the current family
    std::string value;
    for (std::uint64_t i = 0; i < rows; ++i) {
        if (i == 0 || rng.chance(familyStartPercent)) {
            family = newFamily(rng, longTexts);
            longText = family.longText ? bench::longText(family.longText) : std::string();
        }
        const std::uint32_t variant = family.variants++;
        row.begin(i + 2);
        // Article number: the row index scrambled by a bijection of [0, 10^7), so numbers are
        // unique but not sorted; the prefix follows the product group.
        std::string article(bench::productGroupCode(family.group).substr(0, 3));
        article += '-';
        const std::string digits = std::to_string((i * 7919 + 1234567) % 10000000);
        article.append(7 - digits.size(), '0');
        article += digits;
        row.text(0, strings.addUnique(article), article);
        const std::uint32_t d = (family.designation + variant) % designationPool;
        pooled(1, designations, d);
        if (family.secondDesignation && rng.chance(90))
            pooled(2, secondDesignations, rng.below(secondDesignationPool));
        pooled(3, groupCodes, family.group);
        pooled(4, groupNames, family.group);

        // Prices: the variants of a family get dearer step by step; the customer price is the
        // list price less the family's discount.
        const std::uint64_t listCents = family.listCents + variant * family.listCents / 8;
        const std::uint64_t customerCents =
            std::max<std::uint64_t>(1, listCents * (100 - family.discountPercent) / 100);
        value.clear();
        appendCents(value, listCents);
        row.number(5, value, Money);
        value.clear();
        if (rng.chance(5))
            appendComputed(value, customerCents);
        else
            appendCents(value, customerCents);
        row.number(6, value, Money);

        pooled(7, units, family.unit);
        row.number(8, family.packing, General);
        if (family.longText)
            row.text(9, strings.add(family.longTextSlot, longText), longText);
        if (family.ean && rng.chance(95))
            row.number(10, ean13(family.eanPrefix, i), Integer);
        if (rng.chance(90))
            pooled(11, matchCodes, d);
        if (family.discountGroup >= 0) {
            const auto discount = static_cast<std::uint32_t>(family.discountGroup);
            pooled(12, discountCodes, discount);
            if (family.discountRate) {
                value.clear();
                appendCents(value, 100 * family.discountPercent);
                row.number(13, value, General);
            }
            if (family.discountName)
                pooled(14, discountNames, discount);
        }

        // Price scales: quantities rising, prices falling.
        std::uint64_t quantity = family.firstQuantity;
        std::uint64_t cents = customerCents;
        for (std::uint32_t k = 0; k < family.scales; ++k) {
            row.number(15 + 2 * k, std::min<std::uint64_t>(quantity, 9999), General);
            cents = std::max<std::uint64_t>(1, cents * (97 - rng.below(10)) / 100);
            value.clear();
            appendCents(value, cents);
            row.number(16 + 2 * k, value, General); // left unformatted, as lists often are
            quantity = quantity * (2 + rng.below(4)) + rng.below(10);
        }
        row.end();
    }
    sheet << "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.78740157499999996\" "
             "bottom=\"0.78740157499999996\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
    Sizes sizes;
    sizes.sheetBytes = sheet.written();
    sheet.close();
    strings.close();

    // The table's header carries the counts, known only now; the body goes behind it.
    Output sst(sstPath);
    sst << xmlDeclaration << "<sst xmlns=\"" << mainNamespace << "\" count=\"" << strings.count()
        << "\" uniqueCount=\"" << std::uint64_t{strings.uniqueCount()} << "\">";
    sst.appendFile(sstPath + ".body");
    sst << "</sst>";
    sizes.sharedStringsBytes = sst.written();
    sst.close();
    std::remove((sstPath + ".body").c_str());

    sizes.cells = row.cells();
    sizes.stringCells = strings.count();
    sizes.distinctStrings = strings.uniqueCount();
    return sizes;
}

int usage()
{
    std::fprintf(stderr, "usage: make-bench-workbook OUT.xlsx|OUT.ods|OUT.csv [ROWS]\n"
                         "  ROWS: data rows below the heading row, 1 to %llu (default: all)\n",
                 static_cast<unsigned long long>(maxRows));
    return 2;
}

} // namespace
} // namespace bench

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3)
        return bench::usage();
    const std::string out = argv[1];
    std::uint64_t rows = bench::maxRows;
    if (argc == 3) {
        const std::string_view text = argv[2];
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rows);
        if (ec != std::errc() || end != text.data() + text.size() || rows < 1 ||
            rows > bench::maxRows)
            return bench::usage();
    }

    const std::string sheetPath = out + ".sheet1.xml.tmp";
    const std::string sstPath = out + ".sharedStrings.xml.tmp";
    const std::string contentPath = out + ".content.xml.tmp";
    int status = 0;
    try {
        errno = 0;
        const bool ods = out.ends_with(".ods");
        const bool csv = out.ends_with(".csv");
        std::unique_ptr<bench::Mirror> mirror;
        if (ods)
            mirror = std::make_unique<bench::OdsMirror>(contentPath);
        else if (csv)
            mirror = std::make_unique<bench::CsvMirror>(out);
        const bench::Sizes sizes = bench::writeSheetAndStrings(rows, sheetPath, sstPath, mirror.get());
        if (mirror)
            mirror->close();
        if (ods)
            bench::writeOdsPackage(out, contentPath);
        else if (!csv)
            bench::writePackage(out, sheetPath, sstPath);
        std::printf("%s: %llu data rows, %llu non-empty cells (%llu strings, %u distinct); "
                    "sheet XML %llu bytes, shared strings %llu bytes\n",
                    out.c_str(), static_cast<unsigned long long>(rows),
                    static_cast<unsigned long long>(sizes.cells),
                    static_cast<unsigned long long>(sizes.stringCells), sizes.distinctStrings,
                    static_cast<unsigned long long>(sizes.sheetBytes),
                    static_cast<unsigned long long>(sizes.sharedStringsBytes));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make-bench-workbook: %s\n", e.what());
        status = 1;
    }
    std::remove(sheetPath.c_str());
    std::remove(sstPath.c_str());
    std::remove(contentPath.c_str());
    std::remove((sstPath + ".body").c_str());
    return status;
}
