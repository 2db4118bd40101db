/*
 * Serves the streak figures to D-Bus clients from a cached property map and tells them when a
 * value changes. The manager's change signals only start a timer; its timeout runs
 * announceChanges, which takes a new snapshot, compares it with the map, replaces the map and
 * sends the differences. The getters read that same map, so a client's read agrees with the last
 * announcement. Until exportOn has succeeded the map is still kept current, but nothing is sent.
 */
#include "tray/PublishedFigures.h"

#include "streak/StreakManager.h"

#include <QDBusMessage>
#include <QTimer>

PublishedFigures::PublishedFigures(StreakManager& manager, QString settingsFile, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_settingsFile(std::move(settingsFile))
    , m_coalesce(new QTimer(this)) {
    FiguresOnBus::registerTypes();
    // Filled before any signal is connected, so the getters have values from the start and the
    // first comparison has something to compare with.
    m_properties = FiguresOnBus::properties(StatusSnapshot::of(m_manager), m_settingsFile);
    m_coalesce->setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop. Starting a pending timer
    // restarts it, so ten signals emitted in one call stack end in one timeout.
    m_coalesce->setInterval(0);
    connect(m_coalesce, &QTimer::timeout, this, &PublishedFigures::announceChanges);
    const auto changed = [this] { m_coalesce->start(); };
    connect(&m_manager, &StreakManager::currentStreakChanged, this, changed);
    connect(&m_manager, &StreakManager::longestStreakChanged, this, changed);
    connect(&m_manager, &StreakManager::hasCommittedTodayChanged, this, changed);
    connect(&m_manager, &StreakManager::totalCommitsThisWeekChanged, this, changed);
    connect(&m_manager, &StreakManager::commitHistoryChanged, this, changed);
    connect(&m_manager, &StreakManager::yearHistoryChanged, this, changed);
    connect(&m_manager, &StreakManager::repositoryStatsChanged, this, changed);
    connect(&m_manager, &StreakManager::lastRefreshChanged, this, changed);
    connect(&m_manager, &StreakManager::isRefreshingChanged, this, changed);
    connect(&m_manager, &StreakManager::restDaysChanged, this, changed);
    connect(&m_manager, &StreakManager::machinesChanged, this, changed);
}

// m_bus is set only by a successful exportOn, so an object that was never registered is not taken
// off the bus.
PublishedFigures::~PublishedFigures() {
    if (m_bus)
        m_bus->unregisterObject(QLatin1String(FiguresOnBus::objectPath));
}

// QtDBus answers property reads and introspection from the Q_PROPERTY list, and only slots marked
// Q_SCRIPTABLE can be called. On failure m_bus stays empty, which keeps announceChanges silent.
bool PublishedFigures::exportOn(QDBusConnection bus) {
    if (!bus.registerObject(QLatin1String(FiguresOnBus::objectPath), this,
                            QDBusConnection::ExportAllProperties |
                                QDBusConnection::ExportScriptableSlots)) {
        m_errorText = bus.lastError().message();
        return false;
    }
    m_bus = std::move(bus);
    return true;
}

// The key must be spelled as in FiguresOnBus::properties: a missing one gives an invalid QVariant,
// which reads as 0 without any error. The same holds for the getters below, with false or an empty
// value.
qlonglong PublishedFigures::currentStreak() const {
    return m_properties.value(QStringLiteral("CurrentStreak")).toLongLong();
}

qlonglong PublishedFigures::longestStreak() const {
    return m_properties.value(QStringLiteral("LongestStreak")).toLongLong();
}

bool PublishedFigures::committedToday() const {
    return m_properties.value(QStringLiteral("CommittedToday")).toBool();
}

qlonglong PublishedFigures::weekTotal() const {
    return m_properties.value(QStringLiteral("WeekTotal")).toLongLong();
}

PublishedFigures::WeekStrip PublishedFigures::weekStrip() const {
    return m_properties.value(QStringLiteral("WeekStrip")).value<WeekStrip>();
}

PublishedFigures::WeekStrip PublishedFigures::yearHistory() const {
    return m_properties.value(QStringLiteral("YearHistory")).value<WeekStrip>();
}

PublishedFigures::RepositoryRows PublishedFigures::repositories() const {
    return m_properties.value(QStringLiteral("Repositories")).value<RepositoryRows>();
}

qlonglong PublishedFigures::repositoryCount() const {
    return m_properties.value(QStringLiteral("RepositoryCount")).toLongLong();
}

QString PublishedFigures::lastRefresh() const {
    return m_properties.value(QStringLiteral("LastRefresh")).toString();
}

bool PublishedFigures::refreshing() const {
    return m_properties.value(QStringLiteral("Refreshing")).toBool();
}

QStringList PublishedFigures::restDays() const {
    return m_properties.value(QStringLiteral("RestDays")).toStringList();
}

PublishedFigures::Machines PublishedFigures::machines() const {
    return m_properties.value(QStringLiteral("Machines")).value<Machines>();
}

void PublishedFigures::Refresh() {
    m_manager.startRefresh();
}

void PublishedFigures::OpenDashboard() {
    Q_EMIT dashboardRequested();
}

void PublishedFigures::announceChanges() {
    const QVariantMap now = FiguresOnBus::properties(StatusSnapshot::of(m_manager), m_settingsFile);
    QVariantMap changed;
    // If the streak goes from 4 to 5 and nothing else moves, changed holds only CurrentStreak = 5.
    // A key not in the old map compares with an invalid QVariant.
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (m_properties.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // Replaced before the signal goes out, so a client that reads back on hearing it gets the new
    // values, and replaced even without a bus, so the next comparison starts from here.
    m_properties = now;
    if (changed.isEmpty() || !m_bus)
        return;
    // QtDBus does not send PropertiesChanged for exported properties by itself, so the signal is
    // built by hand.
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(FiguresOnBus::objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The last argument lists properties that changed without their value being sent; it is empty
    // because each changed one carries its value.
    signal << QLatin1String(FiguresOnBus::interfaceName) << changed << QStringList();
    m_bus->send(signal);
}
