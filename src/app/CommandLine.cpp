/*
 * Turns the process's arguments into the run of one command and its exit status. The argc/argv
 * overload decodes the raw bytes and hands the list to the other overload, which reads only the
 * options standing before the command word. That one passes the whole list on to the status or
 * heatmap function, which parses it again with its own options and blocks until the command's
 * coroutine is done. Help and version texts go to standard output, usage errors to standard error.
 */
#include "app/CommandLine.h"

#include "app/HeatmapCommand.h"
#include "app/StandardOutput.h"
#include "app/StatusCommand.h"
#include "app/WaybarReport.h"
#include "platform/PrintableText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <optional>

namespace {

// Differs from the 1 of a help text that could not be written, so a script can tell the two apart.
constexpr int usageError = 2;

// Written by hand because the top-level parser knows a command only as a positional word. Nothing
// ties it to the options declared in runStatus and runHeatmap, so a change there has to be
// repeated here.
const char* const commandsText =
    "\nCommands:\n"
    "  status [--json] [--author EMAIL]... [PATH...]\n"
    "        Print the streak figures of the tracked repositories, or of the named\n"
    "        folders only; with --author, of those authors' commits only.\n"
    "  status --waybar [--no-icon] [--author EMAIL]... [PATH...]\n"
    "        One JSON line for a status bar.\n"
    "  heatmap [--author EMAIL]... [PATH...]\n"
    "        Draw the last 365 days.\n";

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Also prints the version. A failed write becomes status 1 instead of passing for success.
int printHelp(const QString& text) {
    return writeStandardOutput(text.toUtf8()) ? 0 : 1;
}

// Returns the status rather than exiting, so a caller can end with "return usage(...)". The
// trailer is read as Latin-1, so it has to stay plain ASCII to come out unchanged.
int usage(const QCommandLineParser& parser, const QString& error, const char* trailer = "") {
    print(stderr, QStringLiteral("tallowick: %1\n\n").arg(error) + parser.helpText() +
                      QLatin1String(trailer));
    return usageError;
}

// Not addHelpOption(): it also offers --help-all, for Qt's own options, which we do not take.
QCommandLineOption helpOption() {
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Show this help."));
}

// Repeatable; the email is only ever compared with commits' author emails, never given to git.
QCommandLineOption authorOption() {
    return QCommandLineOption(QStringLiteral("author"),
                              QStringLiteral("Count only commits whose author email is EMAIL "
                                             "(repeatable), instead of the stored choice."),
                              QStringLiteral("EMAIL"));
}

// The --author values; none, after a usage error, when one is blank.
std::optional<QStringList> authorsOf(const QCommandLineParser& parser,
                                     const QCommandLineOption& author) {
    // Without --author this is an empty list, which is a valid result and distinct from nullopt:
    // the stored choice then applies.
    const QStringList authors = parser.values(author);
    for (const QString& email : authors) {
        // Trimming serves the test only; an accepted email is returned exactly as typed.
        if (email.trimmed().isEmpty()) {
            usage(parser, QStringLiteral("--author needs an email"));
            return std::nullopt;
        }
    }
    return authors;
}

// Expects the program name at index 0, which the parser skips, and the command word among the
// rest. Options may stand before or after the paths here, so "status DIR --json" works.
int runStatus(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the streak figures after one refresh."));
    const QCommandLineOption help = helpOption();
    parser.addOption(help);
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print one JSON object instead of text."));
    parser.addOption(json);
    const QCommandLineOption waybar(QStringLiteral("waybar"),
                                    QStringLiteral("Print one JSON line for a status bar module."));
    const QCommandLineOption noIcon(QStringLiteral("no-icon"),
                                    QStringLiteral("With --waybar: the streak without the flame."));
    parser.addOption(waybar);
    parser.addOption(noIcon);
    const QCommandLineOption author = authorOption();
    parser.addOption(author);
    parser.addPositionalArgument(QStringLiteral("status"), QStringLiteral("The command."));
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("Repository folders to use instead of the tracked "
                                                "repositories."),
                                 QStringLiteral("[PATH...]"));
    // parse() reports failure to the caller, where process() would print and exit by itself. An
    // unknown option therefore wins over --help.
    if (!parser.parse(arguments))
        return usage(parser, parser.errorText());
    // Comes before the checks on combinations, so --help is answered even next to --json and
    // --waybar together.
    if (parser.isSet(help))
        return printHelp(parser.helpText());
    if (parser.isSet(waybar) && parser.isSet(json))
        return usage(parser, QStringLiteral("--json and --waybar exclude each other"));
    if (parser.isSet(noIcon) && !parser.isSet(waybar))
        return usage(parser, QStringLiteral("--no-icon goes with --waybar"));
    StatusCommand::Options options;
    options.json = parser.isSet(json);
    if (parser.isSet(waybar)) {
        // The lambda copies the flag and keeps no reference to the parser. It is set only for
        // --waybar.
        options.report = [showIcon = !parser.isSet(noIcon)](const StreakManager& manager,
                                                            const Clock&) {
            return WaybarReport::json(WaybarReport::Figures::of(manager), showIcon);
        };
    }
    // Drops the command word: "status a b" leaves a and b, and a lone "status" leaves an empty
    // list, meaning the tracked repositories.
    options.paths = parser.positionalArguments().mid(1);
    // authorsOf has already printed the error when it returns nothing, so only the status remains
    // to be passed on.
    const std::optional<QStringList> authors = authorsOf(parser, author);
    if (!authors)
        return usageError;
    options.authors = *authors;
    // Runs an event loop until the coroutine finishes, so options outlives the whole run.
    return QCoro::waitFor(StatusCommand::run(options));
}

// Follows the steps of runStatus without the output formats; --json is an unknown option here and
// ends in a usage error.
int runHeatmap(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Draws the last 365 days of commits after one refresh."));
    const QCommandLineOption help = helpOption();
    parser.addOption(help);
    const QCommandLineOption author = authorOption();
    parser.addOption(author);
    parser.addPositionalArgument(QStringLiteral("heatmap"), QStringLiteral("The command."));
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("Repository folders to use instead of the tracked "
                                                "repositories."),
                                 QStringLiteral("[PATH...]"));
    if (!parser.parse(arguments))
        return usage(parser, parser.errorText());
    if (parser.isSet(help))
        return printHelp(parser.helpText());
    const std::optional<QStringList> authors = authorsOf(parser, author);
    if (!authors)
        return usageError;
    return QCoro::waitFor(HeatmapCommand::run(parser.positionalArguments().mid(1), *authors));
}

} // namespace

int CommandLine::run(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tallowick keeps your daily commit streak in view."));
    // The command's own options are parsed by the command.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("status, heatmap"),
                                 QStringLiteral("[command]"));
    // Parsing options stops at the first positional word: "--help status" shows the general help,
    // "status --help" that of the command, and "--json status" fails here as an unknown option.
    if (!parser.parse(arguments))
        return usage(parser, parser.errorText(), commandsText);
    if (parser.isSet(help))
        return printHelp(parser.helpText() + QLatin1String(commandsText));
    if (parser.isSet(version))
        return printHelp(
            QStringLiteral("Tallowick %1\n").arg(QCoreApplication::applicationVersion()));
    const QStringList positional = parser.positionalArguments();
    // Without a desktop session (the tray needs one), the figures are what a bare command shows.
    if (positional.isEmpty())
        return runStatus({arguments.value(0), QStringLiteral("status")});
    // The command gets the full list, not the positional one, whose first element "status" its
    // parser would skip as the program name.
    if (positional.first() == QLatin1String("status"))
        return runStatus(arguments);
    if (positional.first() == QLatin1String("heatmap"))
        return runHeatmap(arguments);
    return usage(parser, QStringLiteral("unknown command: %1").arg(positional.first()),
                 commandsText);
}

int CommandLine::run(int argc, char* argv[]) {
    // QCoreApplication::arguments() would turn bytes that are not UTF-8 into U+FFFD, naming a
    // path that does not exist.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        const QString text = QFile::decodeName(bytes);
        // Decoding replaces an invalid byte with U+FFFD, so encoding again gives other bytes: FF
        // comes back as EF BF BD. A valid name survives the round trip.
        if (QFile::encodeName(text) != bytes) {
            // Shows the original bytes, since the decoded text has already lost them.
            print(stderr, QStringLiteral("tallowick: cannot use \"%1\": it is not valid UTF-8, so "
                                         "Tallowick cannot represent this path\n")
                              .arg(printableBytes(bytes)));
            return usageError;
        }
        arguments.append(text);
    }
    return run(arguments);
}
