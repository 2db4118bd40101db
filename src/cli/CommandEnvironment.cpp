/*
 * Binds a command to the process's own output streams, and resolves the settings path and the bus
 * at each call, so a value set on the struct after process() still takes effect.
 */
#include "cli/CommandEnvironment.h"

#include "cli/StandardOutput.h"
#include "platform/DefaultsStore.h"
#include "platform/StandardError.h"

#include <unistd.h>

CommandEnvironment CommandEnvironment::process() {
    CommandEnvironment environment;
    environment.writeOutput = &writeStandardOutput;
    environment.writeError = &writeStandardError;
    environment.outputFd = STDOUT_FILENO;
    return environment;
}

QString CommandEnvironment::settingsFile() const {
    return settingsPath.isEmpty() ? DefaultsStore::defaultFilePath() : settingsPath;
}

QDBusConnection CommandEnvironment::sessionBus() const {
    return bus ? *bus : QDBusConnection::sessionBus();
}
