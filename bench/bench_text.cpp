/*
 * Produces the German article texts of the benchmark rows from a seeded Rng, so each text depends
 * only on its row index. itemSeed derives a separate seed per pool and index, and designation,
 * secondDesignation and longText each build their own Rng from it and draw words from the fixed
 * UTF-8 tables. The group and discount helpers use no randomness and map an index straight to a
 * code or a name; matchCode works on a finished designation. Every Rng call consumes a draw, so
 * changing the order, count or range of draws in a function changes every text it produces after
 * that point, and with them the benchmark files.
 */
#include "bench_text.h"

#include <array>
#include <cctype>
#include <string_view>

namespace bench {
namespace {

// N comes from the array type; the access stays in range only while rng.below(N) returns less than
// N.
template <std::size_t N>
std::string_view pick(Rng &rng, const std::array<std::string_view, N> &words)
{
    return words[rng.below(static_cast<std::uint32_t>(N))];
}

// Several entries hold multi-byte UTF-8 characters such as ü, ß or °, so the sizes of the strings
// built from these tables count bytes, not characters.
constexpr std::array<std::string_view, 64> products = {
    "Kugelhahn", "Kupferrohr", "Pressfitting", "Übergangsstück", "Winkel 90°", "Bogen 45°",
    "T-Stück", "Muffe", "Reduzierstück", "Verschraubung", "Absperrventil", "Rückflussverhinderer",
    "Heizkörperventil", "Thermostatkopf", "Waschtischarmatur", "Spültischmischer",
    "Brausegarnitur", "Handbrause", "Röhrensiphon", "Geruchverschluss", "Ablaufgarnitur",
    "Wandscheibe", "Rohrschelle", "Dübel", "Sechskantschraube", "Sechskantmutter",
    "Unterlegscheibe", "Flachdichtung", "Gewindedichtband", "Dichtpaste", "Mantelleitung NYM-J",
    "Installationsrohr", "Abzweigdose", "Wippschalter", "Schutzkontakt-Steckdose",
    "Leitungsschutzschalter", "FI-Schutzschalter", "Kabelbinder", "Verbindungsklemme",
    "Heizungspumpe", "Ausdehnungsgefäß", "Sicherheitsventil", "Manometer", "Bimetall-Thermometer",
    "Schnellentlüfter", "Füllschlauch", "Gasanschlussarmatur", "Rohrisolierung", "Silikon",
    "Montageschaum", "Unterputz-Spülkasten", "Drückerplatte", "WC-Sitz", "Waschtisch",
    "Duschwanne", "Badewannenträger", "HT-Bogen", "KG-Rohr", "Muffenstopfen", "Rohrbelüfter",
    "Heizkreisverteiler", "Stellantrieb", "Raumthermostat", "Zirkulationspumpe"};

// Shared by designation, secondDesignation and their optional tails, so reordering it changes all
// of those texts.
constexpr std::array<std::string_view, 40> attributes = {
    "Messing", "Messing vernickelt", "verchromt", "Edelstahl", "Rotguss", "Kupfer", "verzinkt",
    "Temperguss", "PVC", "PE-HD", "PP", "Aluminium", "schwarz", "weiß", "grau", "matt",
    "glänzend", "flachdichtend", "konisch dichtend", "mit Überwurfmutter", "mit Flügelgriff",
    "mit Hebelgriff", "für Trinkwasser", "DVGW-geprüft", "hitzebeständig", "frostsicher",
    "schallgedämmt", "selbstschneidend", "für Außenbereich", "drucklos", "lösbar",
    "nach DIN EN 1057", "für Fußbodenheizung", "mit Rückschlagventil", "Zulauf seitlich",
    "Abgang waagerecht", "Außengewinde", "Innengewinde", "Innen-/Außengewinde", "Größe"};

constexpr std::array<std::string_view, 16> extras = {
    "inkl. Befestigungsmaterial", "mit Prüfzeichen", "für Öl und Gas", "Ausführung für Österreich",
    "geeignet für Überkopfmontage", "ÜBERGANGSLÖSUNG", "Ersatz für Vorgängermodell",
    "mit Schnellkupplung", "für Kalt- und Warmwasser", "UV-beständig", "für Unterputzmontage",
    "Ölbeständig", "mit Gummidichtung", "für Gewerbeküchen", "mit Zugentlastung",
    "für Räume mit erhöhter Feuchte"};

constexpr std::array<std::string_view, 16> packings = {
    "Stange", "Ring", "VPE", "Karton à", "Beutel", "Packung", "Rolle", "Eimer",
    "Kartusche", "Dose", "Palette", "Bund", "Kiste", "Blister", "Tüte", "Sack"};

constexpr std::array<std::string_view, 12> notes = {
    "lose", "für Wandmontage", "Ersatzteil", "Auslaufartikel", "Sonderanfertigung",
    "Lagerware", "nur solange Vorrat reicht", "ohne Zubehör", "inkl. Dichtung",
    "Farbe: weiß", "Farbe: anthrazit", "Oberfläche gebürstet"};

// Indexed by pick and also directly through index % 20 in productGroupName and discountGroupName,
// so its size and order fix those names too.
constexpr std::array<std::string_view, 20> groupWords = {
    "Rohre", "Fittings", "Armaturen", "Befestigung", "Dichtmittel", "Elektroinstallation",
    "Heizung", "Lüftung", "Sanitärkeramik", "Abwasser", "Werkzeug", "Dämmung", "Gasinstallation",
    "Solartechnik", "Wärmepumpen", "Trinkwasser", "Regeltechnik", "Kälte", "Badmöbel",
    "Zubehör"};

constexpr std::array<std::string_view, 16> groupQualifiers = {
    "Kupfer", "Messing", "Edelstahl", "Kunststoff", "Bad", "Küche", "Außenbereich", "Gewerbe",
    "Ersatzteile", "Großhandel", "Sonderposten", "Standard", "Premium", "Übergrößen",
    "Zubehör und Kleinteile", "Öl/Gas"};

constexpr std::array<std::string_view, 48> textNouns = {
    "Gehäuse", "Dichtung", "Oberfläche", "Anschluss", "Montage", "Lieferung", "Verpackung",
    "Ausführung", "Bauform", "Spindel", "Kartusche", "Griff", "Überwurfmutter", "Rohrleitung",
    "Heizungsanlage", "Trinkwasserinstallation", "Prüfung", "Zulassung", "Wartung", "Reinigung",
    "Temperatur", "Betriebsdruck", "Durchfluss", "Nennweite", "Schallschutz", "Korrosion",
    "Lebensdauer", "Handhabung", "Befestigung", "Wandstärke", "Außendurchmesser", "Gewinde",
    "Beschichtung", "Kennzeichnung", "Lagerung", "Entsorgung", "Verarbeitung", "Abdichtung",
    "Isolierung", "Schutzart", "Nennstrom", "Querschnitt", "Leitung", "Steuerung", "Sensor",
    "Pumpe", "Ventil", "Zubehör"};

constexpr std::array<std::string_view, 32> textAdjectives = {
    "hochwertige", "robuste", "langlebige", "geprüfte", "zuverlässige", "einfache", "schnelle",
    "sichere", "wartungsarme", "korrosionsbeständige", "formschöne", "kompakte", "leichte",
    "schwere", "flexible", "druckfeste", "temperaturbeständige", "geräuscharme", "präzise",
    "werkzeuglose", "normgerechte", "äußerst stabile", "übersichtliche", "störungsfreie",
    "gleichmäßige", "dauerhafte", "bewährte", "moderne", "spezielle", "zusätzliche",
    "große", "vollständige"};

constexpr std::array<std::string_view, 24> textVerbs = {
    "gewährleistet", "ermöglicht", "erleichtert", "verhindert", "schützt", "verbessert",
    "unterstützt", "garantiert", "vereinfacht", "erfüllt", "übertrifft", "erhöht", "reduziert",
    "sichert", "erlaubt", "bietet", "enthält", "ergänzt", "ersetzt", "begünstigt", "verlängert",
    "überzeugt durch", "steht für", "sorgt für"};

constexpr std::array<std::string_view, 16> textEnds = {
    "im Neubau und in der Sanierung", "nach geltender Norm", "auch bei hohen Temperaturen",
    "ohne Spezialwerkzeug", "in Wohn- und Gewerbebauten", "für den professionellen Einsatz",
    "über viele Jahre", "bei geringem Platzbedarf", "in Verbindung mit Systemzubehör",
    "gemäß Herstellerangaben", "im Innen- und Außenbereich", "für Öl-, Gas- und Wasserleitungen",
    "bei jeder Witterung", "auf Baustellen", "in Schulen und Krankenhäusern",
    "unter Beachtung der Montageanleitung"};

void appendNumber(std::string &s, std::uint32_t n) { s += std::to_string(n); }

// Five formats, one per value of rng.below(5), with 4 falling to default. For example, case 2 with
// draws 16 and 0 and a successful chance(30) gives "22 x 1,5 mm".
void appendDimension(std::string &s, Rng &rng)
{
    static constexpr std::array<std::uint32_t, 14> dn = {8, 10, 15, 20, 25, 32, 40, 50, 65, 80,
                                                         100, 125, 150, 200};
    static constexpr std::array<std::string_view, 8> inch = {"1/4\"", "3/8\"", "1/2\"", "3/4\"",
                                                             "1\"", "1 1/4\"", "1 1/2\"", "2\""};
    switch (rng.below(5)) {
    case 0:
        s += "DN ";
        appendNumber(s, dn[rng.below(dn.size())]);
        break;
    case 1:
        s += pick(rng, inch);
        s += rng.chance(50) ? " AG" : " IG";
        break;
    case 2:
        appendNumber(s, 6 + rng.below(160));
        s += " x ";
        appendNumber(s, 1 + rng.below(5));
        s += rng.chance(30) ? ",5 mm" : " mm";
        break;
    case 3:
        s += "M";
        // Even thread sizes from M4 and lengths in steps of 5 from 10: draws 3 and 4 give "M10 x
        // 30".
        appendNumber(s, 4 + 2 * rng.below(8));
        s += " x ";
        appendNumber(s, 10 + 5 * rng.below(30));
        break;
    default:
        appendNumber(s, 1 + rng.below(5));
        s += " x ";
        s += rng.chance(50) ? "1,5" : "2,5";
        s += " mm²";
        break;
    }
}

// Upper-cases an ASCII first letter, or swaps a leading two-byte UTF-8 ä, ü or ö for its capital,
// which is also two bytes, so replace(0, 2, …) leaves the rest intact. rfind(x, 0) == 0 is a
// prefix test. "äußerst stabile" becomes "Äußerst stabile"; any other first byte is left as it is.
std::string capitalised(std::string_view word)
{
    std::string s(word);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
    else if (s.rfind("ä", 0) == 0)
        s.replace(0, 2, "Ä");
    else if (s.rfind("ü", 0) == 0)
        s.replace(0, 2, "Ü");
    else if (s.rfind("ö", 0) == 0)
        s.replace(0, 2, "Ö");
    return s;
}

} // namespace

std::uint64_t itemSeed(std::uint32_t pool, std::uint64_t index)
{
    // Shifting pool by 40 bits keeps it out of the bits used by indices below 2^40, so pools 1, 2
    // and 3 of the same row seed different streams. The first next() of that Rng is the item's
    // seed.
    Rng r((static_cast<std::uint64_t>(pool) << 40) ^ index ^ 0x5eedbe9c4ULL);
    return r.next();
}

std::string designation(std::uint64_t index)
{
    Rng rng(itemSeed(1, index));
    std::string s(pick(rng, products));
    const std::uint32_t attributeCount = rng.below(3);
    for (std::uint32_t i = 0; i < attributeCount; ++i) {
        s += ' ';
        s += pick(rng, attributes);
    }
    // The occasional "; " puts the CSV separator into the text, which makes CsvMirror quote the
    // field.
    s += rng.chance(8) ? "; " : " ";
    appendDimension(s, rng);
    if (rng.chance(25)) {
        // " & " reaches the XML writers, where Output::escaped turns it into &amp;.
        s += rng.chance(10) ? " & " : ", ";
        s += pick(rng, extras);
    }
    if (rng.chance(9)) { // the long ones that have to be cut
        s += ", ";
        s += pick(rng, extras);
        s += ", ";
        s += pick(rng, attributes);
        s += ", Artikelgruppe ";
        s += pick(rng, groupWords);
    }
    return s;
}

// Collects up to 10 ASCII letters in upper case, skipping spaces, digits and punctuation, stops at
// the first byte of 0x80 or above, and then appends index % 100. "Kugelhahn DN 15" with index 1234
// gives "KUGELHAHND34", "Winkel 90°" stops at ° with "WINKEL", and "Übergangsstück" stops at once,
// leaving only the digits.
std::string matchCode(const std::string &designation, std::uint64_t index)
{
    std::string s;
    for (char c : designation) {
        if (s.size() >= 10)
            break;
        // The cast keeps bytes of 0x80 and above out of the negative values that std::isalpha and
        // std::toupper do not accept.
        auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u))
            s += static_cast<char>(std::toupper(u));
        else if (u >= 0x80)
            break; // stop at the first umlaut, as the match codes of old systems do
    }
    s += std::to_string(index % 100);
    return s.substr(0, 15);
}

// Gives either a note, sometimes with an attribute, or a packing with a count and a unit such as
// "Rolle 25 m". The early return means the note form never makes the packing draws.
std::string secondDesignation(std::uint64_t index)
{
    Rng rng(itemSeed(2, index));
    std::string s;
    if (rng.chance(30)) {
        s = pick(rng, notes);
        if (rng.chance(50)) {
            s += ", ";
            s += pick(rng, attributes);
        }
        return s;
    }
    s = pick(rng, packings);
    s += ' ';
    appendNumber(s, 1 + rng.below(500));
    s += rng.chance(50) ? " Stück" : " m";
    if (rng.chance(40)) {
        s += ", ";
        s += pick(rng, attributes);
    }
    return s;
}

std::string productGroupCode(std::uint32_t index)
{
    // Cycles through three prefixes by index % 3 and appends 100 + index: index 4 gives "HZG104".
    std::string s = index % 3 == 0 ? "SAN" : index % 3 == 1 ? "HZG" : "ELT";
    appendNumber(s, 100 + index);
    return s;
}

std::string productGroupName(std::uint32_t index)
{
    // The word changes with every index and the qualifier every 20 indices, so names first repeat
    // at index 320; index 21 gives "Fittings Messing".
    std::string s(groupWords[index % groupWords.size()]);
    s += ' ';
    s += groupQualifiers[(index / groupWords.size()) % groupQualifiers.size()];
    return s;
}

std::string discountGroupCode(std::uint32_t index)
{
    std::string s = "RG";
    // Pads one-digit indices to two digits: 7 gives "RG07" and 12 gives "RG12".
    if (index < 10)
        s += '0';
    appendNumber(s, index);
    return s;
}

std::string discountGroupName(std::uint32_t index)
{
    std::string s = "Rabattgruppe ";
    s += groupWords[index % groupWords.size()];
    s += index % 2 ? " Standard" : " Premium";
    // s += ' ' returns s, so the space and then the number are appended: index 3 gives
    // "Rabattgruppe Befestigung Standard 3".
    appendNumber(s += ' ', index);
    return s;
}

std::string longText(std::uint64_t index)
{
    Rng rng(itemSeed(3, index));
    // While below(n) stays under n, the target lies between 180 and 827 bytes. Whole sentences are
    // appended until the size reaches it, so the text usually ends past the target, always on a
    // full stop.
    const std::uint32_t target = 180 + rng.below(250) + rng.below(250) + rng.below(150);
    std::string s;
    while (s.size() < target) {
        if (!s.empty())
            s += ' ';
        // The first adjective is drawn before the article's chance call; swapping these two steps
        // would change every draw that follows.
        std::string_view adjective = pick(rng, textAdjectives);
        s += rng.chance(50) ? "Die " : "Eine ";
        s += adjective;
        s += ' ';
        s += pick(rng, textNouns);
        s += ' ';
        s += pick(rng, textVerbs);
        s += ' ';
        s += rng.chance(50) ? "eine " : "die ";
        s += pick(rng, textAdjectives);
        s += ' ';
        s += pick(rng, textNouns);
        if (rng.chance(60)) {
            s += ' ';
            s += pick(rng, textEnds);
        }
        if (rng.chance(20)) {
            s += " (";
            appendDimension(s, rng);
            s += ')';
        }
        s += '.';
        // The tail holds a three-byte en dash and an & that the XML writers escape.
        if (rng.chance(10)) {
            s += ' ';
            s += capitalised(pick(rng, textAdjectives));
            s += " Qualität & ";
            s += pick(rng, textNouns);
            s += " – Made in Germany.";
        }
    }
    return s;
}

} // namespace bench
