/*
 * Converts sheet rows into DATANORM lines. readArticleRow gathers a row's cells into the reused
 * article record, most of them as Windows-1252 bytes cut to their widths and prices as cents text.
 * convertRow then applies the list-price factor, splits the designation into short texts, writes
 * the long-text records and fills defaults before appending the P, A, B and Z lines. The article
 * record, the scratch and the long-text memo are members that every call rewrites, and S records
 * are collected with their group instead of written.
 */
#include "convert/rowconverter.h"

#include "text/codepage.h"
#include "convert/longtext.h"
#include "text/normalisation.h"
#include "text/numbers.h"
#include "text/texthelpers.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace dn {
namespace {

QString fromFixed(const std::string &field)
{
    return fromWindows1252(field);
}

// A price field as it was stored: whole cents, mostly digits only, which
// read as that integer without a round trip through text.
std::optional<long double> storedPrice(const std::string &field, QChar decimalSeparator)
{
    std::uint64_t cents = 0;
    const char *const end = field.data() + field.size();
    // At most 18 digits always fit the 64-bit counter, and the whole field must be consumed:
    // "12,50" or a leading sign stops early and takes the text parse, which may give no value.
    if (field.size() <= 18 && std::from_chars(field.data(), end, cents) == std::from_chars_result{end, std::errc()})
        return static_cast<long double>(cents);
    return parseNumberText(fromFixed(field), decimalSeparator);
}

bool isShortTextBreak(char16_t c)
{
    return c == u' ' || c == u',' || c == u';';
}

} // namespace

RowConverter::RowConverter(const CellReader &reader, const RunSettings &settings)
    : m_reader(reader), m_settings(settings), m_sep(reader.regional().decimalSeparator),
      m_hauptwarengruppe(toWindows1252(settings.hauptwarengruppe))
{
    storeFixed(m_defaultUnit, settings.mengeneinheit, width::Mengeneinheit);
    storeFixed(m_defaultGroupDescription, settings.warengruppenBezeichnung, width::Warengruppenbezeichnung);
}

void RowConverter::readMoney(int row, int field, std::string &target, MessageList &msg)
{
    // A plain number with exact cents: its text reads back as exactly these
    // cents, without a message, so the round trip through the text is not
    // needed.
    double number;
    const CellReader::NumberCell kind = m_reader.numberCell(row, field, number);
    // An empty cell leaves an empty price without a message; anything else that is not a
    // general-format number with exact non-negative cents takes the text way below, with its
    // messages.
    if (kind == CellReader::NumberCell::Empty) {
        target.clear();
        return;
    }
    if (kind == CellReader::NumberCell::General) {
        if (const auto cents = exactCents(number); cents && *cents >= 0) {
            target.clear();
            appendDecimal(target, *cents);
            return;
        }
    }
    const QString text = m_reader.readCell(row, field, msg);
    const QString cents = normaliseMoney(text, m_sep, msg);
    // DATANORM prices are unsigned: a negative one is not written, as if it
    // could not be read (so it makes no discount and no scale record either).
    if (cents.startsWith(u'-')) {
        msg.append(QStringLiteral("Error Money (negativer Preis) : ") + text);
        target.clear();
        return;
    }
    storeFixed(target, cents, width::Preis);
}

void RowConverter::readFixed(int row, int field, std::string &target, std::size_t width, MessageList &msg)
{
    // The view may point into m_scratch, so it is stored before any further read can reuse it.
    storeFixed(target, m_reader.readView(row, field, msg, m_scratch), width);
}

void RowConverter::readArticleRow(int row, TArtikel &a, MessageList &msg, const QString *articleNumber)
{
    a.clear();
    auto cell = [&](int field) { return m_reader.readCell(row, field, msg); };

    const QString nr = articleNumber ? *articleNumber : cell(ArtikelNrField);
    appendWindows1252(a.artikelNr, nr);
    // Cut by bytes after the code-page conversion: a longer number keeps its first
    // width::ArtikelNr bytes, and the info line shows it both as given and as kept.
    if (a.artikelNr.size() > width::ArtikelNr) {
        a.artikelNr.resize(width::ArtikelNr);
        msg.append(QStringLiteral("Info: Artikel-Nr. auf 15 Zeichen gekürzt: ") + quotedText(nr) + QStringLiteral("->") +
                   fromFixed(a.artikelNr));
    }
    a.bezeichnung1 = cell(Bezeichnung1Field);
    readFixed(row, Bezeichnung2Field, a.kurztext2, width::Kurztext, msg);
    readFixed(row, WarengruppeField, a.warengruppe, width::Warengruppe, msg);
    readFixed(row, WarengruppenbezeichnungField, a.warengruppenbezeichnung, width::Warengruppenbezeichnung, msg);
    readMoney(row, ListenpreisField, a.listenpreis, msg);
    readMoney(row, KundenpreisField, a.kundenpreis, msg);
    readFixed(row, MengeneinheitField, a.mengeneinheit, width::Mengeneinheit, msg);
    // A general-format number is written straight into m_scratch.digits without a message; a
    // negative length from normaliseGeneralNumber, or any other cell, takes the text way with its
    // messages.
    double packing;
    qsizetype packed = -1;
    if (m_reader.numberCell(row, VerpackungseinheitField, packing) == CellReader::NumberCell::General)
        packed = normaliseGeneralNumber(packing, m_sep, m_scratch.digits);
    if (packed >= 0)
        storeFixed(a.verpackungseinheit, QStringView(m_scratch.digits, packed), width::Verpackungseinheit);
    else
        storeFixed(a.verpackungseinheit, normaliseNumber(cell(VerpackungseinheitField), m_sep, msg),
                   width::Verpackungseinheit);
    a.langtext = cell(LangtextField);
    readFixed(row, EANField, a.ean, width::EAN, msg);
    readFixed(row, MatchcodeField, a.matchcode, width::Matchcode, msg);

    const ColumnMap &map = m_reader.columns();
    // The discount-group fields are read only when all three columns are mapped; otherwise they
    // stay as a.clear() left them.
    if (map.at(RabattgruppeField) > 0 && map.at(RabattField) > 0 && map.at(RabattgruppenbezeichnungField) > 0) {
        readFixed(row, RabattgruppeField, a.rabattgruppe, width::Rabattgruppe, msg);
        a.rabatt = cell(RabattField);
        readFixed(row, RabattgruppenbezeichnungField, a.rabattgruppenbezeichnung, width::Rabattgruppenbezeichnung,
                  msg);
    }

    for (int i = 0; i < 5; ++i) {
        // Tiers use field pairs: tier 2 reads Staffelmenge1Field + 4 and + 5. A tier is skipped
        // unless both of its columns are mapped.
        const int quantityField = Staffelmenge1Field + 2 * i;
        const int priceField = quantityField + 1;
        if (map.at(quantityField) <= 0 || map.at(priceField) <= 0)
            continue;
        const QStringView quantity = m_reader.readView(row, quantityField, msg, m_scratch);
        std::string &stored = a.staffelmenge[std::size_t(i)];
        appendWindows1252(stored, quantity);
        // A longer quantity cut to 4 characters would be another price tier.
        if (stored.size() > width::Staffelmenge) {
            stored.clear();
            msg.append(QStringLiteral("Error Staffelmenge (max. 4 Zeichen) : ") + quotedText(quantity));
        }
        readMoney(row, priceField, a.staffelpreis[std::size_t(i)], msg);
    }
}

void RowConverter::makeShortTexts(TArtikel &a) const
{
    const QString &bez = a.bezeichnung1;
    if (bez.size() <= 40) {
        storeFixed(a.kurztext1, bez, width::Kurztext);
        return;
    }
    // Breaks after the last blank, ',' or ';' within the first 40 characters: in a 50-character
    // designation whose last such character there is a blank at position 35, kurztext1 takes
    // characters 1 to 35.
    qsizetype p = 40;
    while (p >= 1 && !isShortTextBreak(bez.at(p - 1).unicode()))
        --p;
    const qsizetype cut = p >= 1 ? p : 40;
    storeFixed(a.kurztext1, QStringView(bez).left(cut), width::Kurztext);
    std::string second = a.kurztext2;
    // The rest goes after the text from Bezeichnung2, and the whole is cut to width::Kurztext;
    // after a break at most 255 characters are taken, after a hard cut at 40 all of them.
    appendWindows1252(second, QStringView(bez).mid(cut, p >= 1 ? 255 : -1));
    if (second.size() > width::Kurztext)
        second.resize(width::Kurztext);
    a.kurztext2 = std::move(second);
}

void RowConverter::convertRow(int row, ConvertedRows &out, const QString *articleNumber)
{
    TArtikel &a = m_article;
    MessageList &msg = out.messages;
    readArticleRow(row, a, msg, articleNumber);

    // Applied before the discount below, which therefore compares the customer price with the
    // divided list price; a factor of exactly 1 skips the round trip through text.
    if (m_settings.faktorLP != 1.0)
        storeFixed(a.listenpreis, divideAndRound(fromFixed(a.listenpreis), m_settings.faktorLP, m_sep), width::Preis);

    makeShortTexts(a);
    // Appends the T records to `data` ahead of the row's A record and sets the Textkennzeichen
    // that record reads, so it must run before the A record is built.
    addLongTextRecords(a, row, out.data, msg, &m_longText);

    if (a.mengeneinheit.empty())
        a.mengeneinheit = m_defaultUnit;

    if (!a.kundenpreis.empty() && !a.listenpreis.empty()) {
        const auto customer = storedPrice(a.kundenpreis, m_sep);
        const auto list = storedPrice(a.listenpreis, m_sep);
        std::optional<std::int64_t> discount;
        if (customer && list && *list != 0)
            discount = roundToInt64((1.0L - *customer / *list) * 10000.0L);
        if (discount) {
            out.preise.appendBuilt([&](std::string &p) {
                p.append("P;A;", 4);
                p += a.artikelNr;
                p.append(";1;", 3);
                p += a.listenpreis;
                p.append(";1;", 3);
                appendDecimal(p, *discount);
                p.append(23, ';');
            });
        } else {
            msg.append(QStringLiteral("Error Berechnung Rabatt"));
        }
    }

    out.data.appendBuilt([&](std::string &line) {
        line.append("A;N;", 4);
        line += a.artikelNr;
        line += ';';
        line += a.textkennzeichen;
        line.append(a.kurztext2.empty() ? "1;" : "0;", 2);
        line += a.kurztext1;
        line += ';';
        line += a.kurztext2;
        line += ';';
        // The flag follows the price written after the unit: 1 only when the list price stands
        // there, 2 for the customer price or for the 0 written when neither exists.
        line.append((!a.kundenpreis.empty() || a.listenpreis.empty()) ? "2;0;" : "1;0;", 4);
        line += a.mengeneinheit;
        line += ';';
        if (!a.kundenpreis.empty())
            line += a.kundenpreis;
        else if (!a.listenpreis.empty())
            line += a.listenpreis;
        else
            line += '0';
        line += ';';
        line += a.rabattgruppe;
        line += ';';
        line += m_hauptwarengruppe;
        line += ';';
        // The long-text number is the row, as in the T records addLongTextRecords wrote; without a
        // long text a blank stands in its place.
        if (a.textkennzeichen == '3')
            appendDecimal(line, row);
        else
            line += ' ';
        line += ';';
    });

    out.data.appendBuilt([&](std::string &line) {
        line.append("B;N;", 4);
        line += a.artikelNr;
        line += ';';
        line += a.matchcode;
        line.append(";;;;;;", 6);
        line += a.ean;
        line.append(";;", 2);
        line += a.warengruppe;
        line.append(";0;", 3);
        line += a.verpackungseinheit;
        line.append(";;;", 3);
    });

    // Only tiers with both values are written: readArticleRow empties an over-long quantity and
    // readMoney an empty or negative price, so such tiers give no Z record.
    for (std::size_t i = 0; i < 5; ++i) {
        if (a.staffelmenge[i].empty() || a.staffelpreis[i].empty())
            continue;
        out.data.appendBuilt([&](std::string &line) {
            line.append("Z;N;", 4);
            line += a.artikelNr;
            line.append(";1;1;1;;1;", 10);
            line += a.staffelpreis[i];
            line += ';';
            line += a.staffelmenge[i];
            line.append(";;", 2);
        });
    }

    if (a.warengruppenbezeichnung.empty())
        a.warengruppenbezeichnung = m_defaultGroupDescription;
    // A row without a description, either its own or the default, adds no S record. A missing
    // group is taken from the first width::Warengruppe bytes of the description.
    if (a.warengruppenbezeichnung.empty())
        return;
    if (a.warengruppe.empty())
        a.warengruppe = a.warengruppenbezeichnung.substr(0, width::Warengruppe);
    out.groups.emplace_back(a.warengruppe,
                            "S;;" + m_hauptwarengruppe + ";;" + a.warengruppe + ';' + a.warengruppenbezeichnung + ';');
}

} // namespace dn
