/*
 * Parses in two stages and runs the command found. CommandLine::run() reads the options before the
 * command name and passes the whole argument list to runStatus() or runHeatmap(), which parse it
 * again with their own options through ReportCommandParser. Text leaves through the
 * CommandEnvironment, and every path comes back as an exit status. For `status`, one render
 * function is chosen from the options and then used for whichever source supplies the figures: the
 * follower, the running tray or a fresh refresh.
 */
#include "cli/CommandLine.h"

#include "cli/CommandEnvironment.h"
#include "cli/HeatmapCommand.h"
#include "cli/RunningApplication.h"
#include "cli/StatusCommand.h"
#include "cli/StatusFollower.h"
#include "cli/StatusReport.h"
#include "cli/WaybarReport.h"
#include "platform/PrintableText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <optional>

namespace {

constexpr int usageError = 2;

const char* const commandsText =
    "\nCommands:\n"
    "  status [--json] [--fresh] [--author EMAIL]... [--rest-days DAYS] [PATH...]\n"
    "        Print the streak figures of the tracked repositories, or of the named\n"
    "        folders only; with --author, of those authors' commits only; with\n"
    "        --rest-days, with these rest days (sat,sun; none). Without PATHs,\n"
    "        --author and --rest-days, the running Tallowick's figures, unless --fresh.\n"
    "  status --waybar [--no-icon] [--fresh] [--author EMAIL]... [--rest-days DAYS]\n"
    "         [PATH...]\n"
    "        One JSON line for a status bar.\n"
    "  status [--waybar|--json] --follow [--no-icon] [--fresh]\n"
    "        The figures at start, then again whenever a figure changes.\n"
    "  heatmap [--author EMAIL]... [PATH...]\n"
    "        Draw the last 365 days.\n"
    "  heatmap --svg [--author EMAIL]... [PATH...]\n"
    "        The same as an SVG picture, for a web page or a README.\n";

// Also prints the version. Output that could not be written turns the status into 1.
int printHelp(const CommandEnvironment& environment, const QString& text) {
    return environment.output(text.toUtf8()) ? 0 : 1;
}

// Qt's help names the program as it was started, often by its full path.
QString helpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    // Started as /usr/bin/tallowick, "Usage: /usr/bin/tallowick [options]" becomes "Usage:
    // tallowick [options]". The space or newline after the name is part of the test, so a longer
    // name that merely begins the same way is left alone. Without an application object there are
    // no arguments to compare with.
    if (QCoreApplication::instance()) {
        const QString started = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
        if (text.startsWith(started + u' ') || text.startsWith(started + u'\n'))
            text.replace(0, started.size(), QStringLiteral("Usage: tallowick"));
    }
    return text;
}

// One line: the help is one option away.
int usage(const CommandEnvironment& environment, const QString& command, QString error) {
    // Qt ends its messages with a full stop, which would stand before the "(see --help)" added
    // here: "Unknown option 'x'." is printed as "tallowick status: Unknown option 'x' (see
    // --help)".
    if (error.endsWith(u'.'))
        error.chop(1);
    const QString program =
        command.isEmpty() ? QStringLiteral("tallowick") : QStringLiteral("tallowick ") + command;
    environment.error(QStringLiteral("%1: %2 (see --help)\n").arg(program, printableText(error)));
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
    // The environment is kept by reference and must outlive this object. A command adds its own
    // options through parser() after construction and before parse(), since parse() treats an
    // option it does not know as a usage error.
    ReportCommandParser(const CommandEnvironment& environment, const QString& command,
                        const QString& description)
        : m_environment(environment)
        , m_command(command)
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
        // Added here and not in the constructor, so that the help lists --author after the
        // command's own options. For the same reason parse() is meant to be called once: a second
        // call would add the option and the positional arguments again.
        m_parser.addOption(m_author);
        m_parser.addPositionalArgument(m_command, QStringLiteral("The command."));
        m_parser.addPositionalArgument(QStringLiteral("PATH"),
                                       QStringLiteral("Repository folders to use instead of the "
                                                      "tracked repositories."),
                                       QStringLiteral("[PATH...]"));
        // The order decides which answer wins: an unknown option is an error even next to --help,
        // while --help is answered before the emails are looked at.
        if (!m_parser.parse(arguments))
            return usage(m_parser.errorText());
        if (m_parser.isSet(m_help))
            return printHelp(m_environment, helpText(m_parser));
        // A blank email could match no author, so `--author ""` is refused instead of giving a
        // report with no commits.
        for (const QString& email : m_parser.values(m_author)) {
            if (email.trimmed().isEmpty())
                return usage(QStringLiteral("--author needs an email"));
        }
        return std::nullopt;
    }

    // The :: is needed: inside the class the plain name finds this member, which takes one
    // argument, and hides the free function.
    int usage(const QString& error) const { return ::usage(m_environment, m_command, error); }

    // The first positional argument is the command itself: `status a b` gives a and b, and
    // `status` alone gives an empty list.
    QStringList paths() const { return m_parser.positionalArguments().mid(1); }
    QStringList authors() const { return m_parser.values(m_author); }

private:
    const CommandEnvironment& m_environment;
    QString m_command;
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_author;
};

// "sat,sun": English short weekday names in any case; "none" or nothing for no rest days.
std::optional<RestDays> restDaysFrom(const QString& value, QString& unknown) {
    // Empty parts and "none" are skipped wherever they stand, so "sat, ,none" gives Saturday alone
    // and "none" gives a value without any day. The first name that is not a weekday ends the
    // search: "sat,xyz" stores "xyz" in unknown, for the message, and returns no value.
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

// Options that contradict each other are refused before any figures are fetched, so a usage error
// costs no refresh and prints no report. After that, --follow is handled first, then the running
// tray is asked, and the refresh is the last resort.
int runStatus(const QStringList& arguments, CommandEnvironment& environment) {
    ReportCommandParser command(environment, QStringLiteral("status"),
                                QStringLiteral("Prints the streak figures after one refresh."));
    QCommandLineParser& parser = command.parser();
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print one JSON object instead of text."));
    parser.addOption(json);
    const QCommandLineOption waybar(QStringLiteral("waybar"),
                                    QStringLiteral("Print one JSON line for a status bar module."));
    const QCommandLineOption noIcon(QStringLiteral("no-icon"),
                                    QStringLiteral("With --waybar: the streak without the flame."));
    const QCommandLineOption fresh(
        QStringLiteral("fresh"),
        QStringLiteral("Refresh here instead of asking the running Tallowick."));
    const QCommandLineOption restDays(
        QStringLiteral("rest-days"),
        QStringLiteral("Count with these rest days instead of the stored ones: English short "
                       "weekday names, comma-separated (sat,sun), or none."),
        QStringLiteral("DAYS"));
    parser.addOption(waybar);
    parser.addOption(noIcon);
    const QCommandLineOption follow(
        QStringLiteral("follow"),
        QStringLiteral("The figures at start, then again whenever a figure changes."));
    parser.addOption(fresh);
    parser.addOption(follow);
    parser.addOption(restDays);
    if (const std::optional<int> done = command.parse(arguments))
        return *done;
    if (parser.isSet(waybar) && parser.isSet(json))
        return command.usage(QStringLiteral("--json and --waybar exclude each other"));
    if (parser.isSet(noIcon) && !parser.isSet(waybar))
        return command.usage(QStringLiteral("--no-icon goes with --waybar"));
    // No value and a value without days differ: the first leaves the stored rest days in force,
    // the second, from `--rest-days none`, replaces them with no rest days.
    std::optional<RestDays> chosenRestDays;
    if (parser.isSet(restDays)) {
        QString unknown;
        chosenRestDays = restDaysFrom(parser.value(restDays), unknown);
        if (!chosenRestDays)
            return command.usage(QStringLiteral("--rest-days: \"%1\" is no weekday; use mon, tue, "
                                                "wed, thu, fri, sat, sun or none")
                                     .arg(unknown));
    }
    // One report of the figures, whichever source they come from.
    StatusFollower::Render render;
    // Each form takes the figures and the name of their source, so the code below need not know
    // which was chosen. The Waybar and text forms ignore the source; JSON receives it.
    if (parser.isSet(waybar)) {
        render = [showIcon = !parser.isSet(noIcon)](const StatusSnapshot& figures, QLatin1String) {
            return WaybarReport::json(WaybarReport::Figures::of(figures), showIcon);
        };
    } else if (parser.isSet(json)) {
        render = &StatusReport::json;
    } else {
        render = [clock = environment.clock](const StatusSnapshot& figures, QLatin1String) {
            return StatusReport::plainText(figures, *clock).toUtf8();
        };
    }
    if (parser.isSet(follow)) {
        // Each of these would ask for figures other than those of the tracked repositories and
        // stored settings, which are the only ones --follow reports.
        if (!command.paths().isEmpty() || !command.authors().isEmpty() || parser.isSet(restDays))
            return command.usage(QStringLiteral("--follow follows the tracked repositories: no "
                                                "PATH, --author or --rest-days"));
        // These forms need neither a blank line between reports nor a separate comparison, so the
        // follower gets only the one function. The last argument tells whether the running tray
        // may be asked, and --fresh turns that off.
        if (parser.isSet(json) || parser.isSet(waybar))
            return StatusFollower::run(environment, std::move(render), !parser.isSet(fresh));
        // Reports of several lines, each followed by a blank line. What the rows say of their
        // last commits ages by itself, and the text does not say where the figures come from:
        // only a change of a figure brings a report.
        StatusFollower::Render report = [render](const StatusSnapshot& figures,
                                                 QLatin1String source) {
            return render(figures, source) + '\n';
        };
        StatusFollower::Render figuresOnly = [](const StatusSnapshot& figures, QLatin1String) {
            return StatusReport::json(figures, QLatin1String());
        };
        return StatusFollower::run(environment, std::move(report), !parser.isSet(fresh),
                                   std::move(figuresOnly));
    }
    // The running tray's figures are those of the stored settings and everyone's choice. A
    // tray with no repository to report on leaves the answer to the refresh, which then looks
    // at the current folder or says how to add one.
    if (!parser.isSet(fresh) && command.paths().isEmpty() && command.authors().isEmpty() &&
        !parser.isSet(restDays)) {
        // No answer is not an error: without a tray, or when it takes longer than runningDeadline
        // (one second unless changed), the code goes on to the refresh below.
        const std::optional<StatusSnapshot> figures = RunningApplication::figures(
            environment.sessionBus(), environment.settingsFile(), environment.runningDeadline);
        if (figures && !figures->repositories.isEmpty())
            return environment.output(render(*figures, QLatin1String("running"))) ? 0 : 1;
    }
    // The same render function as for the tray's figures, so both sources give the same layout;
    // only the source name passed to it differs.
    StatusCommand::Options options;
    options.restDays = chosenRestDays;
    options.report = [render](const StatusSnapshot& figures, const Clock&) {
        return render(figures, QLatin1String("refreshed"));
    };
    options.paths = command.paths();
    options.authors = command.authors();
    // waitFor() runs an event loop until the coroutine has finished, so the environment, passed by
    // reference, is still there for the whole refresh.
    return QCoro::waitFor(StatusCommand::run(options, environment));
}

int runHeatmap(const QStringList& arguments, CommandEnvironment& environment) {
    ReportCommandParser command(
        environment, QStringLiteral("heatmap"),
        QStringLiteral("Draws the last 365 days of commits after one refresh."));
    const QCommandLineOption svg(QStringLiteral("svg"),
                                 QStringLiteral("Write the days as a standalone SVG picture."));
    // Must come before parse(), or --svg would be an unknown option and end with status 2.
    command.parser().addOption(svg);
    if (const std::optional<int> done = command.parse(arguments))
        return *done;
    if (command.parser().isSet(svg))
        return QCoro::waitFor(
            HeatmapCommand::runSvg(environment, command.paths(), command.authors()));
    return QCoro::waitFor(HeatmapCommand::run(environment, command.paths(), command.authors()));
}

} // namespace

int CommandLine::run(const QStringList& arguments, CommandEnvironment& environment) {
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
    // Everything after the command name counts as positional here. In `tallowick status --help`
    // the option is therefore not set in this parser, and runStatus() prints the help of `status`;
    // `tallowick --help status` prints the general help. An option such as --json before the
    // command is unknown here and gives a usage error.
    if (!parser.parse(arguments))
        return usage(environment, QString(), parser.errorText());
    if (parser.isSet(help))
        return printHelp(environment, helpText(parser) + QLatin1String(commandsText));
    if (parser.isSet(version))
        return printHelp(
            environment,
            QStringLiteral("Tallowick %1\n").arg(QCoreApplication::applicationVersion()));
    // For a bare start a new list is made, with the program name first: the command's parser skips
    // the first element as the program and expects the command after it.
    const QStringList positional = parser.positionalArguments();
    // Without a desktop session (the tray needs one), the figures are what a bare command shows.
    if (positional.isEmpty())
        return runStatus({arguments.value(0), QStringLiteral("status")}, environment);
    if (positional.first() == QLatin1String("status"))
        return runStatus(arguments, environment);
    if (positional.first() == QLatin1String("heatmap"))
        return runHeatmap(arguments, environment);
    return usage(environment, QString(),
                 QStringLiteral("unknown command: %1").arg(positional.first()));
}

// Decodes the arguments before any command runs, so one that cannot be represented stops the whole
// call.
int CommandLine::run(int argc, char* argv[]) {
    CommandEnvironment environment = CommandEnvironment::process();
    // QCoreApplication::arguments() would turn bytes that are not UTF-8 into U+FFFD, naming a
    // path that does not exist.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        const QString text = QFile::decodeName(bytes);
        // Encoding the text again must give the same bytes. A byte 0xFF is decoded to U+FFFD,
        // which encodes to three other bytes, so the comparison fails. The message shows the
        // original bytes in printable form, as the decoded text has already lost them.
        if (QFile::encodeName(text) != bytes) {
            environment.error(
                QStringLiteral("tallowick: cannot use \"%1\": it is not valid UTF-8, so "
                               "Tallowick cannot represent this path\n")
                    .arg(printableBytes(bytes)));
            return usageError;
        }
        arguments.append(text);
    }
    return run(arguments, environment);
}
