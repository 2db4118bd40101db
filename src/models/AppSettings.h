#pragma once

#include "models/RestDays.h"
#include "models/TrackedRepository.h"
#include "models/WatchedFolder.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>

#include <span>

class DefaultsStore;

// Everything the user chooses, loaded from the defaults store and written back whole after
// every assignment, even of the value already held; the operations that change several settings
// at once write once. Keys of other components in the same store are left alone. When the store
// reads a change another program made to the file, the settings it touched take the new values
// and notify, as an assignment would, without a save.
class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<TrackedRepository> trackedRepositories READ trackedRepositories WRITE
                   setTrackedRepositories NOTIFY trackedRepositoriesChanged)
    Q_PROPERTY(QList<WatchedFolder> watchedFolders READ watchedFolders WRITE setWatchedFolders
                   NOTIFY watchedFoldersChanged)
    Q_PROPERTY(bool autoDiscoveryEnabled READ autoDiscoveryEnabled WRITE setAutoDiscoveryEnabled
                   NOTIFY autoDiscoveryEnabledChanged)
    Q_PROPERTY(double refreshInterval READ refreshInterval WRITE setRefreshInterval NOTIFY
                   refreshIntervalChanged)
    Q_PROPERTY(bool showStreakInMenuBar READ showStreakInMenuBar WRITE setShowStreakInMenuBar NOTIFY
                   showStreakInMenuBarChanged)
    Q_PROPERTY(bool notifyOnStreakRisk READ notifyOnStreakRisk WRITE setNotifyOnStreakRisk NOTIFY
                   notifyOnStreakRiskChanged)
    Q_PROPERTY(QDateTime lastAutoDiscoveryScan READ lastAutoDiscoveryScan WRITE
                   setLastAutoDiscoveryScan NOTIFY lastAutoDiscoveryScanChanged)
    Q_PROPERTY(
        bool onlyMyCommits READ onlyMyCommits WRITE setOnlyMyCommits NOTIFY onlyMyCommitsChanged)
    Q_PROPERTY(QStringList myEmails READ myEmails WRITE setMyEmails NOTIFY myEmailsChanged)
    Q_PROPERTY(
        QTime reminderTime READ reminderTime WRITE setReminderTime NOTIFY reminderTimeChanged)
    Q_PROPERTY(RestDays restDays READ restDays WRITE setRestDays NOTIFY restDaysChanged)
    Q_PROPERTY(
        QString sharedFolder READ sharedFolder WRITE setSharedFolder NOTIFY sharedFolderChanged)
    Q_PROPERTY(QStringList ignoredRepositories READ ignoredRepositories WRITE setIgnoredRepositories
                   NOTIFY ignoredRepositoriesChanged)

public:
    static constexpr double defaultRefreshInterval = 300;
    static inline const QTime defaultReminderTime = QTime(18, 0);

    // Loads from the store and saves once. Values that cannot be used fall back to their
    // defaults; the file that held them is first set aside, so nothing the user had is lost.
    explicit AppSettings(DefaultsStore& store, QObject* parent = nullptr);
    ~AppSettings() override;

    static AppSettings& shared();

    QList<TrackedRepository> trackedRepositories() const { return m_values.trackedRepositories; }
    void setTrackedRepositories(const QList<TrackedRepository>& repositories);
    QList<WatchedFolder> watchedFolders() const { return m_values.watchedFolders; }
    void setWatchedFolders(const QList<WatchedFolder>& folders);
    bool autoDiscoveryEnabled() const { return m_values.autoDiscoveryEnabled; }
    void setAutoDiscoveryEnabled(bool enabled);
    // Seconds.
    double refreshInterval() const { return m_values.refreshInterval; }
    void setRefreshInterval(double seconds);
    bool showStreakInMenuBar() const { return m_values.showStreakInMenuBar; }
    void setShowStreakInMenuBar(bool show);
    bool notifyOnStreakRisk() const { return m_values.notifyOnStreakRisk; }
    void setNotifyOnStreakRisk(bool notify);
    // An invalid QDateTime means no scan yet.
    QDateTime lastAutoDiscoveryScan() const { return m_values.lastAutoDiscoveryScan; }
    void setLastAutoDiscoveryScan(const QDateTime& when);
    // Only commits by the user count: those whose author email is the user.email of the global
    // git configuration or one of myEmails.
    bool onlyMyCommits() const { return m_values.onlyMyCommits; }
    void setOnlyMyCommits(bool only);
    // The user's emails besides the one git is configured with.
    QStringList myEmails() const { return m_values.myEmails; }
    void setMyEmails(const QStringList& emails);
    // The local time of day from which the streak-risk reminder is due; whole minutes.
    QTime reminderTime() const { return m_values.reminderTime; }
    // A time that is not valid is the default.
    void setReminderTime(const QTime& time);
    // None unless chosen; the file holds the key only then.
    RestDays restDays() const { return m_values.restDays; }
    void setRestDays(const RestDays& days);
    // The folder a sync engine keeps alike on the user's machines, where each leaves its commit
    // days and counts the others'; empty (no key in the file) when sharing is off. Only an
    // absolute path is kept.
    QString sharedFolder() const { return m_values.sharedFolder; }
    void setSharedFolder(const QString& folder);

    // The settings file these settings are kept in.
    QString filePath() const;

    // Discovered repositories the user removed: discovery runs add them no more.
    QStringList ignoredRepositories() const { return m_values.ignoredRepositories; }
    void setIgnoredRepositories(const QStringList& paths);
    // Lets an ignored repository be found again; saves only when it was ignored.
    void stopIgnoring(const QString& path);

    // Some stored value was of a shape no setting can take, so its default was used.
    bool hasUnusableValues() const { return m_hasUnusableValues; }
    // The store held none of the settings when they were loaded: the program's first start.
    bool isFirstStart() const { return m_isFirstStart; }

    // Adds nothing, and saves nothing, when an entry already has exactly this path. A path added
    // by hand is no longer ignored.
    void addRepository(const QString& path, bool isAutoDiscovered);
    // As addRepository for each path in order, in one assignment and one save; none when every
    // path is tracked already.
    void addRepositories(const QStringList& paths, bool isAutoDiscovered);
    // Removes by id; saves even when nothing matched. A discovered repository is ignored from
    // then on.
    void removeRepository(const TrackedRepository& repository);
    void addWatchedFolder(const QString& path, int maxDepth);
    void removeWatchedFolder(const WatchedFolder& folder);
    // Drops the automatically discovered repositories whose path is not in validPaths; saves.
    void pruneOrphanedAutoDiscoveredRepos(const QSet<QString>& validPaths);
    // The end of one discovery run in one save: adds the found paths neither tracked nor ignored
    // as discovered ones, prunes the discovered ones neither found nor tracked by hand, and stamps
    // the scan. Answers the paths added, in order.
    QStringList applyDiscoveryRun(const QStringList& foundPaths, const QDateTime& scannedAt);

Q_SIGNALS:
    void trackedRepositoriesChanged();
    void watchedFoldersChanged();
    void autoDiscoveryEnabledChanged();
    void refreshIntervalChanged();
    void showStreakInMenuBarChanged();
    void notifyOnStreakRiskChanged();
    void lastAutoDiscoveryScanChanged();
    void onlyMyCommitsChanged();
    void myEmailsChanged();
    void reminderTimeChanged();
    void restDaysChanged();
    void sharedFolderChanged();
    void ignoredRepositoriesChanged();

private:
    struct Key;
    static std::span<const Key> keys();

    // Every setting, each holding its default.
    struct Values {
        QList<TrackedRepository> trackedRepositories;
        QList<WatchedFolder> watchedFolders;
        bool autoDiscoveryEnabled = true;
        double refreshInterval = defaultRefreshInterval;
        bool showStreakInMenuBar = true;
        bool notifyOnStreakRisk = true;
        QDateTime lastAutoDiscoveryScan;
        bool onlyMyCommits = false;
        QStringList myEmails;
        QTime reminderTime = defaultReminderTime;
        RestDays restDays;
        QString sharedFolder;
        QStringList ignoredRepositories;
    };

    void load();
    void save();
    void applyReloaded(const QStringList& names);

    DefaultsStore& m_store;
    Values m_values;
    bool m_hasUnusableValues = false;
    bool m_isFirstStart = false;
    // The settings whose stored value could not be used, with the value in use then: the file
    // keeps the user's text for them until the setting is given another value.
    QSet<QString> m_unusableKeys;
    Values m_inUseForUnusable;
};
