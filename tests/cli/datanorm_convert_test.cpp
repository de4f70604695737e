// The headless converter end to end: golden file sets, exit statuses and
// what a failure leaves behind.
#include "support/testfiles.h"
#include "support/xlswriter.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace dn {
namespace {

// The status stays -1 when the process does not exit normally, so a crash never matches an
// expected exit code.
struct Result {
    int status = -1;
    QString out, err;
};

class CliTest : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME points into the fixture directory so the settings store the tests write
    // under config/KLT is the one the converter reads, and no user settings leak in. LC_ALL is set
    // only when a locale is given. Closing stdin gives the converter end of file at once, and each
    // run may take up to 120 seconds.
    Result convert(const QStringList &args, const QString &locale = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        if (!locale.isEmpty())
            env.insert("LC_ALL", locale);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(DN_CLI_PATH), args);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // Hidden entries are included and the list is sorted by name, so any temporary file left
    // behind makes a comparison fail.
    QStringList entries(const QString &d) const
    {
        return QDir(d).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // A one-article list with list price 10 and customer price 8; later tests expect these as 1000
    // in the price file and 800 in the A record.
    QString csv()
    {
        const QString p = path("list.csv");
        test::writeCsv(p, {{"Artikel-Nr.", "Bezeichnung1", "Warengruppenbezeichnung", "Listenpreis", "Kundenpreis"},
                           {"1", "Erster", "G", "10", "8"}});
        return p;
    }
    QTemporaryDir dir;
};

// The header record's date and owner text vary; everything else is exact.
QByteArray maskVariableParts(QByteArray bytes)
{
    // Splitting on LF leaves the CR at the end of each line, so the replacement text of the S line
    // carries its own "\r".
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray &line : lines)
        if (line.startsWith("V ") && line.size() >= 48)
            line.replace(2, 46, QByteArray(46, '#'));
    if (lines.size() > 1 && lines[1].startsWith("S;;"))
        lines[1] = lines[1].left(lines[1].indexOf(';', 4)) + ";#;;;\r";
    return lines.join('\n');
}

TEST_F(CliTest, SampleWorkbookGivesTheExpectedFileSet)
{
    const QString golden = QStringLiteral(DN_SOURCE_DIR "/tests/golden/sample-1/");
    // The golden mapping file and a comma decimal separator are given explicitly, so neither the
    // locale nor the settings store affects the output.
    const Result r = convert({"-m", golden + "Artikelliste.txt", "--decimal-separator", ",", "-o", path("out"),
                              golden + "Artikelliste.xlsx"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Both directories must hold the same file names, so the converter may write no extra file and
    // leave none out.
    EXPECT_EQ(entries(golden + "expected"), entries(path("out")));
    for (const QString &name : entries(golden + "expected")) {
        const QByteArray expected = test::readFile(golden + "expected/" + name);
        const QByteArray actual = test::readFile(path("out/") + name);
        EXPECT_EQ(maskVariableParts(actual), maskVariableParts(expected)) << name.toStdString();
    }
    EXPECT_TRUE(r.out.contains(QFileInfo(path("out")).absoluteFilePath()));
}

TEST_F(CliTest, CheckListsFindingsAndSetsTheExitStatus)
{
    // The golden set: one warning, which it carries on purpose.
    const QString golden = QStringLiteral(DN_SOURCE_DIR "/tests/golden/sample-1/expected");
    // C.UTF-8 makes the converter print '°' and '░' in UTF-8, matching the expected text. A set
    // with only a warning still exits 0.
    Result r = convert({"--check", golden}, "C.UTF-8");
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, golden + "/DATANORM.001:6: warning: a code page 850 reader shows '°' (0xB0) as '░'\n" + golden +
                         ": 3 files, 37 lines checked: 0 errors, 1 warning (1 code page 850)\n");

    const QString broken = path("broken");
    QDir().mkpath(broken);
    // 8 + 115 + 5 = 128 bytes, a header of the right length with currency EUR.
    const QByteArray v = "V 121226" + QByteArray(115, ' ') + "04EUR\r\n";
    test::writeFile(broken + "/DATANORM.001",
                    (v + "A;N;K-1;01;Kurz;;2;0;ST;-350;;SAN; ;\r\nB;N;K-2;;;;;;;;;;0;;;;\r\n").toStdString());
    r = convert({"--check", broken}, "C.UTF-8");
    // Any error makes --check exit 5.
    EXPECT_EQ(r.status, 5);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    EXPECT_EQ(lines[0], broken + "/DATANORM.001:2: error: A record, field 10 (price) '-350' is negative");
    EXPECT_EQ(lines[1], broken + "/DATANORM.001:2: warning: main product group 'SAN' has no S record in the set "
                                 "(there is no DATANORM.WRG)");
    EXPECT_EQ(lines[2], broken + "/DATANORM.001:3: error: B record for article number 'K-2', which has no A record");
    EXPECT_TRUE(lines[3].endsWith("2 errors (1 negative price, 1 record without article), 1 warning (1 product group "
                                  "without S record)"));

    // -q silences the listing but leaves the exit status unchanged.
    r = convert({"-q", "--check", broken});
    EXPECT_EQ(r.status, 5);
    EXPECT_TRUE(r.out.isEmpty());

    // A missing directory, a workbook given together with --check, and code page 1252 must each
    // exit 2.
    for (const QStringList &args : {QStringList{"--check", path("missing")}, QStringList{"--check", broken, csv()},
                                    QStringList{"--code-page", "1252", "--check", broken}}) {
        r = convert(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
    }
}

TEST_F(CliTest, StrictCodePage850FromTheOptionOrTheSettingsStore)
{
    test::writeCsv(path("list.csv"), {{"Artikel-Nr.", "Bezeichnung1", "Warengruppenbezeichnung", "Listenpreis"},
                                      {"1", "Bogen 90° Ø 15 Café 5 €", "G", "10"}});
    // Without a code-page option or setting the converter writes the degree sign, Ø and é as
    // single high bytes and the euro as the escape sequence, and its own check warns once.
    Result r = convert({"-o", path("dos"), path("list.csv")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(test::readFile(path("dos/DATANORM.001")).contains("Bogen 90\xB0 \xD8 15 Caf\xE9 5 \x1Bt\x13\xD5;"));
    EXPECT_TRUE(r.out.contains("Check of the written files: 0 errors, 1 warning (1 code page 850)")) << r.out.toStdString();

    // With --code-page 850 the same text is written as other single bytes and the euro as one
    // byte, and the check finds nothing.
    r = convert({"--code-page", "850", "-o", path("strict"), path("list.csv")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(test::readFile(path("strict/DATANORM.001")).contains("Bogen 90\xF8 \x9D 15 Caf\x82 5 \xD5;"));
    EXPECT_TRUE(r.out.contains("Check of the written files: 0 errors, 0 warnings")) << r.out.toStdString();

    QDir().mkpath(path("config/KLT"));
    test::writeFile(path("config/KLT/Datanorm.conf"), "[General]\nCodePage=850\n");
    r = convert({"-o", path("stored"), path("list.csv")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // mid(128) skips the 128-byte header record; the rest must match the strict run byte for byte.
    EXPECT_EQ(test::readFile(path("stored/DATANORM.001")).mid(128), test::readFile(path("strict/DATANORM.001")).mid(128));
    // The option wins over the store.
    r = convert({"--code-page", "dos", "-o", path("dos2"), path("list.csv")});
    EXPECT_EQ(test::readFile(path("dos2/DATANORM.001")).mid(128), test::readFile(path("dos/DATANORM.001")).mid(128));
}

TEST_F(CliTest, ExitStatusesNameTheFileAndTheCause)
{
    test::writeFile(path("not-a-workbook.xlsx"), std::string("\x00\x01\x02garbage", 10));
    test::writeFile(path("binary.txt"), std::string("\x00\x01", 2));
    const QByteArray sample = test::readFile(QStringLiteral(DN_SOURCE_DIR "/examples/Artikelliste.xlsx"));
    test::writeFile(path("truncated.xlsx"), sample.left(sample.size() / 2).toStdString());
    test::writeFile(path("plain.ods"), "Artikel-Nr.;Bezeichnung1;Warengruppenbezeichnung\n1;a;b\n");
    // A small .xls built with the test writer, which the converter must report as
    // password-protected.
    test::XlsBook locked{8, test::biffRecord(0x002F, test::le16(1) + std::string(52, 'k')), {{test::numberCell(1, 1, 1)}}};
    test::writeXls(path("locked.xls"), locked);
    const QByteArray legacy = test::readFile(QStringLiteral(DN_SOURCE_DIR "/tests/fixtures/libreoffice/artikel.xls"));
    test::writeFile(path("truncated.xls"), legacy.left(legacy.size() / 2).toStdString());
    const QString list = csv();
    // The statuses these cases expect: 3 for a workbook that cannot be read, 2 for bad arguments
    // or a bad mapping file, 4 for an output directory that cannot be made. Two cases share the
    // same arguments so that both parts of one message are checked.
    struct {
        QStringList args;
        int status;
        const char *err;
    } cases[] = {
        {{path("missing.xlsx")}, 3, "missing.xlsx: file not found"},
        {{dir.path()}, 3, "is a directory"},
        {{path("not-a-workbook.xlsx")}, 3, "not-a-workbook.xlsx: not a workbook"},
        {{path("truncated.xlsx")}, 3, "truncated.xlsx: "},
        {{path("plain.ods")}, 3, "plain.ods: the file holds plain text, not an .ods workbook"},
        {{path("locked.xls")}, 3, "locked.xls: the workbook is password-protected"},
        {{path("truncated.xls")}, 3, "truncated.xls: the workbook is damaged: "},
        {{"-m", path("nomap.txt"), list}, 2, "nomap.txt: mapping file not found"},
        {{"-m", path("binary.txt"), list}, 2, "binary.txt: the mapping file is not a text file"},
        {{"--decimal-separator", "ab", list}, 2, "--decimal-separator"},
        {{}, 2, "no workbook given"},
        {{"--bogus", list}, 2, "bogus"},
        {{"-o", path("list.csv/sub"), list}, 4, "the output directory cannot be created: "},
        {{"-o", path("list.csv/sub"), list}, 4, "list.csv is a file, not a directory"},
        {{path("empty.xlsx")}, 3, "empty.xlsx: the file is empty (0 bytes)"},
        {{path("loop1")}, 3, "loop1: the symbolic links form a loop"},
        {{"-m", path("loop1"), list}, 2, "loop1: the symbolic links of the mapping file form a loop"},
        {{"-o", path("loop1/out"), list}, 4, "loop1 form a loop"},
        {{"-m", "", list}, 2, "-m/--map-file needs the name of a mapping file"},
        {{"-m", path("big.txt"), list}, 2, "big.txt: the mapping file is larger than 1024 KiB"},
        {{path("huge-cell.csv")}, 3, "huge-cell.csv: cell A2 holds more than 32767 characters, the most a cell can hold"},
    };
    // These files are made only after the cases are listed, since the cases need nothing but their
    // paths.
    test::writeFile(path("empty.xlsx"), "");
    // loop1 links to loop2 and loop2 back to loop1, so resolving either never reaches a file.
    QFile::link(path("loop2"), path("loop1"));
    QFile::link(path("loop1"), path("loop2"));
    // 2 << 20 is 2,097,152 line feeds, over the 1024 KiB limit for mapping files.
    test::writeFile(path("big.txt"), std::string(2 << 20, '\n'));
    // 1 << 20 is 1,048,576 characters in cell A2, over the 32767 limit.
    test::writeFile(path("huge-cell.csv"), "Artikel-Nr.\n" + std::string(1 << 20, 'x') + "\n");
    for (const auto &c : cases) {
        const Result r = convert(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << r.err.toStdString();
    }
    // Looking for a missing mapping file must not create it.
    EXPECT_FALSE(QFileInfo::exists(path("nomap.txt")));
}

// A workbook from a pipe is read once; a name that is not UTF-8 is opened by
// its bytes and shown escaped.
TEST_F(CliTest, PipesAndFileNamesThatAreNotUtf8)
{
    const QString list = csv();
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    QDir().mkpath(dir.filePath("tmp"));
    // The converter copies what it reads from the pipe into TMPDIR, so pointing TMPDIR into the
    // fixture lets the test see that the copy is removed afterwards.
    env.insert("TMPDIR", dir.filePath("tmp")); // where the pipe's bytes are kept while it is read
    shell.setProcessEnvironment(env);
    // Process substitution hands the converter a path that can be read only once.
    shell.start(QStringLiteral("bash"), {"-c", "\"$0\" -q -o \"$1\" <(cat \"$2\")", QStringLiteral(DN_CLI_PATH),
                                        path("piped"), list});
    ASSERT_TRUE(shell.waitForFinished(120000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(entries(path("piped")), (QStringList{"DATANORM.001", "DATANORM.WRG", "DATPREIS.001", "QuorKonverter.LOG"}));
    EXPECT_EQ(QDir(dir.filePath("tmp")).entryList(QDir::Files | QDir::Hidden), QStringList()); // the copy is gone

    const QByteArray name = QFile::encodeName(dir.path()) + "/Liste-\xE4.csv"; // Windows-1252 "ä"
    ASSERT_TRUE(QFile::copy(list, dir.filePath("plain.csv")));
    // The rename uses raw bytes because the name is not valid UTF-8 and could not be made from a
    // QString.
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("plain.csv")).constData(), name.constData()), 0);
    // printf turns "\xe4" into the single byte, and echo appends the exit status, so the output
    // must end in " 0".
    shell.start(QStringLiteral("bash"), {"-c", "\"$0\" \"$(printf \"$1/Liste-\\xe4.csv\")\"; echo \" $?\"",
                                        QStringLiteral(DN_CLI_PATH), dir.path()});
    ASSERT_TRUE(shell.waitForFinished(120000));
    const QString out = QString::fromUtf8(shell.readAllStandardOutput());
    // With no -o the output directory is the workbook path plus ".datanorm", and the byte that is
    // not UTF-8 must appear escaped as "\xE4".
    EXPECT_TRUE(out.contains(QStringLiteral("files written to ") + dir.path() + QStringLiteral("/Liste-\\xE4.csv.datanorm")))
        << out.toStdString() << shell.readAllStandardError().toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral(" 0\n"))) << out.toStdString();
    // Either decoding the name or testing its raw bytes may find the file.
    EXPECT_TRUE(QFileInfo::exists(QFile::decodeName(name + ".datanorm/DATANORM.001")) ||
                ::access((name + ".datanorm/DATANORM.001").constData(), F_OK) == 0);
}

TEST_F(CliTest, ARefusedSheetWritesNothingAndProposesAMapping)
{
    const QString out = path("out");
    QDir().mkpath(out);
    test::writeFile(out + "/DATANORM.001", "old set");
    test::writeCsv(path("other.csv"), {{"Bestellnummer", "Kurztext", "WGR-Text"}, {"1", "a", "b"}});
    // The headers match none of the required names, so the sheet is refused with status 1, the
    // error names a missing column, and stdout holds a proposed [Mapping] section.
    const Result r = convert({"-o", out, path("other.csv")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("Tabelle enthält fehlende notwendige Kopfdaten!"));
    EXPECT_TRUE(r.err.contains("Warengruppenbezeichnung"));
    EXPECT_TRUE(r.out.startsWith("[Mapping]\nArtikel-Nr.=Bestellnummer\nBezeichnung1=Kurztext\n")) << r.out.toStdString();
    // The existing DATANORM.001 stays as it was and no other file is written.
    EXPECT_EQ(entries(out), QStringList{"DATANORM.001"});
    EXPECT_EQ(test::readFile(out + "/DATANORM.001"), QByteArray("old set"));
}

TEST_F(CliTest, SavingReplacesTheWholeSetOrNothing)
{
    const QString list = csv();
    const QString out = path("out");
    QDir().mkpath(out);
    test::writeFile(out + "/DATPREIS.001", "stale");
    test::writeFile(out + "/DATANORM.RAB", "stale");

    // A set without discounts removes the stale price file.
    test::writeCsv(path("nodiscount.csv"), {{"Artikel-Nr.", "Bezeichnung1", "Warengruppenbezeichnung"}, {"1", "a", "G"}});
    // -q leaves stdout empty; the set has no discounts, so the stale DATPREIS.001 and DATANORM.RAB
    // must both be gone afterwards.
    Result r = convert({"-q", "-o", out, path("nodiscount.csv")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(entries(out), (QStringList{"DATANORM.001", "DATANORM.WRG", "QuorKonverter.LOG"}));
    EXPECT_TRUE(r.out.isEmpty());

    // DATANORM.001 cannot be replaced (it is a directory now): exit 4, the old
    // files stay, no temporary file is left behind.
    const QByteArray oldWrg = test::readFile(out + "/DATANORM.WRG");
    QFile::remove(out + "/DATANORM.001");
    QDir().mkpath(out + "/DATANORM.001/x");
    r = convert({"-o", out, list});
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(r.err.contains("DATANORM.001")) << r.err.toStdString();
    EXPECT_EQ(entries(out), (QStringList{"DATANORM.001", "DATANORM.WRG", "QuorKonverter.LOG"}));
    // The unchanged DATANORM.WRG and file list show that no part of the new set was written.
    EXPECT_EQ(test::readFile(out + "/DATANORM.WRG"), oldWrg);

    // A stale price file that cannot be removed fails the save as well.
    QDir(out + "/DATANORM.001").removeRecursively();
    QDir().mkpath(out + "/DATPREIS.001/x");
    r = convert({"-o", out, path("nodiscount.csv")});
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(r.err.contains("DATPREIS.001: cannot be replaced: it is a directory")) << r.err.toStdString();
    EXPECT_EQ(entries(out), (QStringList{"DATANORM.WRG", "DATPREIS.001", "QuorKonverter.LOG"}));
    QDir(out + "/DATPREIS.001").removeRecursively();

    // Once the directories are gone, the list with a customer price saves all four files, the
    // price file holding the P record for article 1.
    r = convert({"-o", out, list});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(entries(out), (QStringList{"DATANORM.001", "DATANORM.WRG", "DATPREIS.001", "QuorKonverter.LOG"}));
    EXPECT_TRUE(test::readFile(out + "/DATPREIS.001").contains("P;A;1;1;1000;1;2000;"));
}

TEST_F(CliTest, TheDecimalSeparatorComesFromTheLocale)
{
    const QString list = csv();
    const struct {
        const char *locale;
        QStringList args;
        const char *separator;
    } cases[] = {{"en_US.UTF-8", {}, "."}, {"de_DE.UTF-8", {}, ","}, {"C", {}, ","},
                 {"de_DE.UTF-8", {"--decimal-separator", "."}, "."}};
    for (const auto &c : cases) {
        const Result r = convert(c.args + QStringList{"-q", "-o", path("out"), list}, QString::fromLatin1(c.locale));
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        // The first line of the log records the separator that was used.
        EXPECT_TRUE(test::readFile(path("out/QuorKonverter.LOG"))
                        .startsWith(QByteArray("Info DecimalSeparator: ") + c.separator + "\r\n"))
            << c.locale;
    }
}

TEST_F(CliTest, DefaultsComeFromTheWorkbookPathAndTheSettingsStore)
{
    const QString list = csv();
    // A mapping file named after the workbook plus ".txt" is read without -m and sets the currency
    // to CHF.
    test::writeFile(list + ".txt", "[Static]\nWaehrung=CHF\n");
    QDir().mkpath(path("config/KLT"));
    // The settings store sets the main group and the second header text; the empty ME still leaves
    // the unit at STCK in the A record.
    test::writeFile(path("config/KLT/Datanorm.conf"), "[General]\nHWG=ABC\nInfo2=Zweiter Text\nME=\n");
    const Result r = convert({list});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QByteArray data = test::readFile(list + ".datanorm/DATANORM.001");
    EXPECT_TRUE(data.startsWith("V ")) << data.constData();
    // Bytes 8 to 47 hold the fixed program text, bytes 48 to 87 the Info2 value, and bytes 123 to
    // 129 the format, the currency and CR LF.
    EXPECT_EQ(data.mid(8, 40), QByteArray("Datanorm-Konverter 1.0").leftJustified(40));
    EXPECT_EQ(data.mid(48, 40), QByteArray("Zweiter Text").leftJustified(40));
    EXPECT_EQ(data.mid(123, 7), QByteArray("04CHF\r\n"));
    EXPECT_TRUE(data.contains("A;N;1;01;Erster;;2;0;STCK;800;;ABC; ;\r\n")) << data.constData();
}

} // namespace
} // namespace dn
