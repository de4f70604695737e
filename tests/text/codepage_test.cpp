#include "text/codepage.h"

#include <gtest/gtest.h>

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
    };
    for (const auto &c : cases)
        EXPECT_EQ(convertToDosCodePage(QString::fromUtf16(c.text)), c.bytes);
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
