#include "app/CommandLine.h"

#include "app/HeatmapCommand.h"
#include "app/StatusCommand.h"
#include "app/WaybarReport.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int usageError = 2;

const char* const commandsText = "\nCommands:\n"
                                 "  status [--json] [PATH...]  Print the streak figures of the "
                                 "tracked repositories,\n"
                                 "                             or of the named folders only.\n"
                                 "  status --waybar [--no-icon]\n"
                                 "                             One JSON line for a status bar.\n"
                                 "  heatmap [PATH...]          Draw the last 365 days.\n";

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

int usage(const QCommandLineParser& parser, const QString& error, const char* trailer = "") {
    print(stderr, QStringLiteral("tallowick: %1\n\n").arg(error) + parser.helpText() +
                      QLatin1String(trailer));
    return usageError;
}

int runStatus(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the streak figures after one refresh."));
    parser.addHelpOption();
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print one JSON object instead of text."));
    parser.addOption(json);
    const QCommandLineOption waybar(QStringLiteral("waybar"),
                                    QStringLiteral("Print one JSON line for a status bar module."));
    const QCommandLineOption noIcon(QStringLiteral("no-icon"),
                                    QStringLiteral("With --waybar: the streak without the flame."));
    parser.addOption(waybar);
    parser.addOption(noIcon);
    parser.addPositionalArgument(QStringLiteral("status"), QStringLiteral("The command."));
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("Repository folders to use instead of the tracked "
                                                "repositories."),
                                 QStringLiteral("[PATH...]"));
    if (!parser.parse(arguments))
        return usage(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(waybar) && parser.isSet(json))
        return usage(parser, QStringLiteral("--json and --waybar exclude each other"));
    if (parser.isSet(noIcon) && !parser.isSet(waybar))
        return usage(parser, QStringLiteral("--no-icon goes with --waybar"));
    StatusCommand::Options options;
    options.json = parser.isSet(json);
    if (parser.isSet(waybar)) {
        options.report = [showIcon = !parser.isSet(noIcon)](const StreakManager& manager,
                                                            const Clock&) {
            return WaybarReport::json(WaybarReport::Figures::of(manager), showIcon);
        };
    }
    options.paths = parser.positionalArguments().mid(1);
    return QCoro::waitFor(StatusCommand::run(options));
}

int runHeatmap(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Draws the last 365 days of commits after one refresh."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("heatmap"), QStringLiteral("The command."));
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("Repository folders to use instead of the tracked "
                                                "repositories."),
                                 QStringLiteral("[PATH...]"));
    if (!parser.parse(arguments))
        return usage(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        print(stdout, parser.helpText());
        return 0;
    }
    return QCoro::waitFor(HeatmapCommand::run(parser.positionalArguments().mid(1)));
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
    if (parser.isSet(help)) {
        print(stdout, parser.helpText() + QLatin1String(commandsText));
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("Tallowick %1\n").arg(QCoreApplication::applicationVersion()));
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    // Until the tray arrives, the figures are what Tallowick shows without a command.
    if (positional.isEmpty())
        return runStatus({arguments.value(0), QStringLiteral("status")});
    if (positional.first() == QLatin1String("status"))
        return runStatus(arguments);
    if (positional.first() == QLatin1String("heatmap"))
        return runHeatmap(arguments);
    return usage(parser, QStringLiteral("unknown command: %1").arg(positional.first()),
                 commandsText);
}
