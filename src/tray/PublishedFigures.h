#pragma once

#include "streak/StatusSnapshot.h"

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QTimer;
class StreakManager;

// The running tray's figures, the whole StatusSnapshot, as an object on the session bus:
// read-only typed properties (so introspection shows them), the standard PropertiesChanged
// signal naming those that changed, and methods to refresh and to open the dashboard. A burst
// of the manager's notifications gives one signal.
class PublishedFigures : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tallowick.Tallowick.Streak")
    Q_PROPERTY(qlonglong CurrentStreak READ currentStreak)
    Q_PROPERTY(qlonglong LongestStreak READ longestStreak)
    Q_PROPERTY(bool CommittedToday READ committedToday)
    Q_PROPERTY(qlonglong WeekTotal READ weekTotal)
    Q_PROPERTY(WeekStrip WeekStrip READ weekStrip)
    Q_PROPERTY(WeekStrip YearHistory READ yearHistory)
    Q_PROPERTY(RepositoryRows Repositories READ repositories)
    Q_PROPERTY(qlonglong RepositoryCount READ repositoryCount)
    Q_PROPERTY(QString LastRefresh READ lastRefresh)
    Q_PROPERTY(bool Refreshing READ refreshing)
    Q_PROPERTY(QStringList RestDays READ restDays)
    Q_PROPERTY(Machines Machines READ machines)
    Q_PROPERTY(QString SettingsFile READ settingsFile)

public:
    using WeekStrip = FiguresOnBus::DayTotals;
    using RepositoryRows = FiguresOnBus::RepositoryRows;
    using Machines = FiguresOnBus::Machines;

    PublishedFigures(StreakManager& manager, QString settingsFile, QObject* parent = nullptr);
    ~PublishedFigures() override;

    // Puts the object on the bus at FiguresOnBus::objectPath; false (and why, in errorText) when
    // the bus refuses it.
    bool exportOn(QDBusConnection bus);
    const QString& errorText() const { return m_errorText; }

    qlonglong currentStreak() const;
    qlonglong longestStreak() const;
    bool committedToday() const;
    qlonglong weekTotal() const;
    WeekStrip weekStrip() const;
    WeekStrip yearHistory() const;
    RepositoryRows repositories() const;
    qlonglong repositoryCount() const;
    QString lastRefresh() const;
    bool refreshing() const;
    QStringList restDays() const;
    Machines machines() const;
    QString settingsFile() const { return m_settingsFile; }

public Q_SLOTS:
    Q_SCRIPTABLE void Refresh();
    Q_SCRIPTABLE void OpenDashboard();

Q_SIGNALS:
    void dashboardRequested();

private:
    void announceChanges();

    StreakManager& m_manager;
    QString m_settingsFile;
    QVariantMap m_properties;
    QTimer* m_coalesce;
    std::optional<QDBusConnection> m_bus;
    QString m_errorText;
};
