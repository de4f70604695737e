/*
 * Checks the text helpers and cell cleaning against fixed cases, and checks replaceText and
 * needsCleaning also against a plain reference loop and against pseudo-random or exhaustive input.
 * The filters each keep one character set and trim. takeToken cuts a text in place at the first
 * separator. cleanCellText changes the text and writes its messages into a MessageList, whose
 * lines() the tests compare.
 */
#include "text/cleaning.h"
#include "text/texthelpers.h"

#include <gtest/gtest.h>

namespace dn {
namespace {

// The literals are UTF-16 so that ö, ß, € and ² reach the filter exactly as written.
struct FilterCase {
    QString (*filter)(QStringView);
    const char16_t *in;
    const char16_t *out;
};

TEST(TextHelpers, FiltersKeepTheirCharacterSetsAndTrim)
{
    // The expected outputs give the sets. filterTextChars keeps umlauts and ß but drops é, €, ²
    // and braces, then trims, so "{Preis} 5 €" loses its trailing blank. filterNumberChars keeps
    // digits, '.', ',', '+' and '-'. keepAlphaNum keeps only ASCII letters and digits.
    const FilterCase cases[] = {
        {filterTextChars, u"{Preis} 5 €", u"Preis 5"},
        {filterTextChars, u"Größe: 10 cm²", u"Größe: 10 cm"},
        {filterTextChars, u"a\x14" u"b\x13", u"a\x14" u"b"}, // codes 20..31 pass inside, 19 does not
        {filterTextChars, u"ÄÖÜäöüß é", u"ÄÖÜäöüß"},
        {filterNumberChars, u"ca. 12,5 kg", u".12,5"},
        {filterNumberChars, u"+1/2-3", u"+12-3"},
        {filterCodeChars, u"AB-12/x", u"AB-12x"},
        {filterCodeChars, u" ...;;", u""},
        {keepAlphaNum, u"Artikel-Nr.", u"ArtikelNr"},
        {keepAlphaNum, u"Größe 1", u"Gre1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.filter(QStringView(c.in)), QString::fromUtf16(c.out)) << QString::fromUtf16(c.in).toStdString();
}

TEST(TextHelpers, TakeTokenSplitsAtTheFirstSeparator)
{
    // The token is the text before the first separator. Without a separator, the whole text is the
    // token. Only one separator is used up, so "a\n\nb" leaves "\nb".
    struct {
        const char *in, *token, *rest;
    } cases[] = {{"ab\ncd", "ab", "cd"}, {"abc", "abc", ""}, {"\nabc", "", "abc"}, {"a\n\nb", "a", "\nb"}};
    for (const auto &c : cases) {
        QString text = QString::fromLatin1(c.in);
        EXPECT_EQ(takeToken(text, u'\n'), QString::fromLatin1(c.token));
        EXPECT_EQ(text, QString::fromLatin1(c.rest));
    }
}

// Trace for "aab" with "ab" → "bc": the match at 1 gives "abc", and a new search from 0 finds "ab"
// again, giving "bcc".
TEST(TextHelpers, ReplaceTextRestartsFromTheBeginningAndKeepsTheWholeText)
{
    EXPECT_EQ(replaceText(QStringLiteral("a    b"), QStringLiteral("    "), QStringLiteral(" ")), QStringLiteral("a b"));
    // Seven blanks: the first four become one, which with the other three
    // forms four again.
    EXPECT_EQ(replaceText(QStringLiteral("a       b"), QStringLiteral("    "), QStringLiteral(" ")), QStringLiteral("a b"));
    // A replacement can complete an occurrence that starts before it.
    EXPECT_EQ(replaceText(QStringLiteral("aab"), QStringLiteral("ab"), QStringLiteral("bc")), QStringLiteral("bcc"));
    // Nothing after an occurrence is lost, however long the text.
    const QString letters(5000, u'x');
    EXPECT_EQ(replaceText(QStringLiteral("x  ") + letters + QStringLiteral("  y"), QStringLiteral("  "),
                          QStringLiteral(" ")),
              QStringLiteral("x ") + letters + QStringLiteral(" y"));
    // A replacement that holds the pattern is applied once per occurrence.
    EXPECT_EQ(replaceText(QStringLiteral("a-b"), QStringLiteral("-"), QStringLiteral("--")), QStringLiteral("a--b"));
}

// The literal procedure: find the first occurrence from the beginning,
// replace it, start again.
QString replaceTextByRestarting(QString text, const QString &pattern, const QString &replacement)
{
    // pos is assigned in the condition, and each pass rebuilds the text around the first match.
    // With 7 blanks and "    " → " ", the first pass leaves 1 + 3 = 4 blanks and the second pass
    // leaves 1.
    for (qsizetype pos; (pos = text.indexOf(pattern)) >= 0;)
        text = text.left(pos) + replacement + text.mid(pos + pattern.size());
    return text;
}

TEST(TextHelpers, ReplaceTextAgreesWithRestartingTheSearch)
{
    // No replacement here contains its pattern, and each one shortens the text or removes an 'a'
    // or a 'b', so the reference loop ends.
    const std::pair<QString, QString> pairs[] = {
        {"    ", " "}, {"  ", " "}, {"ab", "bc"}, {"aa", "a"}, {"aba", "b"}, {"bb", "ab"}};
    // A fixed seed with the classic rand() constants gives the same texts on every run, so any
    // failure can be repeated.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = int((seed = seed * 1103515245u + 12345u) >> 16) % 80;
        for (int i = 0; i < length; ++i)
            text += QChar(u"ab  c"[((seed = seed * 1103515245u + 12345u) >> 16) % 5]);
        for (const auto &[pattern, replacement] : pairs)
            ASSERT_EQ(replaceText(text, pattern, replacement), replaceTextByRestarting(text, pattern, replacement))
                << text.toStdString() << " / " << pattern.toStdString();
    }
}

// From the cases: ';' becomes ',', control characters become blanks, and '[' and ']' are dropped
// with one "Fehler" line each. The result is trimmed. Any change adds one "Info" line that shows
// both texts.
TEST(Cleaning, CleanCellTextReplacesDropsTrimsAndReports)
{
    struct {
        const char16_t *raw, *clean;
        QStringList messages;
    } cases[] = {
        {u"abc", u"abc", {}},
        {u"a;b", u"a,b", {QStringLiteral("Info: Ungültiges Eingabe Daten in:a;b->a,b")}},
        {u" 12 ", u"12", {QStringLiteral("Info: Ungültiges Eingabe Daten in: 12 ->12")}},
        {u"x[1]", u"x1",
         {QStringLiteral("Fehler: Ungültiges Zeichen in:x[1]"), QStringLiteral("Fehler: Ungültiges Zeichen in:x[1]"),
          QStringLiteral("Info: Ungültiges Eingabe Daten in:x[1]->x1")}},
        // Line breaks and every other control character become blanks; the
        // message shows them escaped, on one line.
        {u"Zeile1\r\nZeile2", u"Zeile1  Zeile2",
         {QStringLiteral("Info: Ungültiges Eingabe Daten in:Zeile1\\r\\nZeile2->Zeile1  Zeile2")}},
        {u"Wort\tWort", u"Wort Wort", {QStringLiteral("Info: Ungültiges Eingabe Daten in:Wort\\tWort->Wort Wort")}},
        {u"A\u0002B\u001AC\u001Bt", u"A B C t",
         {QStringLiteral("Info: Ungültiges Eingabe Daten in:A\\x02B\\x1AC\\x1Bt->A B C t")}},
        {u"\u001Fx\u0001", u"x", {QStringLiteral("Info: Ungültiges Eingabe Daten in:\\x1Fx\\x01->x")}},
        {u"[", u"", {QStringLiteral("Fehler: Ungültiges Zeichen in:["), QStringLiteral("Info: Ungültiges Eingabe Daten in:[->")}},
    };
    for (const auto &c : cases) {
        MessageList messages;
        EXPECT_EQ(cleanCellText(QString::fromUtf16(c.raw), messages), QString::fromUtf16(c.clean));
        EXPECT_EQ(messages.lines(), c.messages) << QString::fromUtf16(c.raw).toStdString();
    }
}

// Each character is placed at every inner position of 21 'x', never at an end, so trimming alone
// cannot cause the change.
TEST(Cleaning, EveryCharacterThatCleaningChangesIsFoundAnywhereInALongText)
{
    const QString base(21, u'x');
    for (char16_t special : {u';', u'\n', u'\r', u'\t', u'\0', u'\x1A', u'\x1B', u'\x1F', u'[', u'\\', u']', u'^',
                             u'{', u'|', u'}', u'~'}) {
        for (qsizetype pos = 1; pos < base.size() - 1; ++pos) {
            QString text = base;
            text[pos] = QChar(special);
            MessageList messages;
            EXPECT_NE(cleanCellText(text, messages), text) << int(special) << " at " << pos;
            EXPECT_FALSE(messages.lines().isEmpty());
        }
    }
    // Neighbours of the special characters pass untouched.
    const QString plain = QStringLiteral("Z_`az:<=>?@ \x7F\u00E4\u20AC\u5B5B\u7B7B\u3B3B xyz");
    MessageList messages;
    // plain holds the codes next to each special one, 0x7F, and units whose two bytes each equal
    // '[', '{' or ';'. A check that looked at either byte alone would flag these units.
    EXPECT_EQ(cleanCellText(plain, messages), plain);
    EXPECT_TRUE(messages.lines().isEmpty());
}

// Every UTF-16 unit, at every place inside a text, is taken as one that
// cleaning changes exactly when it is one.
TEST(Cleaning, NeedsCleaningKnowsEveryCharacterAtEveryPlace)
{
    // pos = 1 + code % 39 lies in 1..39, so the prefix left(pos + 2) always fits in 41 units.
    QString text(41, u'x');
    for (char32_t code = 0; code <= 0xFFFF; ++code) {
        const char16_t c = char16_t(code);
        const bool special = c == u';' || c < 32 || isInvalidChar(c);
        const qsizetype pos = 1 + qsizetype(code % 39);
        text[pos] = QChar(c);
        ASSERT_EQ(needsCleaning(text), special) << int(code) << " at " << pos;
        // The prefix ends one unit after the tested one, so shorter texts are scanned too.
        ASSERT_EQ(needsCleaning(QStringView(text).left(pos + 2)), special) << int(code) << " at " << pos;
        text[pos] = u'x';
    }
}

// Tab, line feed and carriage return become \t, \n and \r. Other control characters become \x
// followed by two upper-case hex digits. A text longer than max is cut and gets "..." appended.
TEST(Cleaning, QuotedTextEscapesControlCharactersAndCutsLongTexts)
{
    struct {
        QString text;
        qsizetype max;
        QString quoted;
    } cases[] = {
        {QStringLiteral("plain ä€"), 500, QStringLiteral("plain ä€")},
        {QStringLiteral("a\tb\nc\rd\x1B"), 500, QStringLiteral("a\\tb\\nc\\rd\\x1B")},
        {QStringLiteral("abcdef"), 3, QStringLiteral("abc...")},
        {QString(100000, u'x'), kQuotedChars, QString(kQuotedChars, u'x') + QStringLiteral("...")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quotedText(c.text, c.max), c.quoted);
}

TEST(Cleaning, SettingValuesLoseControlCharactersLikeLineBreaks)
{
    // Each of tab, line feed, 0x1A and NUL becomes its own blank, so "d\x1A" followed by NUL gives
    // two blanks.
    EXPECT_EQ(sanitizeSettingText(QStringLiteral("a;b\tc\nd\x1A") + QChar(0) + u'e'), QStringLiteral("a,b c d  e"));
}

TEST(Cleaning, MessageListSplitsAtEveryKindOfLineBreak)
{
    MessageList list;
    // "\r", "\n" and "\r\n" each end one line, with "\r\n" counted once, giving four lines.
    list.append(QStringLiteral("a\rb\nc\r\nd"));
    list.append(QString());
    EXPECT_EQ(list.lines(), (QStringList{"a", "b", "c", "d", ""}));
}

} // namespace
} // namespace dn
