/*
 * Tests how a mapping file is read into the expected headings and run settings, the problem text
 * given for an unusable file, and the INI parsing beneath both. Each test writes raw bytes to a
 * new numbered file in a temporary directory, passes it to readMappingFile with ExpectedHeadings,
 * RunSettings and a RunLog, and then checks the headings, the settings and the lines the log
 * wrote. The [Mapping] section renames headings and the [Static] section sets fixed values, with
 * section and key names matched regardless of case.
 */
#include "mapping/inifile.h"
#include "mapping/mappingfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace dn {
namespace {

class MappingFileTest : public ::testing::Test {
protected:
    QString write(const QByteArray &bytes)
    {
        // Numbered names keep earlier files, and the bytes go out unconverted, so each test sets
        // encoding, BOM and control characters itself.
        const QString path = dir.filePath(QStringLiteral("map%1.txt").arg(++count));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QStringList logLines() const
    {
        QStringList lines;
        // Reads every file in the log directory and keeps the text after the first ": " of each
        // non-empty line, so "x: Mappingfile File not found: /p" becomes "Mappingfile File not
        // found: /p". Counting lines before a call lets a test look only at the lines that call
        // added.
        for (const QString &name : QDir(dir.filePath("log")).entryList(QDir::Files)) {
            QFile f(dir.filePath("log/" + name));
            f.open(QIODevice::ReadOnly);
            for (const QByteArray &l : f.readAll().split('\n'))
                if (!l.isEmpty())
                    lines << QString::fromUtf8(l).section(QStringLiteral(": "), 1);
        }
        return lines;
    }
    // dir is declared before log, so it is constructed first and its path is ready when log is
    // initialised from it.
    QTemporaryDir dir;
    RunLog log{dir.filePath("log"), "prog", "host", RegionalSettings{}};
    int count = 0;
};

TEST_F(MappingFileTest, HeadingsAreLookedUpUnderTheirCurrentNames)
{
    ExpectedHeadings headings;
    RunSettings settings;
    const QString path = write("[Mapping]\nBezeichnung1=Bezeichnung2\nBezeichnung2=Text2\nartikel-nr. = ArtNr \n");
    readMappingFile(path, headings, settings, log);
    // Keys and values are trimmed and names match regardless of case; within one read the renames
    // do not chain, so heading 2 ends at "Bezeichnung2" though the next line renames that name.
    EXPECT_EQ(headings.at(1), QStringLiteral("ArtNr"));
    EXPECT_EQ(headings.at(2), QStringLiteral("Bezeichnung2"));
    EXPECT_EQ(headings.at(3), QStringLiteral("Text2"));
    readMappingFile(path, headings, settings, log); // the second read of a run
    // The second read matches keys against the names the first read left, so "Bezeichnung2" now
    // finds heading 2.
    EXPECT_EQ(headings.at(2), QStringLiteral("Text2"));
    EXPECT_EQ(headings.at(1), QStringLiteral("ArtNr"));
}

TEST_F(MappingFileTest, StaticValuesAndTheListPriceFactor)
{
    // The value is trimmed and divided by 100: " 250 " gives 2.5, and 0x64 and $C8 give 1.0 and
    // 2.0. A missing line sets the preset 3.0 back to 1.0, and rejected text gives 1.0 plus a
    // second log line that holds the text.
    struct {
        const char *factorLine;
        double factor;
        bool logged;
    } cases[] = {
        {"", 1.0, false},           {"faktorlp100= 250 ", 2.5, false}, {"FaktorLP100=0x64", 1.0, false},
        {"FaktorLP100=$C8", 2.0, false}, {"FaktorLP100=abc", 1.0, true},   {"FaktorLP100=12.5", 1.0, true},
        {"FaktorLP100=0", 1.0, true},  {"FaktorLP100=-50", 1.0, true},   {"FaktorLP100=99999999999", 1.0, true},
    };
    for (const auto &c : cases) {
        ExpectedHeadings headings;
        RunSettings settings;
        settings.faktorLP = 3.0;
        settings.waehrung = "EUR";
        const QString path = write(QByteArray("[static]\nHauptwarengruppe=A;B\nMengeneinheit=  \n") + c.factorLine + "\n");
        const qsizetype before = logLines().size();
        readMappingFile(path, headings, settings, log);
        EXPECT_DOUBLE_EQ(settings.faktorLP, c.factor) << c.factorLine;
        // Semicolons become commas and a blank unit becomes empty; an absent currency keeps its
        // preset, unlike the factor.
        EXPECT_EQ(settings.hauptwarengruppe, QStringLiteral("A,B"));
        EXPECT_EQ(settings.mengeneinheit, QString());
        EXPECT_EQ(settings.waehrung, QStringLiteral("EUR"));
        const QStringList lines = logLines().mid(before);
        EXPECT_EQ(lines.size(), c.logged ? 2 : 1) << c.factorLine;
        if (c.logged) {
            EXPECT_TRUE(lines.last().contains(QString::fromLatin1(c.factorLine).section('=', 1))) << c.factorLine;
        }
    }
}

TEST_F(MappingFileTest, EncodingsAndMissingFiles)
{
    ExpectedHeadings headings;
    RunSettings settings;
    // Without a BOM the bytes are read as Windows-1252; with a UTF-8 BOM they are read as UTF-8
    // and the CRLF ending is dropped.
    readMappingFile(write("[Mapping]\nWarengruppe=Gr\xF6\xDF" "e\n"), headings, settings, log); // Windows-1252
    EXPECT_EQ(headings.at(4), QStringLiteral("Größe"));
    readMappingFile(write("\xEF\xBB\xBF[Mapping]\nEAN=Gr\xC3\xB6\xC3\x9F" "e\r\n"), headings, settings, log); // UTF-8 BOM
    EXPECT_EQ(headings.at(11), QStringLiteral("Größe"));

    readMappingFile(dir.filePath("nope.txt"), headings, settings, log);
    EXPECT_EQ(logLines().last(), QStringLiteral("Mappingfile File not found: ") + dir.filePath("nope.txt"));
    EXPECT_EQ(mappingFileProblem(dir.filePath("nope.txt")), QStringLiteral("mapping file not found"));
    EXPECT_EQ(mappingFileProblem(write(QByteArray("\x00\x01\x02", 3))), QStringLiteral("the mapping file is not a text file"));
    EXPECT_EQ(mappingFileProblem(write("")), QString());
    EXPECT_EQ(mappingFileProblem(dir.path()), QStringLiteral("the mapping file is a directory"));

    // Too large to be a mapping file: refused whole, nothing of it is used.
    const QString big = write("[Mapping]\nEAN=Big\n" + QByteArray(kMaxMappingFileBytes, '\n'));
    // The header plus kMaxMappingFileBytes newlines goes past the limit.
    EXPECT_EQ(mappingFileProblem(big), QStringLiteral("the mapping file is larger than 1024 KiB, more than a mapping file can be"));
    readMappingFile(big, headings, settings, log);
    // Heading 11 keeps "Größe" from the earlier read instead of taking "Big".
    EXPECT_EQ(headings.at(11), QStringLiteral("Größe"));
    EXPECT_EQ(logLines().last(), QStringLiteral("Mappingfile zu groß, nicht gelesen: ") + big);
}

TEST_F(MappingFileTest, ManySectionsAreReadInLinearTime)
{
    // 90,000 sections (a quadratic lookup takes minutes on these), the
    // wanted ones last, in other cases, with repeats: the first of equal
    // names wins.
    QByteArray bytes;
    for (int i = 0; i < 90000; ++i)
        bytes += "[S" + QByteArray::number(i) + (i % 1000 == 0 ? "]\nk=v\n" : "]\n");
    bytes += "[mAPPING]\nEAN=Strichcode\n[STATIC]\nWaehrung=USD\n[s17]\nk=w\n[mapping]\nEAN=Zweiter\n";
    // Kept under the limit so the file is read rather than refused.
    ASSERT_LT(bytes.size(), kMaxMappingFileBytes);
    const QString path = write(bytes);
    EXPECT_EQ(mappingFileProblem(path), QString());
    ExpectedHeadings headings;
    RunSettings settings;
    readMappingFile(path, headings, settings, log);
    // EAN stands in both mapping sections, and the first value wins.
    EXPECT_EQ(headings.at(11), QStringLiteral("Strichcode"));
    EXPECT_EQ(settings.waehrung, QStringLiteral("USD"));
    const IniFile ini = IniFile::fromBytes(bytes);
    EXPECT_EQ(ini.value(QStringLiteral("s17000"), QStringLiteral("K")), QStringLiteral("v"));
    EXPECT_EQ(ini.value(QStringLiteral("S89000"), QStringLiteral("k")), QStringLiteral("v"));
    // The first S17 has no k, so k comes from the later [s17].
    EXPECT_EQ(ini.value(QStringLiteral("S17"), QStringLiteral("k")), QStringLiteral("w"));
    EXPECT_EQ(ini.value(QStringLiteral("S90000"), QStringLiteral("k")), std::nullopt);
}

TEST_F(MappingFileTest, StaticValuesLoseControlCharacters)
{
    ExpectedHeadings headings;
    RunSettings settings;
    // The NUL is appended as a single char because a string literal would end at it. Each inner
    // control character becomes one space, and the trailing 0x1A leaves nothing.
    readMappingFile(write(QByteArray("[Static]\nHauptwarengruppe=A\tB\x1A\nWaehrung=E\x1B" "UR\nMengeneinheit=S") + '\0' +
                          "T\n"),
                    headings, settings, log);
    EXPECT_EQ(settings.hauptwarengruppe, QStringLiteral("A B"));
    EXPECT_EQ(settings.waehrung, QStringLiteral("E UR"));
    EXPECT_EQ(settings.mengeneinheit, QStringLiteral("S T"));
}

} // namespace
} // namespace dn
