#include "streak/StatusSnapshot.h"

#include "streak/StreakManager.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QMap>

namespace {

using WeekStrip = QMap<QString, qlonglong>;

QString isoUtc(const QDateTime& instant) {
    return instant.isValid() ? instant.toUTC().toString(Qt::ISODateWithMs) : QString();
}

template <typename T> std::optional<T> read(const QVariantMap& properties, const char* name) {
    const QVariant value = properties.value(QLatin1String(name));
    if (value.metaType() == QMetaType::fromType<T>())
        return value.value<T>();
    return std::nullopt;
}

std::optional<WeekStrip> readWeekStrip(const QVariantMap& properties) {
    const QVariant value = properties.value(QStringLiteral("WeekStrip"));
    if (value.metaType() == QMetaType::fromType<WeekStrip>())
        return value.value<WeekStrip>();
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a{sx}"))
        return std::nullopt;
    return qdbus_cast<WeekStrip>(argument);
}

std::optional<FiguresOnBus::Machines> readMachines(const QVariantMap& properties) {
    const QVariant value = properties.value(QStringLiteral("Machines"));
    if (value.metaType() == QMetaType::fromType<FiguresOnBus::Machines>())
        return value.value<FiguresOnBus::Machines>();
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(ssxx)"))
        return std::nullopt;
    return qdbus_cast<FiguresOnBus::Machines>(argument);
}

} // namespace

StatusSnapshot StatusSnapshot::of(const StreakManager& manager) {
    return {manager.currentStreak(),     manager.longestStreak(),
            manager.hasCommittedToday(), manager.totalCommitsThisWeek(),
            manager.commitHistory(),     manager.repositoryStats().size(),
            manager.lastRefresh(),       manager.isRefreshing(),
            manager.restDays(),          manager.machines()};
}

QDBusArgument& FiguresOnBus::operator<<(QDBusArgument& argument, const Machine& machine) {
    argument.beginStructure();
    argument << machine.displayName << machine.writtenAt << machine.commitsToday
             << machine.commitsThisWeek;
    argument.endStructure();
    return argument;
}

const QDBusArgument& FiguresOnBus::operator>>(const QDBusArgument& argument, Machine& machine) {
    argument.beginStructure();
    argument >> machine.displayName >> machine.writtenAt >> machine.commitsToday >>
        machine.commitsThisWeek;
    argument.endStructure();
    return argument;
}

void FiguresOnBus::registerTypes() {
    qDBusRegisterMetaType<WeekStrip>();
    qDBusRegisterMetaType<FiguresOnBus::Machine>();
    qDBusRegisterMetaType<FiguresOnBus::Machines>();
}

QVariantMap FiguresOnBus::properties(const StatusSnapshot& figures, const QString& settingsFile) {
    WeekStrip week;
    for (const CommitDay& day : figures.commitHistory)
        week.insert(day.date.toString(Qt::ISODate), day.commitCount);
    FiguresOnBus::Machines machines;
    for (const MachineSummary& machine : figures.machines)
        machines.append({machine.displayName, isoUtc(machine.writtenAt), machine.commitsToday,
                         machine.commitsThisWeek});
    return {
        {QStringLiteral("CurrentStreak"), qlonglong(figures.currentStreak)},
        {QStringLiteral("LongestStreak"), qlonglong(figures.longestStreak)},
        {QStringLiteral("CommittedToday"), figures.hasCommittedToday},
        {QStringLiteral("WeekTotal"), qlonglong(figures.totalCommitsThisWeek)},
        {QStringLiteral("WeekStrip"), QVariant::fromValue(week)},
        {QStringLiteral("RepositoryCount"), qlonglong(figures.repositoryCount)},
        {QStringLiteral("LastRefresh"), isoUtc(figures.lastRefresh)},
        {QStringLiteral("Refreshing"), figures.isRefreshing},
        {QStringLiteral("RestDays"), figures.restDays.names()},
        {QStringLiteral("Machines"), QVariant::fromValue(machines)},
        {QLatin1String(settingsFileProperty), settingsFile},
    };
}

std::optional<StatusSnapshot> FiguresOnBus::figures(const QVariantMap& properties) {
    const auto current = read<qlonglong>(properties, "CurrentStreak");
    const auto longest = read<qlonglong>(properties, "LongestStreak");
    const auto committed = read<bool>(properties, "CommittedToday");
    const auto week = read<qlonglong>(properties, "WeekTotal");
    const auto repositories = read<qlonglong>(properties, "RepositoryCount");
    const auto lastRefresh = read<QString>(properties, "LastRefresh");
    const auto refreshing = read<bool>(properties, "Refreshing");
    const std::optional<WeekStrip> strip = readWeekStrip(properties);
    const auto restDayNames = read<QStringList>(properties, "RestDays");
    const std::optional<RestDays> restDays =
        restDayNames ? RestDays::fromNames(*restDayNames) : std::nullopt;
    const std::optional<FiguresOnBus::Machines> machines = readMachines(properties);
    if (!current || !longest || !committed || !week || !repositories || !lastRefresh ||
        !refreshing || !strip || !restDays || !machines)
        return std::nullopt;
    StatusSnapshot figures{*current,
                           *longest,
                           *committed,
                           *week,
                           {},
                           *repositories,
                           QDateTime::fromString(*lastRefresh, Qt::ISODateWithMs),
                           *refreshing,
                           *restDays,
                           {}};
    for (const FiguresOnBus::Machine& machine : *machines) {
        const QDateTime writtenAt = QDateTime::fromString(machine.writtenAt, Qt::ISODateWithMs);
        if (!writtenAt.isValid())
            return std::nullopt;
        figures.machines.append({machine.displayName, writtenAt.toUTC(), machine.commitsToday,
                                 machine.commitsThisWeek});
    }
    for (auto it = strip->cbegin(); it != strip->cend(); ++it) {
        const QDate date = QDate::fromString(it.key(), Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        figures.commitHistory.append(CommitDay::create(date, it.value()));
    }
    return figures;
}
