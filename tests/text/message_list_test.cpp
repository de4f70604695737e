// The message list: lines split at line breaks, and the same lines whether
// they stayed in memory or went to the temporary file.
#include "text/messagelist.h"

#include <gtest/gtest.h>

namespace dn {
namespace {

QStringList collected(const MessageList &list)
{
    QStringList out;
    list.forEachLine([&](const QString &line) { out << line; });
    return out;
}

TEST(MessageList, SplitsAtEveryKindOfLineBreak)
{
    MessageList list;
    list.append(QStringLiteral("a\r\nb\rc\nd"));
    list.append(QString());
    list.append(QStringLiteral("e\r\n"));
    EXPECT_EQ(list.lines(), (QStringList{"a", "b", "c", "d", "", "e", ""}));
}

TEST(MessageList, SpilledLinesComeBackAsTheyWent)
{
    // A lone surrogate (a cell of a legacy workbook may hold one), empty
    // lines and a long line must survive the file.
    QStringList lines = {QStringLiteral("Info: Zeile 7"), QString(), QString(QChar(0xD800)) + u'x',
                         QString(5000, u'ä'), QStringLiteral("last")};
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("Error Zeile %1").arg(i);

    MessageList memory, spilled;
    spilled.spillBeyond(1); // every line goes to the file as it comes
    for (const QString &line : lines) {
        memory.append(line);
        spilled.append(line);
    }
    EXPECT_TRUE(spilled.isSpilled());
    EXPECT_FALSE(memory.isSpilled());
    EXPECT_EQ(spilled.size(), lines.size());
    EXPECT_EQ(spilled.lines(), lines);
    EXPECT_EQ(collected(spilled), lines);
    // Reading does not disturb what comes after.
    spilled.append(QStringLiteral("after"));
    EXPECT_EQ(spilled.lines(), lines + QStringList{"after"});

    // Joining: spilled into memory, memory into spilled, spilled into spilled.
    MessageList a, b, c;
    a.append(QStringLiteral("first"));
    b.spillBeyond(64);
    b.append(QStringLiteral("first"));
    c.spillBeyond(1);
    c.append(QStringLiteral("first"));
    MessageList s1 = MessageList(spilled), s2, s3;
    s2.spillBeyond(1);
    s3.spillBeyond(1);
    for (const QString &line : spilled.lines()) {
        s2.append(line);
        s3.append(line);
    }
    a.appendAll(std::move(s2));
    b.appendAll(std::move(memory));
    c.appendAll(std::move(s3));
    const QStringList expected = QStringList{"first"} + lines + QStringList{"after"};
    EXPECT_EQ(a.lines(), expected);
    EXPECT_EQ(c.lines(), expected);
    EXPECT_EQ(b.lines(), QStringList{"first"} + lines);
    EXPECT_EQ(s2.size(), 0);

    // A list that spills takes a spilled list's file whole: its own lines
    // in memory first, then the file, then the other's lines still in
    // memory, and lines appended after that come last.
    for (const std::size_t budget : {std::size_t(1), std::size_t(1) << 20}) {
        MessageList d, s4;
        d.spillBeyond(budget);
        d.append(QStringLiteral("first"));
        d.append(QStringLiteral("second"));
        s4.spillBeyond(4000); // spills in rounds, the last lines stay in memory
        for (const QString &line : expected)
            s4.append(line);
        ASSERT_TRUE(s4.isSpilled());
        d.appendAll(std::move(s4));
        d.append(QStringLiteral("tail"));
        EXPECT_TRUE(d.isSpilled());
        EXPECT_EQ(d.size(), expected.size() + 3);
        EXPECT_EQ(d.lines(), (QStringList{"first", "second"} + expected + QStringList{"tail"})) << budget;
        EXPECT_EQ(s4.size(), 0);
    }
    // A copy holds its lines in memory, apart from the original.
    EXPECT_FALSE(s1.isSpilled());
    EXPECT_EQ(s1.lines(), lines + QStringList{"after"});
}

} // namespace
} // namespace dn
