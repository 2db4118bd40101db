#pragma once

#include "streak/StatusSnapshot.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <optional>

// The tray application running in this session, as the command line sees it on the bus.
namespace RunningApplication {

// The running tray's figures when one runs for this settings file and answers within the
// deadline, all from one answer, and has finished its first refresh; otherwise none, and the
// caller refreshes itself.
std::optional<StatusSnapshot> figures(const QDBusConnection& bus, const QString& settingsFile,
                                      std::chrono::milliseconds deadline);

// Whether two names of a settings file name the same file.
bool isSameSettingsFile(const QString& a, const QString& b);

} // namespace RunningApplication
