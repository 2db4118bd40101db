/*
 * Takes the manager's figures as one value and carries them over D-Bus and back. properties()
 * turns a snapshot into a map of named values, with dates and instants as ISO text; figures()
 * checks such a map and rebuilds the snapshot, or gives none. The stream operators lay out the
 * record types, and registerTypes() must have run before their lists are marshalled. Names, field
 * order and signatures are written out on both sides, so a change to one needs the same change to
 * the other.
 */
#include "streak/StatusSnapshot.h"

#include "streak/StreakManager.h"

#include <QDBusMetaType>

using FiguresOnBus::DayTotals;
using FiguresOnBus::Machine;
using FiguresOnBus::Machines;
using FiguresOnBus::RepositoryRow;
using FiguresOnBus::RepositoryRows;

namespace {

// An invalid instant becomes an empty text. A valid one is moved to UTC first: 12:00 at two hours
// ahead goes out as 10:00:00.000Z.
QString isoUtc(const QDateTime& instant) {
    return instant.isValid() ? instant.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// Asks for the exact type, since QVariant::value() would convert, for instance a number from a
// text. A missing property gives an invalid variant, which matches no type asked for here and so
// ends as none.
template <typename T> std::optional<T> read(const QVariantMap& properties, const char* name) {
    const QVariant value = properties.value(QLatin1String(name));
    if (value.metaType() == QMetaType::fromType<T>())
        return value.value<T>();
    return std::nullopt;
}

// A list as it arrives: the value itself from an object in this process, otherwise still
// marshalled, and then only of the one signature.
template <typename T>
std::optional<T> readList(const QVariantMap& properties, const char* name, const char* signature) {
    const QVariant value = properties.value(QLatin1String(name));
    if (value.metaType() == QMetaType::fromType<T>())
        return value.value<T>();
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    // Compared before the cast, because demarshalling would otherwise read data laid out
    // differently into T. An array of (ssxx) is thus refused where a(ssxxs) is expected.
    if (argument.currentSignature() != QLatin1String(signature))
        return std::nullopt;
    return qdbus_cast<T>(argument);
}

// The map orders its keys as text, which for ISO dates of four-digit years is also the order of
// the days. figures() relies on an ordered map to get the strip back oldest first.
DayTotals dayTotals(const QList<CommitDay>& days) {
    DayTotals totals;
    for (const CommitDay& day : days)
        totals.insert(day.date.toString(Qt::ISODate), day.commitCount);
    return totals;
}

DayTotals dayTotals(const DayCounts& days) {
    DayTotals totals;
    for (auto it = days.cbegin(); it != days.cend(); ++it)
        totals.insert(it.key().toString(Qt::ISODate), it.value());
    return totals;
}

// One key that is no date refuses the whole map; leaving it out would give totals that look
// complete and are not.
std::optional<DayCounts> dayCounts(const DayTotals& totals) {
    DayCounts days;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        const QDate date = QDate::fromString(it.key(), Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        days.insert(date, it.value());
    }
    return days;
}

RepositoryRows rows(const QList<RepositoryStats>& repositories) {
    RepositoryRows rows;
    for (const RepositoryStats& repository : repositories) {
        rows.append({repository.path, repository.name, repository.todayCommits,
                     repository.weekCommits,
                     repository.lastCommitDate ? isoUtc(*repository.lastCommitDate) : QString()});
    }
    return rows;
}

std::optional<QList<RepositoryStats>> repositories(const RepositoryRows& rows) {
    QList<RepositoryStats> repositories;
    for (const RepositoryRow& row : rows) {
        std::optional<QDateTime> lastCommit;
        // Empty is allowed and means no commit. A text that is there but does not parse refuses
        // all rows, not just this one.
        if (!row.lastCommitDate.isEmpty()) {
            lastCommit = QDateTime::fromString(row.lastCommitDate, Qt::ISODateWithMs);
            if (!lastCommit->isValid())
                return std::nullopt;
        }
        repositories.append(RepositoryStats::create(row.path, row.name, row.todayCommits,
                                                    row.weekCommits, lastCommit));
    }
    return repositories;
}

Machines machineRows(const QList<MachineSummary>& summaries) {
    Machines machines;
    for (const MachineSummary& machine : summaries)
        machines.append({machine.displayName, isoUtc(machine.writtenAt), machine.commitsToday,
                         machine.commitsThisWeek});
    return machines;
}

// Unlike a repository's last commit, the time of writing is required: an empty text does not parse
// and refuses the list.
std::optional<QList<MachineSummary>> machineSummaries(const Machines& machines) {
    QList<MachineSummary> summaries;
    for (const Machine& machine : machines) {
        const QDateTime writtenAt = QDateTime::fromString(machine.writtenAt, Qt::ISODateWithMs);
        if (!writtenAt.isValid())
            return std::nullopt;
        summaries.append({machine.displayName, writtenAt.toUTC(), machine.commitsToday,
                          machine.commitsThisWeek});
    }
    return summaries;
}

} // namespace

StatusSnapshot StatusSnapshot::of(const StreakManager& manager) {
    StatusSnapshot figures;
    figures.currentStreak = manager.currentStreak();
    figures.longestStreak = manager.longestStreak();
    figures.hasCommittedToday = manager.hasCommittedToday();
    figures.totalCommitsThisWeek = manager.totalCommitsThisWeek();
    figures.commitHistory = manager.commitHistory();
    figures.yearHistory = manager.yearHistory();
    figures.repositories = manager.repositoryStats();
    figures.lastRefresh = manager.lastRefresh();
    // Taken along with the rest, so that a snapshot made during a refresh says so.
    figures.isRefreshing = manager.isRefreshing();
    figures.restDays = manager.restDays();
    figures.machines = manager.machines();
    return figures;
}

QDBusArgument& FiguresOnBus::operator<<(QDBusArgument& argument, const RepositoryRow& row) {
    // The structure makes the five values one record, (ssxxs); without it they would be loose
    // values and the list would not have the signature figures() asks for.
    argument.beginStructure();
    argument << row.path << row.name << row.todayCommits << row.weekCommits << row.lastCommitDate;
    argument.endStructure();
    return argument;
}

const QDBusArgument& FiguresOnBus::operator>>(const QDBusArgument& argument, RepositoryRow& row) {
    argument.beginStructure();
    // Fields in a D-Bus structure have no names, only places, so this order must be that of the
    // operator above.
    argument >> row.path >> row.name >> row.todayCommits >> row.weekCommits >> row.lastCommitDate;
    argument.endStructure();
    return argument;
}

QDBusArgument& FiguresOnBus::operator<<(QDBusArgument& argument, const Machine& machine) {
    argument.beginStructure();
    // Two texts, then two 64-bit numbers: the (ssxx) that figures() expects inside the Machines
    // array.
    argument << machine.displayName << machine.writtenAt << machine.commitsToday
             << machine.commitsThisWeek;
    argument.endStructure();
    return argument;
}

const QDBusArgument& FiguresOnBus::operator>>(const QDBusArgument& argument, Machine& machine) {
    argument.beginStructure();
    // The same order as written. Swapping the two counts would go unnoticed, as both have the same
    // type.
    argument >> machine.displayName >> machine.writtenAt >> machine.commitsToday >>
        machine.commitsThisWeek;
    argument.endStructure();
    return argument;
}

// QtDBus can marshal a custom type inside a QVariant only once its operators are registered, and
// the lists need this as much as their records.
void FiguresOnBus::registerTypes() {
    qDBusRegisterMetaType<DayTotals>();
    qDBusRegisterMetaType<RepositoryRow>();
    qDBusRegisterMetaType<RepositoryRows>();
    qDBusRegisterMetaType<Machine>();
    qDBusRegisterMetaType<Machines>();
}

// Numbers leave as qlonglong, the exact type read() demands on the other side; a plain int would
// be refused there. RepositoryCount and SettingsFile are for other readers of the map: figures()
// does not ask for them, and the count follows from the rows.
QVariantMap FiguresOnBus::properties(const StatusSnapshot& figures, const QString& settingsFile) {
    return {
        {QStringLiteral("CurrentStreak"), qlonglong(figures.currentStreak)},
        {QStringLiteral("LongestStreak"), qlonglong(figures.longestStreak)},
        {QStringLiteral("CommittedToday"), figures.hasCommittedToday},
        {QStringLiteral("WeekTotal"), qlonglong(figures.totalCommitsThisWeek)},
        {QStringLiteral("WeekStrip"), QVariant::fromValue(dayTotals(figures.commitHistory))},
        {QStringLiteral("YearHistory"), QVariant::fromValue(dayTotals(figures.yearHistory))},
        {QStringLiteral("Repositories"), QVariant::fromValue(rows(figures.repositories))},
        {QStringLiteral("RepositoryCount"), qlonglong(figures.repositoryCount())},
        {QStringLiteral("LastRefresh"), isoUtc(figures.lastRefresh)},
        {QStringLiteral("Refreshing"), figures.isRefreshing},
        {QStringLiteral("RestDays"), figures.restDays.names()},
        {QStringLiteral("Machines"), QVariant::fromValue(machineRows(figures.machines))},
        {QLatin1String(settingsFileProperty), settingsFile},
    };
}

// Works in two passes: first each property must be there with its type, then the texts inside must
// parse. The snapshot is filled only after both, so a caller never gets a partly filled one.
std::optional<StatusSnapshot> FiguresOnBus::figures(const QVariantMap& properties) {
    const auto current = read<qlonglong>(properties, "CurrentStreak");
    const auto longest = read<qlonglong>(properties, "LongestStreak");
    const auto committed = read<bool>(properties, "CommittedToday");
    const auto week = read<qlonglong>(properties, "WeekTotal");
    const auto lastRefresh = read<QString>(properties, "LastRefresh");
    const auto refreshing = read<bool>(properties, "Refreshing");
    const auto strip = readList<DayTotals>(properties, "WeekStrip", "a{sx}");
    const auto year = readList<DayTotals>(properties, "YearHistory", "a{sx}");
    const auto rows = readList<RepositoryRows>(properties, "Repositories", "a(ssxxs)");
    const auto restDayNames = read<QStringList>(properties, "RestDays");
    const auto machines = readList<Machines>(properties, "Machines", "a(ssxx)");
    if (!current || !longest || !committed || !week || !lastRefresh || !refreshing || !strip ||
        !year || !rows || !restDayNames || !machines)
        return std::nullopt;
    const std::optional<RestDays> restDays = RestDays::fromNames(*restDayNames);
    const std::optional<DayCounts> weekDays = dayCounts(*strip);
    const std::optional<DayCounts> yearDays = dayCounts(*year);
    const std::optional<QList<RepositoryStats>> repositoryRows = repositories(*rows);
    const std::optional<QList<MachineSummary>> otherMachines = machineSummaries(*machines);
    if (!restDays || !weekDays || !yearDays || !repositoryRows || !otherMachines)
        return std::nullopt;
    StatusSnapshot figures;
    figures.currentStreak = *current;
    figures.longestStreak = *longest;
    figures.hasCommittedToday = *committed;
    figures.totalCommitsThisWeek = *week;
    // The map runs by date, so the strip comes out oldest first whatever order the entries arrived
    // in.
    for (auto it = weekDays->cbegin(); it != weekDays->cend(); ++it)
        figures.commitHistory.append(CommitDay::create(it.key(), it.value()));
    figures.yearHistory = *yearDays;
    figures.repositories = *repositoryRows;
    // Not checked for validity: before the first refresh has finished the text is empty, and the
    // invalid instant it gives is what the snapshot holds in that case.
    figures.lastRefresh = QDateTime::fromString(*lastRefresh, Qt::ISODateWithMs);
    figures.isRefreshing = *refreshing;
    figures.restDays = *restDays;
    figures.machines = *otherMachines;
    return figures;
}
