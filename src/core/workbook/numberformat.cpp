/*
 * Sorts number formats into date, currency, boolean or general, either from a numeric id by fixed
 * ranges or by scanning a format code, and turns serial numbers and ISO 8601 text into one day
 * count. The scanner reads only the first ';' section and skips quoted and escaped text, looking
 * there only for currency symbols. Any date sign wins over currency. oleDateFromIso counts days
 * from QDate(1899, 12, 30), with the time as a fraction of a day, and oleDateFromSerial moves
 * serials onto that same scale.
 */
#include "workbook/numberformat.h"

#include <QDate>

#include <cctype>
#include <charconv>
#include <vector>

namespace dn {

NumberFormatKind builtinNumberFormatKind(int id)
{
    // Ids in these ranges are Date and the next ones Currency; every other id, unknown or negative
    // ones included, is General.
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return NumberFormatKind::Date;
    if ((id >= 5 && id <= 8) || id == 42 || id == 44)
        return NumberFormatKind::Currency;
    return NumberFormatKind::General;
}

namespace {

// UTF-8 currency symbols that mark a format as money.
bool startsWithCurrencySymbol(std::string_view s)
{
    return s.starts_with("$") || s.starts_with("\xE2\x82\xAC") /* € */ || s.starts_with("\xC2\xA3") /* £ */
        || s.starts_with("\xC2\xA5") /* ¥ */;
}

bool containsCurrencySymbol(std::string_view s)
{
    // Tries every byte offset, so a symbol anywhere in the text counts.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (startsWithCurrencySymbol(s.substr(i)))
            return true;
    }
    return false;
}

bool isElapsedTime(std::string_view bracket)
{
    // True only for one letter h, m or s repeated in any case, such as "h" or "MM"; "hm" and an
    // empty bracket are false.
    if (bracket.empty())
        return false;
    const char first = char(std::tolower(static_cast<unsigned char>(bracket[0])));
    if (first != 'h' && first != 'm' && first != 's')
        return false;
    for (char c : bracket) {
        if (std::tolower(static_cast<unsigned char>(c)) != first)
            return false;
    }
    return true;
}

// Length of the UTF-8 sequence starting with byte b (1 for stray bytes).
std::size_t sequenceLength(unsigned char b)
{
    // Lets the scanner step over a whole multi-byte character, so its continuation bytes are never
    // read as format letters.
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

} // namespace

namespace {

// `"TRUE";"TRUE";"FALSE"`: every section one quoted word, the first section
// the word for true, the last the word for false.
bool isBooleanFormat(std::string_view code)
{
    std::vector<std::string_view> words;
    while (!code.empty()) {
        const std::size_t end = code.find(';');
        std::string_view section = code.substr(0, end);
        code = end == std::string_view::npos ? std::string_view() : code.substr(end + 1);
        // A section must be a quoted word with no inner quote; an empty section, as in "a";;"b",
        // fails as shorter than two.
        if (section.size() < 2 || section.front() != '"' || section.back() != '"')
            return false;
        section = section.substr(1, section.size() - 2);
        if (section.find('"') != std::string_view::npos)
            return false;
        words.push_back(section);
    }
    // A single section is not boolean; a middle section may hold any word.
    if (words.size() < 2)
        return false;
    return (words.front() == "TRUE" && words.back() == "FALSE") || (words.front() == "WAHR" && words.back() == "FALSCH");
}

} // namespace

NumberFormatKind numberFormatKind(std::string_view code)
{
    // The scan below never yields Boolean, so that kind is settled here first.
    if (isBooleanFormat(code))
        return NumberFormatKind::Boolean;
    bool date = false;
    bool currency = false;
    std::size_t i = 0;
    while (i < code.size()) {
        const char c = code[i];
        // Only the first section decides; later sections are ignored.
        if (c == ';')
            break;
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            // An unclosed quote runs to the end of the code.
            const std::string_view quoted = code.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
            currency = currency || containsCurrencySymbol(quoted);
            i = end == std::string_view::npos ? code.size() : end + 1;
        } else if (c == '\\' || c == '_' || c == '*') {
            // The next character is shown (or used as padding) as it is.
            if (i + 1 < code.size()) {
                // Only after a backslash does the next character count as a currency sign; after _
                // or * it is padding, skipped whole.
                currency = currency || (c == '\\' && startsWithCurrencySymbol(code.substr(i + 1)));
                i += 1 + sequenceLength(static_cast<unsigned char>(code[i + 1]));
            } else {
                ++i;
            }
        } else if (c == '[') {
            const std::size_t end = code.find(']', i + 1);
            const std::string_view inside = code.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
            if (inside.starts_with("$")) {
                const std::size_t dash = inside.find('-');
                // "[$€-407]" leaves "€" before the dash and marks currency; "[$-407]" leaves
                // nothing and does not.
                currency = currency || inside.substr(1, dash == std::string_view::npos ? dash : dash - 1).size() > 0;
            } else if (isElapsedTime(inside)) {
                date = true;
            }
            i = end == std::string_view::npos ? code.size() : end + 1;
        } else {
            // y, m, d, h and s in either case mark a date, so "hh:mm" is Date even beside a
            // currency sign.
            switch (std::tolower(static_cast<unsigned char>(c))) {
            case 'y':
            case 'm':
            case 'd':
            case 'h':
            case 's':
                date = true;
                break;
            default:
                currency = currency || startsWithCurrencySymbol(code.substr(i));
            }
            i += sequenceLength(static_cast<unsigned char>(c));
        }
    }
    if (date)
        return NumberFormatKind::Date;
    return currency ? NumberFormatKind::Currency : NumberFormatKind::General;
}

std::optional<double> oleDateFromSerial(double serial, bool date1904)
{
    // The negated test refuses NaN as well as negatives.
    if (!(serial >= 0))
        return std::nullopt;
    if (date1904)
        return serial + 1462;
    // Serials 1 to 59 move up by one, so 59 and 60 both give 60; with date1904, 0 gives 1462.
    if (serial >= 1 && serial < 60)
        return serial + 1;
    return serial;
}

namespace {

bool readNumber(std::string_view &s, std::size_t digits, int &out)
{
    if (s.size() < digits)
        return false;
    // Reads exactly `digits` characters and advances `s` only on success; a non-digit inside the
    // width fails.
    const auto result = std::from_chars(s.data(), s.data() + digits, out);
    if (result.ec != std::errc() || result.ptr != s.data() + digits)
        return false;
    s.remove_prefix(digits);
    return true;
}

bool expect(std::string_view &s, char c)
{
    if (s.empty() || s[0] != c)
        return false;
    s.remove_prefix(1);
    return true;
}

} // namespace

std::optional<double> oleDateFromIso(std::string_view s)
{
    double days = 0;
    bool any = false;
    // A date part is read only when the fifth character is '-', so text starting with a time goes
    // straight to the time part.
    if (s.size() >= 10 && s[4] == '-') {
        int y, m, d;
        if (!readNumber(s, 4, y) || !expect(s, '-') || !readNumber(s, 2, m) || !expect(s, '-') || !readNumber(s, 2, d))
            return std::nullopt;
        const QDate date(y, m, d);
        if (!date.isValid())
            return std::nullopt;
        // Days before QDate(1899, 12, 30) come out negative and are refused at the end.
        days = double(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay());
        any = true;
        if (!s.empty() && !expect(s, 'T'))
            return std::nullopt;
    }
    if (!s.empty()) {
        int h, min, sec = 0;
        if (!readNumber(s, 2, h) || !expect(s, ':') || !readNumber(s, 2, min))
            return std::nullopt;
        double fraction = 0;
        if (expect(s, ':')) {
            if (!readNumber(s, 2, sec))
                return std::nullopt;
            if (expect(s, '.')) {
                double scale = 0.1;
                while (!s.empty() && std::isdigit(static_cast<unsigned char>(s[0]))) {
                    fraction += (s[0] - '0') * scale;
                    scale /= 10;
                    s.remove_prefix(1);
                }
            }
        }
        // One trailing Z is allowed; any other rest, such as an offset "+01:00", refuses the text.
        expect(s, 'Z');
        if (!s.empty() || h > 24 || min > 59 || sec > 60)
            return std::nullopt;
        // "12:00" gives 0.5; "06:00:00.5" gives 21600.5 / 86400.
        days += (h * 3600.0 + min * 60.0 + sec + fraction) / 86400.0;
        any = true;
    }
    // Empty text reads neither part and is refused.
    if (!any || days < 0)
        return std::nullopt;
    return days;
}

} // namespace dn
