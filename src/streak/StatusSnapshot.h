#pragma once

#include "models/CommitDay.h"
#include "models/RestDays.h"
#include "streak/StreakFigures.h"

#include <QDBusArgument>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class StreakManager;

// The figures a status bar shows, as one value: what the running tray publishes on the session
// bus and what the command line reads from there instead of refreshing itself.
struct StatusSnapshot {
    qint64 currentStreak = 0;
    qint64 longestStreak = 0;
    bool hasCommittedToday = false;
    qint64 totalCommitsThisWeek = 0;
    // The seven days up to today, oldest first.
    QList<CommitDay> commitHistory;
    qint64 repositoryCount = 0;
    // Invalid before the first refresh has finished.
    QDateTime lastRefresh;
    bool isRefreshing = false;
    // What the streaks were counted with.
    RestDays restDays;
    // The other machines of the shared folder that count.
    QList<MachineSummary> machines;

    static StatusSnapshot of(const StreakManager& manager);
};

// The figures on the bus: the running tray's object, its interface and the names and types of
// its properties.
namespace FiguresOnBus {

inline constexpr auto objectPath = "/org/tallowick/Tallowick/Streak";
inline constexpr auto interfaceName = "org.tallowick.Tallowick.Streak";
inline constexpr auto settingsFileProperty = "SettingsFile";

// A machine of the shared folder, "(ssxx)": its display name, when it last wrote (ISO 8601 UTC),
// today's commits and the week's.
struct Machine {
    QString displayName;
    QString writtenAt;
    qlonglong commitsToday = 0;
    qlonglong commitsThisWeek = 0;
};
using Machines = QList<Machine>;
QDBusArgument& operator<<(QDBusArgument& argument, const Machine& machine);
const QDBusArgument& operator>>(const QDBusArgument& argument, Machine& machine);

// Once per process, before figures cross the bus: the types of the week strip.
void registerTypes();
// Every property by its bus name, the settings file the tray reads among them.
QVariantMap properties(const StatusSnapshot& figures, const QString& settingsFile);
// What GetAll answered; none when a property is missing or of another type, so that figures of
// two sources are never mixed.
std::optional<StatusSnapshot> figures(const QVariantMap& properties);

} // namespace FiguresOnBus

Q_DECLARE_METATYPE(FiguresOnBus::Machine)
