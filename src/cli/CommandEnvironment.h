#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// What a command takes from the process around it: the clock, where the settings are, how long
// git may take, and where its output and messages go. main uses the process's own; a test
// replaces any of them and runs the command in its own process.
struct CommandEnvironment {
    const Clock* clock = &Clock::system();
    // Empty: the user's settings file (XDG_CONFIG_HOME or HOME).
    QString settingsPath;
    // Empty: git's defaults (GitService).
    std::optional<std::chrono::milliseconds> gitTimeout;
    std::optional<std::chrono::milliseconds> responseTimeout;
    // Where the running tray is asked for its figures; none: the session bus.
    std::optional<QDBusConnection> bus;
    // How long the running tray may take to answer before the command refreshes itself.
    std::chrono::milliseconds runningDeadline{1000};
    // The descriptor the output goes to, when it is one (the process's standard output): a
    // command that follows ends when its reader has gone.
    int outputFd = -1;
    // Answers false when the bytes could not be written (said on standard error).
    std::function<bool(const QByteArray&)> writeOutput;
    std::function<void(const QString&)> writeError;

    // The process's own standard output and error.
    static CommandEnvironment process();

    QString settingsFile() const;
    QDBusConnection sessionBus() const;
    bool output(const QByteArray& bytes) const { return writeOutput(bytes); }
    void error(const QString& text) const { writeError(text); }
};
