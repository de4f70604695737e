// A line buffer's lines, appended whole or built in place, across blocks.
#include "output/linebuffer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dn {
namespace {

// Lines built in place and appended whole, mixed, short and long (longer than
// the room a built line is given, and than a first block), read back in order.
TEST(LineBuffer, BuiltLinesAreKeptLikeAppendedOnes)
{
    QStringList expected;
    LineBuffer buffer;
    for (int i = 0; i < 3000; ++i) {
        const std::size_t length = i % 500 == 7 ? 20000 : std::size_t(i % 97);
        const std::string line(length, char('a' + i % 26));
        if (i % 3 == 0)
            buffer.append(line);
        else
            buffer.appendBuilt([&](std::string &block) { block += line; });
        expected.append(QString::fromLatin1(line.data(), qsizetype(line.size())));
    }
    EXPECT_EQ(buffer.lineCount(), expected.size());
    EXPECT_GT(buffer.blocks().size(), 1u);
    EXPECT_EQ(buffer.lines(), expected);
}

// A line whose building throws leaves nothing of itself behind.
TEST(LineBuffer, ALineThatFailsToBuildLeavesNoTrace)
{
    LineBuffer buffer;
    buffer.append("first");
    EXPECT_THROW(buffer.appendBuilt([](std::string &block) {
        block += "half a line";
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    buffer.appendBuilt([](std::string &block) { block += "second"; });
    EXPECT_EQ(buffer.lineCount(), 2);
    EXPECT_EQ(buffer.memoryBytes(), std::size_t(13));
    EXPECT_EQ(buffer.lines(), QStringList({"first", "second"}));
}

} // namespace
} // namespace dn
