#include "app/CommandLine.h"

#include "app/StatusCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int usageError = 2;

const char* const commandsText =
    "\nCommands:\n"
    "  status [--json] [--author EMAIL]... [PATH...]\n"
    "        Print the streak figures of the tracked repositories, or of the named\n"
    "        folders only; with --author, of those authors' commits only.\n";

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

int usage(const QCommandLineParser& parser, const QString& error, const char* trailer = "") {
    print(stderr, QStringLiteral("tallowick: %1\n\n").arg(error) + parser.helpText() +
                      QLatin1String(trailer));
    return usageError;
}

// Repeatable; the email is only ever compared with commits' author emails, never given to git.
QCommandLineOption authorOption() {
    return QCommandLineOption(QStringLiteral("author"),
                              QStringLiteral("Count only commits whose author email is EMAIL "
                                             "(repeatable), instead of the stored choice."),
                              QStringLiteral("EMAIL"));
}

int runStatus(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the streak figures after one refresh."));
    parser.addHelpOption();
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print one JSON object instead of text."));
    parser.addOption(json);
    const QCommandLineOption author = authorOption();
    parser.addOption(author);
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
    StatusCommand::Options options;
    options.json = parser.isSet(json);
    options.paths = parser.positionalArguments().mid(1);
    options.authors = parser.values(author);
    for (const QString& email : std::as_const(options.authors)) {
        if (email.trimmed().isEmpty())
            return usage(parser, QStringLiteral("--author needs an email"));
    }
    return QCoro::waitFor(StatusCommand::run(options));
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
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("status"),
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
    // Without a desktop session (the tray needs one), the figures are what a bare command shows.
    if (positional.isEmpty())
        return runStatus({arguments.value(0), QStringLiteral("status")});
    if (positional.first() == QLatin1String("status"))
        return runStatus(arguments);
    return usage(parser, QStringLiteral("unknown command: %1").arg(positional.first()),
                 commandsText);
}
