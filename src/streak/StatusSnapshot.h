#pragma once

#include "models/CommitDay.h"
#include "models/DayCounts.h"
#include "models/RepositoryStats.h"
#include "models/RestDays.h"
#include "streak/StreakFigures.h"

#include <QDBusArgument>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <optional>

class StreakManager;

// Every figure a caller prints, as one value: what the running tray publishes on the session
// bus, what the command line reads from there instead of refreshing itself, and what a refresh
// of its own gives. A list joins it as a member here, a record type and a property in
// FiguresOnBus, and a key in the report writers.
struct StatusSnapshot {
    qint64 currentStreak = 0;
    qint64 longestStreak = 0;
    bool hasCommittedToday = false;
    qint64 totalCommitsThisWeek = 0;
    // The seven days up to today, oldest first.
    QList<CommitDay> commitHistory;
    // Commits per day over the window the streaks are counted in, for the year.
    DayCounts yearHistory;
    // One row per repository that answered, in the dashboard's order.
    QList<RepositoryStats> repositories;
    // Invalid before the first refresh has finished.
    QDateTime lastRefresh;
    bool isRefreshing = false;
    // What the streaks were counted with.
    RestDays restDays;
    // The other machines of the shared folder that count.
    QList<MachineSummary> machines;

    qint64 repositoryCount() const { return repositories.size(); }

    static StatusSnapshot of(const StreakManager& manager);
};

// The figures on the bus: the running tray's object, its interface and the names and types of
// its properties.
namespace FiguresOnBus {

inline constexpr auto objectPath = "/org/tallowick/Tallowick/Streak";
inline constexpr auto interfaceName = "org.tallowick.Tallowick.Streak";
inline constexpr auto settingsFileProperty = "SettingsFile";

// ISO dates and their commits: the week strip and the year (a{sx}).
using DayTotals = QMap<QString, qlonglong>;

// A repository's row on the bus, (ssxxs): the last commit an ISO UTC instant, empty for none.
struct RepositoryRow {
    QString path;
    QString name;
    qlonglong todayCommits = 0;
    qlonglong weekCommits = 0;
    QString lastCommitDate;
    friend bool operator==(const RepositoryRow&, const RepositoryRow&) = default;
};
using RepositoryRows = QList<RepositoryRow>;

QDBusArgument& operator<<(QDBusArgument& argument, const RepositoryRow& row);
const QDBusArgument& operator>>(const QDBusArgument& argument, RepositoryRow& row);

// A machine of the shared folder, "(ssxx)": its display name, when it last wrote (ISO 8601 UTC),
// today's commits and the week's.
struct Machine {
    QString displayName;
    QString writtenAt;
    qlonglong commitsToday = 0;
    qlonglong commitsThisWeek = 0;
    friend bool operator==(const Machine&, const Machine&) = default;
};
using Machines = QList<Machine>;
QDBusArgument& operator<<(QDBusArgument& argument, const Machine& machine);
const QDBusArgument& operator>>(const QDBusArgument& argument, Machine& machine);

// Once per process, before figures cross the bus: the types of the lists.
void registerTypes();
// Every property by its bus name, the settings file the tray reads among them.
QVariantMap properties(const StatusSnapshot& figures, const QString& settingsFile);
// What GetAll answered; none when a property is missing or of another type, so that figures of
// two sources are never mixed.
std::optional<StatusSnapshot> figures(const QVariantMap& properties);

} // namespace FiguresOnBus

Q_DECLARE_METATYPE(FiguresOnBus::RepositoryRow)
Q_DECLARE_METATYPE(FiguresOnBus::Machine)
