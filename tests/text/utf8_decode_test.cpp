#include "text/utf8lead.h"

#include <QString>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace dn {
namespace {

std::ptrdiff_t decode(const std::string &utf8, std::u16string &out)
{
    out.assign(utf8.size() + 8, u'#'); // room, and a guard against writing past the bound
    const std::ptrdiff_t n = decodeUtf8(utf8, out.data());
    for (std::size_t i = utf8.size(); i < out.size(); ++i)
        EXPECT_EQ(out[i], u'#') << "wrote past the bound";
    if (n >= 0)
        out.resize(std::size_t(n));
    return n;
}

// Valid text decodes exactly as QString::fromUtf8 decodes it.
TEST(DecodeUtf8, ValidTextAsQtDecodesIt)
{
    const std::vector<std::string> valid = {
        "",
        "a",
        "exactly8",
        "sixteen  bytes!!",
        "Bogen 90\xC2\xB0 \xC3\x84\xC3\xB6\xC3\xBC\xC3\x9F und mehr Text dahinter",
        "\xC2\x80\xDF\xBF",                 // two-byte bounds
        "\xE0\xA0\x80\xEF\xBF\xBF\xEF\xBF\xBE", // three-byte bounds, U+FFFF, U+FFFE
        "\xED\x9F\xBF\xEE\x80\x80",         // around the surrogates
        "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", // four-byte bounds: surrogate pairs
        "\xEF\xBB\xBFwith a byte-order mark", // kept as a character
        "12345678\xE2\x82\xAC" "12345678\xF0\x9F\x98\x80x",
        std::string("nul\0inside", 10),
    };
    for (const std::string &text : valid) {
        std::u16string got;
        ASSERT_GE(decode(text, got), 0) << text;
        const QString expected = QString::fromUtf8(text.data(), qsizetype(text.size()));
        EXPECT_EQ(QString::fromUtf16(got.data(), qsizetype(got.size())), expected) << text;
    }

    // Random mixes of ASCII and multi-byte characters, across the 8-byte steps.
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {"a", "Z", " ", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "12345678"};
    for (int round = 0; round < 500; ++round) {
        std::string text;
        const int n = int(random() % 40);
        for (int i = 0; i < n; ++i)
            text += pieces[random() % pieces.size()];
        std::u16string got;
        ASSERT_GE(decode(text, got), 0);
        EXPECT_EQ(QString::fromUtf16(got.data(), qsizetype(got.size())), QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
}

// Anything but strict UTF-8 is refused, so the caller decodes it with
// replacement characters.
TEST(DecodeUtf8, RefusesWhatIsNotStrictUtf8)
{
    const std::vector<std::string> invalid = {
        "\x80",                 // continuation without lead
        "abc\xC3",              // cut at the end
        "abcdefgh\xE2\x82",     // cut after the ASCII steps
        "\xC3\x28",             // lead without continuation
        "\xC0\xAF", "\xC1\xBF", // overlong two-byte
        "\xE0\x9F\xBF",         // overlong three-byte
        "\xED\xA0\x80",         // a surrogate
        "\xF0\x8F\xBF\xBF",     // overlong four-byte
        "\xF4\x90\x80\x80",     // past U+10FFFF
        "\xF5\x80\x80\x80", "\xFF",
        "\xE2\x28\xAC", "\xF0\x9F\x28\x80", "\xF0\x9F\x98\x28",
    };
    for (const std::string &text : invalid) {
        std::u16string got;
        EXPECT_EQ(decode(text, got), -1) << QByteArray::fromStdString(text).toHex().toStdString();
    }
}

} // namespace
} // namespace dn
