/*
 * Runs the headless converter's command line: it turns argv into text, parses the options, and
 * then either checks a DATANORM file set in a directory or converts one workbook through
 * ConversionRun and runBatchJob. An argument that is not UTF-8 is stored in rawArguments under its
 * escaped text, so commandLineArguments must run before runCommandLine. openablePath opens such a
 * name by its original bytes and returns a /proc/self/fd path. It also records that path in
 * shownNames, and printLine uses the list to put the escaped argument back into every message it
 * prints.
 */
#include "cliapp.h"

#include "run/batchjob.h"
#include "run/conversionrun.h"
#include "base/errors.h"
#include "check/filesetcheck.h"
#include "mapping/intellimap.h"
#include "mapping/mappingfile.h"
#include "progressbar.h"
#include "settings/settingsstore.h"
#include "workbook/detect/workbookformats.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <map>
#include <optional>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dn {
namespace {

// Arguments that are not UTF-8, by their escaped form.
std::map<QString, QByteArray> &rawArguments()
{
    // A function-local static, built on first use; it is filled by commandLineArguments and read
    // by openablePath.
    static std::map<QString, QByteArray> raw;
    return raw;
}

// Paths opened by descriptor ("/proc/self/fd/N") and the names to show for them.
std::vector<std::pair<QString, QString>> &shownNames()
{
    // Grows by one pair for each non-UTF-8 name that openablePath opens, and is never cleared.
    static std::vector<std::pair<QString, QString>> names;
    return names;
}

// Takes the text by value so it can swap each descriptor path for its shown name before printing
// in the local 8-bit encoding.
void printLine(FILE *stream, QString text)
{
    for (const auto &[path, shown] : shownNames())
        text.replace(path, shown);
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

// A path given as an argument (or made from one by adding `suffix`) as the
// program can open it: unchanged when it is UTF-8; else the file (or, with
// `directory`, the directory, created when missing) opened by its bytes and
// named by its descriptor. Empty when it cannot be opened.
QString openablePath(const QString &argument, const char *suffix = "", bool directory = false,
                     bool mustExist = true)
{
    // A UTF-8 argument is not opened here: the name plus the suffix is returned for later code to
    // open.
    const auto it = rawArguments().find(argument);
    if (it == rawArguments().end())
        return argument + QString::fromLatin1(suffix);
    const QByteArray bytes = it->second + suffix;
    if (directory)
        ::mkdir(bytes.constData(), 0777);
    // The descriptor is not closed here, because the returned /proc path only works while it stays
    // open. O_CLOEXEC keeps it from passing to child processes.
    const int fd = ::open(bytes.constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return mustExist ? argument + QString::fromLatin1(suffix) : QString();
    // For example, descriptor 5 gives "/proc/self/fd/5".
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    shownNames().emplace_back(path, argument + QString::fromLatin1(suffix));
    return path;
}

int usageError(const QString &text)
{
    // Prints the message and a hint to stderr, and returns ExitUsage, the status that --help lists
    // as 2.
    printLine(stderr, QStringLiteral("datanorm-convert: ") + text);
    printLine(stderr, QStringLiteral("Try 'datanorm-convert --help'."));
    return ExitUsage;
}

// The [Mapping] section that the automatic assignment proposes for the
// sheet's headings, keyed by the fields' current expected headings.
// --check DIR: every finding as "FILE:LINE: error|warning: what", then the
// counts.
int checkCommand(const QString &directory, CodePage codePage, bool quiet)
{
    // The directory is tested first, so a wrong argument is a usage error rather than a run of
    // check findings.
    if (!QFileInfo(directory).isDir())
        return usageError(directory + QStringLiteral(": not a directory"));
    FindingSink print;
    // With -q the sink stays empty, and only the exit status tells the result.
    if (!quiet)
        print = [&directory](const Finding &f) { printLine(stdout, f.toString(directory)); };
    const CheckReport report = checkFileSet(directory, CheckOptions{codePage}, print);
    if (!quiet)
        printLine(stdout, QStringLiteral("%1: %2 files, %3 lines checked: %4")
                              .arg(directory)
                              .arg(report.files)
                              .arg(report.lines)
                              .arg(report.summaryLine()));
    // Only errors give ExitCheckErrors; a set with warnings alone still gives ExitWritten.
    return report.hasErrors() ? ExitCheckErrors : ExitWritten;
}

QString mappingProposal(const ConversionRun &run)
{
    // The proposal is indexed by field number. The loop reads 1 to kFieldCount and skips empty
    // entries, so each line is "expected heading=proposed sheet heading".
    const auto proposal = runIntelliMap(run.headerList());
    QString text = QStringLiteral("[Mapping]\n");
    for (int f = 1; f <= kFieldCount; ++f)
        if (!proposal[std::size_t(f)].isEmpty())
            text += run.expectedHeadings().at(f) + u'=' + proposal[std::size_t(f)] + u'\n';
    return text;
}

} // namespace

QStringList commandLineArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        // A fresh stateless decoder for each argument, so an error in one argument does not carry
        // over to the next.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8(bytes);
        if (utf8.hasError()) {
            text.clear();
            for (qsizetype k = 0; k < bytes.size();) {
                // The longest valid UTF-8 sequence here, else one escaped byte.
                qsizetype n = 0;
                // Tries slices of 4 bytes down to 1 byte, as far as the bytes that remain allow.
                // The first slice that decodes with no error into one or two UTF-16 units is kept.
                // For example, "a", 0xFF, "b" gives "a", then \xFF, then "b", because 0xFF never
                // decodes.
                for (qsizetype len = std::min<qsizetype>(4, bytes.size() - k); len >= 1 && n == 0; --len) {
                    QStringDecoder one(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                    const QString piece = one(QByteArrayView(bytes).sliced(k, len));
                    if (!one.hasError() && piece.size() >= 1 && piece.size() <= 2) {
                        text += piece;
                        n = len;
                    }
                }
                if (n == 0) {
                    text += QStringLiteral("\\x") +
                            QString::number(static_cast<unsigned char>(bytes[k]), 16).toUpper().rightJustified(2, u'0');
                    n = 1;
                }
                k += n;
            }
            // Only arguments that failed to decode are stored; operator[] lets a later identical
            // text replace the earlier bytes.
            rawArguments()[text] = bytes;
        }
        arguments << text;
    }
    return arguments;
}

int runCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts the active sheet of a workbook into a DATANORM 4.0 file set:\n"
                       "DATANORM.001, DATANORM.WRG, DATPREIS.001 (with discounts) and QuorKonverter.LOG.\n\n"
                       "Workbook formats (recognised by content, whatever the extension; a text file\n"
                       "named like a workbook is refused):\n")
        + workbookFormatsHelp()
        + QStringLiteral("\n\nExit status: 0 written, 1 sheet refused (required headings missing; nothing written),\n"
                       "2 usage error, 3 workbook cannot be opened or read, 4 output cannot be written,\n"
                       "5 (--check only) the checked set has an error.\n\n"
                       "With --check DIR, nothing is converted: the DATANORM 4.0 file set in DIR (ours or any\n"
                       "other) is checked the way strict readers read it. Each finding is one line\n"
                       "FILE:LINE: error|warning: what is wrong, then a line with the counts. Errors are what\n"
                       "strict readers reject or what makes an ERP lose or mix data (record types, field\n"
                       "counts and widths, non-digit and negative prices, header records, line ends,\n"
                       "control characters, duplicate article numbers, records without their A record,\n"
                       "long-text keys without T records); warnings are bytes that a code page 850 reader\n"
                       "shows as another character, long-text records without text and product groups\n"
                       "without S record. Exit status 5 when there is an error, else 0.\n\n"
                       "After a conversion the same check runs on the written set; its counts follow the\n"
                       "summary line (-q skips both)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption outDir({QStringLiteral("o"), QStringLiteral("out-dir")},
                                    QStringLiteral("Directory for the file set (default: WORKBOOK.datanorm)."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption mapFile({QStringLiteral("m"), QStringLiteral("map-file")},
                                     QStringLiteral("Mapping file (default: WORKBOOK.txt when it exists)."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption decimal(QStringLiteral("decimal-separator"),
                                     QStringLiteral("Decimal separator for numbers (default: the locale's)."),
                                     QStringLiteral("C"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("No progress and no summary (with --check: no output, only the "
                                                  "exit status)."));
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Check the DATANORM file set in DIR instead of converting."),
                                   QStringLiteral("DIR"));
    const QCommandLineOption codePage(
        QStringLiteral("code-page"),
        QStringLiteral("Code page of the files: dos (the default: the German letters and the euro sign in "
                       "their DOS form, other characters as Windows-1252 bytes) or 850 (every character that "
                       "code page 850 holds as its code page 850 byte, the euro sign as 0xD5, any other "
                       "character as ?). Default: the settings store's CodePage, else dos."),
        QStringLiteral("CP"));
    parser.addOptions({outDir, mapFile, decimal, quiet, check, codePage});
    parser.addPositionalArgument(QStringLiteral("WORKBOOK"), QStringLiteral("The workbook to convert."));

    // parse() returns instead of exiting the process, so a bad option becomes a usage error with
    // its own exit status. For the same reason, help and version are handled by hand below.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return ExitWritten;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        printLine(stdout, QStringLiteral("datanorm-convert ") + QStringLiteral(DN_VERSION));
        return ExitWritten;
    }
    const QStringList positional = parser.positionalArguments();
    std::optional<CodePage> chosenCodePage;
    // --code-page is checked before the --check branch, so a bad value is refused in both modes.
    if (parser.isSet(codePage)) {
        chosenCodePage = parseCodePage(parser.value(codePage));
        if (!chosenCodePage)
            return usageError(QStringLiteral("--code-page takes dos or 850"));
    }
    if (parser.isSet(check)) {
        if (!positional.isEmpty())
            return usageError(QStringLiteral("--check takes a directory, not a workbook"));
        const std::unique_ptr<QSettings> store = openSettingsStore();
        // A --code-page given on the command line wins over the settings store's CodePage.
        return checkCommand(parser.value(check), chosenCodePage.value_or(loadSettings(*store).codePage),
                            parser.isSet(quiet));
    }
    // Exactly one workbook is allowed; none and several get different messages.
    if (positional.size() != 1)
        return usageError(positional.isEmpty() ? QStringLiteral("no workbook given")
                                               : QStringLiteral("only one workbook can be converted at a time"));
    const QString workbookArgument = positional.first();
    // If a non-UTF-8 workbook name cannot be opened, its escaped name goes on, and reading it
    // later fails under that name.
    const QString workbook = openablePath(workbookArgument);

    RegionalSettings regional = RegionalSettings::fromSystemLocale();
    if (parser.isSet(decimal)) {
        const QString sep = parser.value(decimal);
        // The separator must be one character that is not a digit, not a control character or
        // space (code 32 or lower), and not a sign. So "," and "." pass, while "10", " " and "-"
        // are refused.
        if (sep.size() != 1 || sep.at(0).isDigit() || sep.at(0).unicode() <= 32 || sep == QLatin1String("-") ||
            sep == QLatin1String("+"))
            return usageError(QStringLiteral("--decimal-separator takes one character such as , or ."));
        regional.decimalSeparator = sep.at(0);
    }

    // A mapping file named with -m must be there; WORKBOOK.txt is used when
    // it is.
    QString mapPath;
    if (parser.isSet(mapFile)) {
        if (parser.value(mapFile).isEmpty())
            return usageError(QStringLiteral("-m/--map-file needs the name of a mapping file"));
        // A file named with -m is resolved with mustExist, so a missing file keeps its name and
        // mappingFileProblem reports it.
        mapPath = openablePath(parser.value(mapFile));
    } else {
        // The suffix is appended to the whole argument, so "prices.xlsx" looks for
        // "prices.xlsx.txt".
        const QString candidate = openablePath(workbookArgument, ".txt", false, false);
        if (!candidate.isEmpty() && QFileInfo(candidate).isFile())
            mapPath = candidate;
    }
    if (!mapPath.isEmpty()) {
        // A mapping file with a problem stops the run before the log is started or anything is
        // written.
        const QString problem = mappingFileProblem(mapPath);
        if (!problem.isEmpty())
            return usageError(mapPath + QStringLiteral(": ") + problem);
    }
    if (parser.isSet(outDir) && parser.value(outDir).isEmpty())
        return usageError(QStringLiteral("the output directory is empty"));
    // The default output is the argument plus ".datanorm", for example "prices.xlsx.datanorm".
    // With directory set, a non-UTF-8 name is created and opened as a directory.
    const QString outPath = parser.isSet(outDir) ? openablePath(parser.value(outDir), "", true)
                                                 : openablePath(workbookArgument, ".datanorm", true);

    // The bar only appears when stderr is a terminal, so redirected stderr gets no carriage-return
    // lines.
    const bool showProgress = !parser.isSet(quiet) && ::isatty(STDERR_FILENO);
    ProgressBar progress(showProgress);

    RunLog log = RunLog::besideExecutable(regional);
    log.writeStartup(QCoreApplication::applicationFilePath(), QStringLiteral(DN_VERSION));
    // The destructor writes the log's stop line on every return from here on, including the error
    // and refusal returns.
    struct StopLine {
        const RunLog &log;
        ~StopLine() { log.writeStop(); }
    } stopLine{log};

    const std::unique_ptr<QSettings> store = openSettingsStore();
    SettingsValues settings = loadSettings(*store);
    if (chosenCodePage)
        settings.codePage = *chosenCodePage;

    ConversionRun run(regional, log);
    // The lambda holds its own copy of the settings, including any code page override, and
    // ConversionRun calls it each time it applies settings.
    run.setSettingsSource([settings] { return settings; });
    run.setMapFile(mapPath);
    // progress is declared before run, so it is destroyed after run and the observer pointer never
    // outlives it.
    run.setObserver(&progress);

    const BatchResult result = runBatchJob(run, workbook, outPath, run.runValues());
    // Clears the bar before any message, so no message shares the bar's line.
    progress.finish();
    if (!result.error.isEmpty()) {
        printLine(stderr, QStringLiteral("datanorm-convert: ") + result.error);
        return result.status;
    }
    if (result.outcome == ConversionRun::Outcome::Refused) {
        QString text = run.refusalText();
        // Each carriage return in the refusal text starts a new indented line.
        text.replace(u'\r', QStringLiteral("\n  "));
        printLine(stderr, workbook + QStringLiteral(": ") + text);
        printLine(stderr, QStringLiteral("Nothing was written. A [Mapping] section for a mapping file (-m) that "
                                         "assigns the sheet's headings follows on standard output."));
        // The proposal goes to stdout, separate from the messages on stderr, so it can be
        // redirected into a file for -m.
        std::fputs(mappingProposal(run).toUtf8().constData(), stdout);
        return result.status;
    }
    // A second finish does nothing, since the first one reset m_shown.
    progress.finish();
    if (!parser.isSet(quiet)) {
        // Row 1 holds the headings, so the articles are lastDataRow minus one. For example, a last
        // data row of 101 gives 100 articles, and an empty sheet gives 0.
        const int articles = std::max(0, run.lastDataRow() - 1);
        printLine(stdout, QStringLiteral("%1 articles converted, %2 messages; files written to %3")
                              .arg(articles)
                              .arg(run.messages().size())
                              .arg(QFileInfo(outPath).absoluteFilePath()));
        // The check of the written set runs only without -q.
        const CheckReport report = run.checkWrittenFiles(outPath);
        printLine(stdout, QStringLiteral("Check of the written files: %1 (datanorm-convert --check %2 lists them)")
                              .arg(report.summaryLine(), outPath));
    }
    return ExitWritten;
}

} // namespace dn
