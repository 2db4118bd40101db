#include "cli/CommandLine.h"

#include "cli/HeatmapCommand.h"
#include "cli/StandardOutput.h"
#include "cli/StatusCommand.h"
#include "cli/WaybarReport.h"
#include "platform/PrintableText.h"
#include "platform/StandardError.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <optional>

namespace {

constexpr int usageError = 2;

const char* const commandsText =
    "\nCommands:\n"
    "  status [--json] [--author EMAIL]... [--rest-days DAYS] [PATH...]\n"
    "        Print the streak figures of the tracked repositories, or of the named\n"
    "        folders only; with --author, of those authors' commits only; with\n"
    "        --rest-days, with these rest days (sat,sun; none).\n"
    "  status --waybar [--no-icon] [--author EMAIL]... [--rest-days DAYS] [PATH...]\n"
    "        One JSON line for a status bar.\n"
    "  heatmap [--author EMAIL]... [PATH...]\n"
    "        Draw the last 365 days.\n"
    "  heatmap --svg [--author EMAIL]... [PATH...]\n"
    "        The same as an SVG picture, for a web page or a README.\n";

int printHelp(const QString& text) {
    return writeStandardOutput(text.toUtf8()) ? 0 : 1;
}

int usage(const QCommandLineParser& parser, const QString& error, const char* trailer = "") {
    writeStandardError(QStringLiteral("tallowick: %1\n\n").arg(error) + parser.helpText() +
                       QLatin1String(trailer));
    return usageError;
}

// Not addHelpOption(): it also offers --help-all, for Qt's own options, which we do not take.
QCommandLineOption helpOption() {
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Show this help."));
}

// What the commands that report on repositories share: help, --author and their PATHs.
class ReportCommandParser {
public:
    ReportCommandParser(const QString& command, const QString& description)
        : m_command(command)
        , m_help(helpOption())
        // Repeatable; an email is only ever compared with commits' author emails, never given
        // to git.
        , m_author(QStringLiteral("author"),
                   QStringLiteral("Count only commits whose author email is EMAIL (repeatable), "
                                  "instead of the stored choice."),
                   QStringLiteral("EMAIL")) {
        m_parser.setApplicationDescription(description);
        m_parser.addOption(m_help);
    }

    QCommandLineParser& parser() { return m_parser; }

    // Parses; an exit status when the command has nothing more to do (help, a usage error).
    std::optional<int> parse(const QStringList& arguments) {
        m_parser.addOption(m_author);
        m_parser.addPositionalArgument(m_command, QStringLiteral("The command."));
        m_parser.addPositionalArgument(QStringLiteral("PATH"),
                                       QStringLiteral("Repository folders to use instead of the "
                                                      "tracked repositories."),
                                       QStringLiteral("[PATH...]"));
        if (!m_parser.parse(arguments))
            return usage(m_parser, m_parser.errorText());
        if (m_parser.isSet(m_help))
            return printHelp(m_parser.helpText());
        for (const QString& email : m_parser.values(m_author)) {
            if (email.trimmed().isEmpty())
                return usage(m_parser, QStringLiteral("--author needs an email"));
        }
        return std::nullopt;
    }

    QStringList paths() const { return m_parser.positionalArguments().mid(1); }
    QStringList authors() const { return m_parser.values(m_author); }

private:
    QString m_command;
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_author;
};

// "sat,sun": English short weekday names in any case; "none" or nothing for no rest days.
std::optional<RestDays> restDaysFrom(const QString& value, QString& unknown) {
    RestDays days;
    for (const QString& part : value.split(u',')) {
        const QString name = part.trimmed();
        if (name.isEmpty() || name.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
            continue;
        const std::optional<Qt::DayOfWeek> day = RestDays::dayNamed(name);
        if (!day) {
            unknown = name;
            return std::nullopt;
        }
        days = days.with(*day, true);
    }
    return days;
}

int runStatus(const QStringList& arguments) {
    ReportCommandParser command(QStringLiteral("status"),
                                QStringLiteral("Prints the streak figures after one refresh."));
    QCommandLineParser& parser = command.parser();
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print one JSON object instead of text."));
    parser.addOption(json);
    const QCommandLineOption waybar(QStringLiteral("waybar"),
                                    QStringLiteral("Print one JSON line for a status bar module."));
    const QCommandLineOption noIcon(QStringLiteral("no-icon"),
                                    QStringLiteral("With --waybar: the streak without the flame."));
    const QCommandLineOption restDays(
        QStringLiteral("rest-days"),
        QStringLiteral("Count with these rest days instead of the stored ones: English short "
                       "weekday names, comma-separated (sat,sun), or none."),
        QStringLiteral("DAYS"));
    parser.addOption(waybar);
    parser.addOption(noIcon);
    parser.addOption(restDays);
    if (const std::optional<int> done = command.parse(arguments))
        return *done;
    if (parser.isSet(waybar) && parser.isSet(json))
        return usage(parser, QStringLiteral("--json and --waybar exclude each other"));
    if (parser.isSet(noIcon) && !parser.isSet(waybar))
        return usage(parser, QStringLiteral("--no-icon goes with --waybar"));
    StatusCommand::Options options;
    if (parser.isSet(restDays)) {
        QString unknown;
        options.restDays = restDaysFrom(parser.value(restDays), unknown);
        if (!options.restDays)
            return usage(parser,
                         QStringLiteral("--rest-days: \"%1\" is no weekday; use mon, tue, wed, "
                                        "thu, fri, sat, sun or none")
                             .arg(printableText(unknown)));
    }
    options.json = parser.isSet(json);
    if (parser.isSet(waybar)) {
        options.report = [showIcon = !parser.isSet(noIcon)](const StreakManager& manager,
                                                            const Clock&) {
            return WaybarReport::json(WaybarReport::Figures::of(manager), showIcon);
        };
    }
    options.paths = command.paths();
    options.authors = command.authors();
    return QCoro::waitFor(StatusCommand::run(options));
}

int runHeatmap(const QStringList& arguments) {
    ReportCommandParser command(
        QStringLiteral("heatmap"),
        QStringLiteral("Draws the last 365 days of commits after one refresh."));
    const QCommandLineOption svg(QStringLiteral("svg"),
                                 QStringLiteral("Write the days as a standalone SVG picture."));
    command.parser().addOption(svg);
    if (const std::optional<int> done = command.parse(arguments))
        return *done;
    if (command.parser().isSet(svg))
        return QCoro::waitFor(HeatmapCommand::runSvg(command.paths(), command.authors()));
    return QCoro::waitFor(HeatmapCommand::run(command.paths(), command.authors()));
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
        if (QFile::encodeName(text) != bytes) {
            writeStandardError(
                QStringLiteral("tallowick: cannot use \"%1\": it is not valid UTF-8, so "
                               "Tallowick cannot represent this path\n")
                    .arg(printableBytes(bytes)));
            return usageError;
        }
        arguments.append(text);
    }
    return run(arguments);
}
