#include "text/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dn {
namespace {

TEST(CodePage, GermanLettersAndEuroGetTheirDosBytesTheRestStaysWindows1252)
{
    struct {
        const char16_t *text;
        std::string bytes;
    } cases[] = {
        {u"Währung", std::string("W\x84hrung")},
        {u"äöüÄÖÜß", std::string("\x84\x94\x81\x8E\x99\x9A\xE1")},
        {u"5 €", std::string("5 \x1B\x74\x13\xD5")},
        {u"café", std::string("caf\xE9")},
        {u"„x“", std::string("\x84x\x93")}, // Windows-1252 punctuation keeps its byte
        {u"ā中", std::string("??")},
        {u"a\U0001F600b", std::string("a?b")}, // a surrogate pair is one character
        // Past 16 bytes, where the plain stretches are taken in blocks.
        {u"Dichtungen f\u00fcr Gas- und Wasserleitungen, \u00d6l 5 \u20ac; Ma\u00df x",
         std::string("Dichtungen f\x81r Gas- und Wasserleitungen, \x99l 5 \x1B\x74\x13\xD5; Ma\xE1 x")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(convertToDosCodePage(QString::fromUtf16(c.text)), c.bytes);
}

TEST(CodePage, StrictCodePage850)
{
    struct {
        const char16_t *text;
        std::string bytes;
    } cases[] = {
        {u"Währung äöüÄÖÜß", std::string("W\x84hrung \x84\x94\x81\x8E\x99\x9A\xE1")},
        {u"Bogen 90° Ø 15 é", std::string("Bogen 90\xF8 \x9D 15 \x82")},
        {u"5 €", std::string("5 \xD5")},
        {u"„x“ ā中", std::string("?x? ??")}, // not in code page 850
        {u"plain; ASCII 123", std::string("plain; ASCII 123")},
        {u"Dichtungen f\u00fcr Gas- und Wasserleitungen, \u00d8 15 \u20ac \u201cx\u201d",
         std::string("Dichtungen f\x81r Gas- und Wasserleitungen, \x9D 15 \xD5 ?x?")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(convertToDosCodePage(QString::fromUtf16(c.text), CodePage::Cp850), c.bytes);
    EXPECT_EQ(parseCodePage(QStringLiteral(" 850 ")), CodePage::Cp850);
    EXPECT_EQ(parseCodePage(QStringLiteral("DOS")), CodePage::Dos);
    EXPECT_EQ(parseCodePage(QStringLiteral("1252")), std::nullopt);
    EXPECT_EQ(parseCodePage(codePageName(CodePage::Cp850)), CodePage::Cp850);
}

// A block of lines is converted in one sweep; it must give what converting
// each line alone and ending it with CR LF gives, wherever in the block the
// converted bytes and the line ends fall.
TEST(CodePage, BlockOfLinesConvertsLikeEachLineAlone)
{
    const std::string specials[] = {"\x80", "\xE4", "\xDF", "\xE9", "\x84", "\xFF", "\x9D", ";", ""};
    std::vector<std::string> lines;
    for (std::size_t length = 0; length < 40; ++length)
        for (const std::string &special : specials)
            for (std::size_t at : {std::size_t(0), length / 2, length}) {
                std::string line(length, 'x');
                line.insert(at, special);
                lines.push_back(line);
            }
    lines.push_back(std::string(5000, 'a') + "\x80" + std::string(17, 'b'));
    lines.push_back("");

    // A first line of every length up to 40 moves every byte across the
    // boundaries of the sixteen-byte steps and of the slices.
    for (CodePage codePage : {CodePage::Dos, CodePage::Cp850})
        for (std::size_t shift = 0; shift <= 40; ++shift) {
            std::string block = std::string(shift, 'y') + '\n';
            std::string expected = std::string(shift, 'y') + "\r\n";
            for (const std::string &line : lines) {
                block += line + '\n';
                appendDosCodePage(expected, line, codePage);
                expected += "\r\n";
            }
            std::string out = "kept ";
            EXPECT_EQ(appendDosLines(out, block + "no line \xE4", codePage), lines.size() + 1);
            ASSERT_EQ(out, "kept " + expected) << "shift " << shift;
        }
    std::string none;
    EXPECT_EQ(appendDosLines(none, "without end \x80"), 0u);
    EXPECT_EQ(none, "");
}

TEST(CodePage, Windows1252RoundTripsEveryByte)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(char(b));
    EXPECT_EQ(toWindows1252(fromWindows1252(all)), all);
}

} // namespace
} // namespace dn
