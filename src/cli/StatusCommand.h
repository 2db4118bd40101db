#pragma once

#include "models/RestDays.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>

class Clock;
struct CommandEnvironment;
class StreakManager;

// `tallowick status`: one refresh, headless, and its figures on standard output. It never runs
// discovery, never sends a reminder and never writes or renames a file.
class StatusCommand {
public:
    struct Options {
        bool json = false;
        // When given, exactly these folders are the repositories; of the settings only the
        // choice of whose commits count and the rest days are read.
        QStringList paths;
        // When given, only commits by these author emails count, whatever the settings say.
        QStringList authors;
        // When given, these are the rest days, whatever the settings say.
        std::optional<RestDays> restDays;
        // When set, what it answers is printed instead of the status figures (the heat map,
        // the status-bar line), from the same choice of repositories and the same refresh.
        std::function<QByteArray(const StreakManager&, const Clock&)> report;
    };

    // The exit status: 0, or 1 when there is nothing to report on.
    static QCoro::Task<int> run(Options options, CommandEnvironment& environment);
};
