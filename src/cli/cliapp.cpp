#include "cliapp.h"

#include "run/batchjob.h"
#include "run/conversionrun.h"
#include "base/errors.h"
#include "mapping/intellimap.h"
#include "mapping/mappingfile.h"
#include "progressbar.h"
#include "settings/settingsstore.h"
#include "workbook/detect/workbookformats.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

namespace dn {
namespace {

void printLine(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

int usageError(const QString &text)
{
    printLine(stderr, QStringLiteral("datanorm-convert: ") + text);
    printLine(stderr, QStringLiteral("Try 'datanorm-convert --help'."));
    return ExitUsage;
}

// The [Mapping] section that the automatic assignment proposes for the
// sheet's headings, keyed by the fields' current expected headings.
QString mappingProposal(const ConversionRun &run)
{
    const auto proposal = runIntelliMap(run.headerList());
    QString text = QStringLiteral("[Mapping]\n");
    for (int f = 1; f <= kFieldCount; ++f)
        if (!proposal[std::size_t(f)].isEmpty())
            text += run.expectedHeadings().at(f) + u'=' + proposal[std::size_t(f)] + u'\n';
    return text;
}

} // namespace

int runCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Converts the active sheet of a workbook into a DATANORM 4.0 file set:\n"
                       "DATANORM.001, DATANORM.WRG, DATPREIS.001 (with discounts) and QuorKonverter.LOG.\n\n"
                       "Workbook formats (recognised by content, whatever the extension):\n")
        + workbookFormatsHelp()
        + QStringLiteral("\n\nExit status: 0 written, 1 sheet refused (required headings missing; nothing written),\n"
                       "2 usage error, 3 workbook cannot be opened or read, 4 output cannot be written."));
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
                                   QStringLiteral("No progress and no summary."));
    parser.addOptions({outDir, mapFile, decimal, quiet});
    parser.addPositionalArgument(QStringLiteral("WORKBOOK"), QStringLiteral("The workbook to convert."));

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
    if (positional.size() != 1)
        return usageError(positional.isEmpty() ? QStringLiteral("no workbook given")
                                               : QStringLiteral("only one workbook can be converted at a time"));
    const QString workbook = positional.first();

    RegionalSettings regional = RegionalSettings::fromSystemLocale();
    if (parser.isSet(decimal)) {
        const QString sep = parser.value(decimal);
        if (sep.size() != 1 || sep.at(0).isDigit() || sep.at(0).unicode() <= 32 || sep == QLatin1String("-") ||
            sep == QLatin1String("+"))
            return usageError(QStringLiteral("--decimal-separator takes one character such as , or ."));
        regional.decimalSeparator = sep.at(0);
    }

    // A mapping file named with -m must be there; WORKBOOK.txt is used when
    // it is.
    QString mapPath;
    if (parser.isSet(mapFile))
        mapPath = parser.value(mapFile);
    else if (QFileInfo(workbook + QStringLiteral(".txt")).isFile())
        mapPath = workbook + QStringLiteral(".txt");
    if (!mapPath.isEmpty()) {
        const QString problem = mappingFileProblem(mapPath);
        if (!problem.isEmpty())
            return usageError(mapPath + QStringLiteral(": ") + problem);
    }
    const QString outPath = parser.isSet(outDir) ? parser.value(outDir) : workbook + QStringLiteral(".datanorm");
    if (outPath.isEmpty())
        return usageError(QStringLiteral("the output directory is empty"));

    const bool showProgress = !parser.isSet(quiet) && ::isatty(STDERR_FILENO);
    ProgressBar progress(showProgress);

    RunLog log = RunLog::besideExecutable(regional);
    log.writeStartup(QCoreApplication::applicationFilePath(), QStringLiteral(DN_VERSION));
    struct StopLine {
        const RunLog &log;
        ~StopLine() { log.writeStop(); }
    } stopLine{log};

    const std::unique_ptr<QSettings> store = openSettingsStore();
    const SettingsValues settings = loadSettings(*store);

    ConversionRun run(regional, log);
    run.setSettingsSource([settings] { return settings; });
    run.setMapFile(mapPath);
    run.setObserver(&progress);

    const BatchResult result = runBatchJob(run, workbook, outPath, run.runValues());
    progress.finish();
    if (!result.error.isEmpty()) {
        printLine(stderr, QStringLiteral("datanorm-convert: ") + result.error);
        return result.status;
    }
    if (result.outcome == ConversionRun::Outcome::Refused) {
        QString text = run.refusalText();
        text.replace(u'\r', QStringLiteral("\n  "));
        printLine(stderr, workbook + QStringLiteral(": ") + text);
        printLine(stderr, QStringLiteral("Nothing was written. A [Mapping] section for a mapping file (-m) that "
                                         "assigns the sheet's headings follows on standard output."));
        std::fputs(mappingProposal(run).toUtf8().constData(), stdout);
        return result.status;
    }
    progress.finish();
    if (!parser.isSet(quiet)) {
        const int articles = std::max(0, run.lastDataRow() - 1);
        printLine(stdout, QStringLiteral("%1 articles converted, %2 messages; files written to %3")
                              .arg(articles)
                              .arg(run.messages().size())
                              .arg(QFileInfo(outPath).absoluteFilePath()));
    }
    return ExitWritten;
}

} // namespace dn
