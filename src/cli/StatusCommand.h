#pragma once

#include "models/RestDays.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>

class Clock;
struct CommandEnvironment;
struct StatusSnapshot;

// `tallowick status`: one refresh, headless, and its figures on standard output. It never runs
// discovery, never sends a reminder and never writes or renames a file.
class StatusCommand {
public:
    struct Options {
        // When given, exactly these folders are the repositories; of the settings only the
        // choice of whose commits count and the rest days are read.
        QStringList paths;
        // When given, only commits by these author emails count, whatever the settings say.
        QStringList authors;
        // When given, these are the rest days, whatever the settings say.
        std::optional<RestDays> restDays;
        // What is printed of the refresh's figures (the JSON object, the status-bar line, the
        // heat map); the plain text when unset.
        std::function<QByteArray(const StatusSnapshot&, const Clock&)> report;
    };

    // The exit status: 0, or 1 when there is nothing to report on.
    static QCoro::Task<int> run(Options options, CommandEnvironment& environment);
};
