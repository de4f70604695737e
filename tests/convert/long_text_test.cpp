#include "convert/longtext.h"

#include "text/cleaning.h"
#include "text/codepage.h"
#include "text/texthelpers.h"

#include <gtest/gtest.h>

namespace dn {
namespace {

QStringList records(TArtikel &article, int row, MessageList &messages)
{
    LineBuffer data;
    addLongTextRecords(article, row, data, messages);
    return data.lines();
}

TEST(LongText, WrapBreaksAfterTheLastBreakCharacterWithinForty)
{
    const QString forty(40, u'a');
    EXPECT_EQ(wrapLongText(forty), forty);
    EXPECT_EQ(wrapLongText(forty + u'b'), forty + u'\n' + u'b');
    EXPECT_EQ(wrapLongText(QStringLiteral("aaaa bbbb.") + QString(35, u'c')),
              QStringLiteral("aaaa bbbb.\n") + QString(35, u'c'));
}

TEST(LongText, RecordsCarryTwoLinesEach)
{
    struct {
        QString bezeichnung1, langtext;
        char kennzeichen;
        QStringList records;
    } cases[] = {
        {QString(80, u'x'), {}, '0', {}},
        {{}, QString(40, u'a'), '3', {"T;N;7;;1;;" + QString(40, u'a') + ";2;;;"}},
        {{}, QString(80, u'a'), '3', {"T;N;7;;1;;" + QString(40, u'a') + ";2;;" + QString(40, u'a') + ";"}},
        {{}, QString(100, u'a'), '3',
         {"T;N;7;;1;;" + QString(40, u'a') + ";2;;" + QString(40, u'a') + ";", "T;N;7;;3;;" + QString(20, u'a') + ";4;;;"}},
        // A rest of punctuation only is dropped.
        {{}, QString(40, u'a') + QString(39, u'x') + QStringLiteral(" ....."), '3',
         {"T;N;7;;1;;" + QString(40, u'a') + ";2;;" + QString(39, u'x') + ";"}},
        // A line feed in the text ends a line (texts from cells have none).
        {{}, QStringLiteral("abc\ndef ") + QString(45, u'g'), '3',
         {"T;N;7;;1;;abc;2;;def;", "T;N;7;;3;;" + QString(40, u'g') + ";4;;" + QString(5, u'g') + ";"}},
        // A wrapped line loses the blank it starts or ends with.
        {{}, QString(39, u'a') + QStringLiteral(", ") + QString(30, u'b'), '3',
         {"T;N;7;;1;;" + QString(39, u'a') + ",;2;;" + QString(30, u'b') + ";"}},
        {{}, QString(35, u'a') + u' ' + QString(10, u'b'), '3',
         {"T;N;7;;1;;" + QString(35, u'a') + ";2;;" + QString(10, u'b') + ";"}},
        // Runs of blanks shrink to one before wrapping; € and ~ are dropped.
        {{}, QStringLiteral("a     b  c € ~"), '3', {"T;N;7;;1;;a b c;2;;;"}},
    };
    for (auto &c : cases) {
        TArtikel article;
        article.bezeichnung1 = c.bezeichnung1;
        article.langtext = c.langtext;
        MessageList messages;
        EXPECT_EQ(records(article, 7, messages), c.records) << c.langtext.toStdString();
        EXPECT_EQ(article.textkennzeichen, c.kennzeichen);
    }
}

// A line of plain characters is taken a block at a time; wherever a
// character that is dropped or changed stands, the record must hold what
// filtering, cleaning and the code page give for the line.
TEST(LongText, LinesTakenQuicklyMatchFilteringAndCleaning)
{
    const char16_t specials[] = {u'\u00E4', u'\u00DC', u'\u00DF', u'\u20AC', u'\u00E9', u';', u'z', u'!', u'\u007F',
                                 u'\u4E2D', u'`', u'@', u'A'};
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    for (char16_t special : specials)
        for (qsizetype at = 0; at <= 20; ++at) {
            QString line = letters.left(20 + at % 13);
            line.insert(at, QChar(special));
            MessageList expectedMessages;
            std::string expected = "T;N;7;;1;;";
            appendWindows1252(expected, cleanCellText(filterTextChars(line), expectedMessages));
            expected += ";2;;;";

            TArtikel article;
            article.langtext = line;
            MessageList messages;
            LineBuffer data;
            addLongTextRecords(article, 7, data, messages);
            ASSERT_EQ(data.blocks().size(), 1u);
            EXPECT_EQ(data.blocks()[0], expected + '\n') << line.toStdString();
            EXPECT_EQ(messages.lines(), expectedMessages.lines()) << line.toStdString();
        }
}

// Rows that repeat a long text are written from the memo of the last one:
// records and messages as if each row's text were worked through anew,
// also for texts that give messages (never kept) and texts that differ.
TEST(LongText, ARepeatedLongTextGivesTheSameRecordsFromTheMemo)
{
    const QString wrapped = QString(39, u'a') + QStringLiteral(", ") + QString(60, u'b') + QStringLiteral(" c");
    const QString invalid = QStringLiteral("with [brackets] that go");
    const QString linesCleaned = QStringLiteral("x\u00A0y;z ") + QString(50, u'q');
    const struct {
        QString langtext, bezeichnung1;
    } rows[] = {
        {wrapped, {}}, {wrapped, {}}, {QStringLiteral("short"), {}}, {wrapped, {}}, {invalid, {}}, {invalid, {}},
        {linesCleaned, {}}, {linesCleaned, {}}, {{}, QString(90, u'd')}, {{}, QString(90, u'd')}, {{}, {}},
        {wrapped, {}},
    };
    LongTextMemo memo;
    LineBuffer withMemo, without;
    MessageList messagesWithMemo, messagesWithout;
    int row = 2;
    for (const auto &r : rows) {
        TArtikel a, b;
        a.langtext = b.langtext = r.langtext;
        a.bezeichnung1 = b.bezeichnung1 = r.bezeichnung1;
        addLongTextRecords(a, row, withMemo, messagesWithMemo, &memo);
        addLongTextRecords(b, row, without, messagesWithout);
        EXPECT_EQ(a.textkennzeichen, b.textkennzeichen) << row;
        ++row;
    }
    EXPECT_EQ(withMemo.lines(), without.lines());
    EXPECT_EQ(messagesWithMemo.lines(), messagesWithout.lines());
    EXPECT_FALSE(messagesWithout.lines().isEmpty());
}

TEST(LongText, AnOverlongDesignationBecomesTheLongText)
{
    TArtikel article;
    article.bezeichnung1 = QString(81, u'b');
    MessageList messages;
    const QStringList lines = records(article, 3, messages);
    EXPECT_EQ(lines.size(), 2);
    EXPECT_EQ(messages.lines(), QStringList{QStringLiteral("Info: Langtext automatisch erzeugt") + QString(81, u'b')});
    EXPECT_EQ(article.textkennzeichen, '3');
}

TEST(LongText, OnlyInvalidCharactersStillGiveOneRecord)
{
    TArtikel article;
    article.langtext = QStringLiteral("[]");
    MessageList messages;
    EXPECT_EQ(records(article, 5, messages), QStringList{"T;N;5;;1;;;2;;;"});
    EXPECT_EQ(messages.size(), 2);
}

TEST(LongText, AThirtyTwoThousandCharacterTextIsWrappedWhole)
{
    QString text;
    while (text.size() < 32767)
        text += QStringLiteral("Wort%1 ").arg(text.size());
    text.truncate(32767);
    TArtikel article;
    article.langtext = text;
    MessageList messages;
    const QStringList lines = records(article, 2, messages);
    QString joined;
    for (const QString &record : lines) {
        const QStringList f = record.split(u';');
        joined += f[6] + u' ' + f[9] + u' ';
    }
    EXPECT_EQ(joined.simplified(), text.simplified());
}

} // namespace
} // namespace dn
