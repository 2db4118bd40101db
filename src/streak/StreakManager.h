#pragma once

#include "models/AuthorFilter.h"
#include "models/CommitDay.h"
#include "models/DayCounts.h"
#include "models/RepositoryStats.h"
#include "models/RestDays.h"
#include "models/TrackedRepository.h"
#include "platform/Clock.h"
#include "streak/ActivityCache.h"
#include "streak/SharedFolder.h"
#include "streak/StreakFigures.h"
#include "streak/WaitingCallers.h"
#include "watch/RepositoryWatcher.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <optional>

class AppSettings;
class GitService;
class NotificationService;
class QTimer;
class WallClockTimer;

// The central model: every figure the views show, the refresh that computes them, automatic
// discovery over the watched folders, and the timer that repeats refreshes. Any change of what
// shapes the figures (the tracked repositories, whose commits count, the rest days), from
// whatever source, refreshes the repositories it concerns. GUI thread only.
class StreakManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 currentStreak READ currentStreak NOTIFY currentStreakChanged)
    Q_PROPERTY(qint64 longestStreak READ longestStreak NOTIFY longestStreakChanged)
    Q_PROPERTY(bool hasCommittedToday READ hasCommittedToday NOTIFY hasCommittedTodayChanged)
    Q_PROPERTY(
        qint64 totalCommitsThisWeek READ totalCommitsThisWeek NOTIFY totalCommitsThisWeekChanged)
    Q_PROPERTY(QList<CommitDay> commitHistory READ commitHistory NOTIFY commitHistoryChanged)
    Q_PROPERTY(DayCounts yearHistory READ yearHistory NOTIFY yearHistoryChanged)
    Q_PROPERTY(
        QList<RepositoryStats> repositoryStats READ repositoryStats NOTIFY repositoryStatsChanged)
    Q_PROPERTY(RestDays restDays READ restDays NOTIFY restDaysChanged)
    Q_PROPERTY(QList<MachineSummary> machines READ machines NOTIFY machinesChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(QDateTime lastRefresh READ lastRefresh NOTIFY lastRefreshChanged)
    Q_PROPERTY(
        QStringList lastDiscoveredRepos READ lastDiscoveredRepos NOTIFY lastDiscoveredReposChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(bool showYearView READ showYearView WRITE setShowYearView NOTIFY showYearViewChanged)

public:
    static constexpr double autoDiscoveryScanInterval = 300;
    static constexpr int historyDays = StreakFigures::historyDays;
    static constexpr int yearWindowDays = 730;
    // A hand-edited interval must neither spin (0.001 s) nor overflow the timer (1e12 s).
    static constexpr double minimumRefreshInterval = 10;
    static constexpr double maximumRefreshInterval = 24.0 * 24 * 3600;
    // A timed refresh asks git only about the repositories whose refs moved, or whose last
    // answer was unsound; once the timer has run this long since the last refresh that asked
    // about all of them, it asks about all again, for what the checks cannot see (a graft, a
    // replaced object, an include of the global configuration). Counted in ticks: a suspended
    // machine neither ticks nor needs it.
    static constexpr std::chrono::seconds fullRefreshInterval{4 * 3600};

    // Repeating: the tray's, refreshed by the timer. None: a command that refreshes once and
    // exits, and must not start another refresh behind the one it waits for.
    enum class Schedule { Repeating, None };

    // notifications may be null: the command line sends no reminders.
    StreakManager(GitService& gitService, AppSettings& settings,
                  NotificationService* notificationService, const Clock& clock = Clock::system(),
                  Schedule schedule = Schedule::Repeating, QObject* parent = nullptr);
    // Ends the requests still waiting for a refresh or a discovery.
    ~StreakManager() override;

    qint64 currentStreak() const { return m_currentStreak; }
    qint64 longestStreak() const { return m_longestStreak; }
    bool hasCommittedToday() const { return m_hasCommittedToday; }
    qint64 totalCommitsThisWeek() const { return m_totalCommitsThisWeek; }
    QList<CommitDay> commitHistory() const { return m_commitHistory; }
    DayCounts yearHistory() const { return m_yearHistory; }
    QList<RepositoryStats> repositoryStats() const { return m_repositoryStats; }
    // The rest days the figures were counted with.
    RestDays restDays() const { return m_restDays; }
    // The other machines of the shared folder the figures count, and their days.
    QList<MachineSummary> machines() const { return m_machines; }
    QList<MachineDays> machineDays() const { return m_machineDays; }
    // The shared folder as last read and this machine's file in it.
    const SharedFolder& sharedFolder() const { return *m_sharedFolder; }
    bool isRefreshing() const { return m_isRefreshing; }
    // Invalid until the first refresh has finished.
    QDateTime lastRefresh() const { return m_lastRefresh; }
    QStringList lastDiscoveredRepos() const { return m_lastDiscoveredRepos; }
    bool isScanning() const { return m_isScanning; }
    bool showYearView() const { return m_showYearView; }
    void setShowYearView(bool value);

    // Asks git about every repository. Asked for while one runs, one more refresh follows the
    // running one, covering every request made meanwhile; each of them ends with it.
    QCoro::Task<void> refresh();
    // The same, where only the refs of the repositories at these paths have moved since the
    // last refresh: git is asked about those alone, as long as nothing else changed. A
    // repository whose last answer was unsound is left to the timer.
    QCoro::Task<void> refreshChanged(QStringList paths);
    // The timer's refresh: git is asked about the repositories whose state (what decides their
    // answer, read off the GUI thread) moved since their last sound answer, and about those
    // without one; the others keep their answer. Asks about all once fullRefreshInterval has
    // passed since the last refresh that did.
    QCoro::Task<void> refreshOnTimer();
    // Starts a refresh without waiting for it (menu entries, buttons).
    void startRefresh();
    void startTimedRefresh();
    // Searches the enabled watched folders and updates the tracked repositories; no refresh
    // waits for it, and the change it makes refreshes the repositories it added. Asked for while
    // one runs, the running one searches once more, and the request ends with it.
    QCoro::Task<void> runAutoDiscovery();
    QCoro::Task<void> forceAutoDiscovery();
    void updateRefreshInterval();
    // From the next refresh on, only commits by these emails count, whatever the settings say
    // (the command line's --author).
    void countOnlyAuthors(const QStringList& emails);
    // From the next refresh on, these are the rest days, whatever the settings say (the command
    // line's --rest-days).
    void useRestDays(const RestDays& days);
    // A rest day without a commit breaks no streak, so it needs no reminder.
    bool mayRemindOn(QDate day) const { return !m_restDays.contains(day); }
    // Refreshes shortly after a commit, merge, pull or reset in a tracked repository, besides
    // the timer. Once per run, by the tray; the command line never watches.
    void enableLiveUpdates(
        std::chrono::milliseconds quietPeriod = RepositoryWatcher::defaultQuietPeriod);
    // Leaves this machine's days in the shared folder after each refresh that changed them, and
    // counts again when another machine's file changes. Once per run, by the engines that read
    // the user's settings (the tray, a follower without one); a one-shot command only reads.
    void enableSharing();
    // None until live updates are enabled.
    const RepositoryWatcher* repositoryWatcher() const { return m_repositoryWatcher; }

    // The period the timer runs with: the setting, kept within sane bounds. The timer never
    // runs without a Repeating schedule.
    static int refreshTimerIntervalMs(double refreshIntervalSeconds);
    const QTimer& refreshTimer() const { return *m_refreshTimer; }
    // Refreshes at local midnight and when the wall clock jumps (waking from sleep, the clock
    // set); none without a Repeating schedule.
    WallClockTimer* dayTimer() const { return m_dayTimer; }

Q_SIGNALS:
    void currentStreakChanged();
    void longestStreakChanged();
    void hasCommittedTodayChanged();
    void totalCommitsThisWeekChanged();
    void commitHistoryChanged();
    void yearHistoryChanged();
    void repositoryStatsChanged();
    void restDaysChanged();
    void machinesChanged();
    void isRefreshingChanged();
    void lastRefreshChanged();
    void lastDiscoveredReposChanged();
    void isScanningChanged();
    void showYearViewChanged();
    // A tracked folder was left out of a refresh because it is not a git repository.
    void repositorySkipped(const QString& path);
    // A tracked repository failed in a refresh (git timed out, failed or could not start); the
    // message is the one the log line carries.
    void repositoryFailed(const QString& path, const QString& message);

private:
    // What the refreshes asked for since the running one started have to cover.
    struct RefreshRequest {
        bool isAsked = false;
        bool isFull = false;
        bool isTimed = false;
        QSet<QString> changed;
    };

    // What one refresh works from: read once, at its start.
    struct RefreshPlan {
        QList<TrackedRepository> repositories;
        ActivityCache::Conditions conditions;
        QDateTime now;
        QDateTime windowStart;
        // Of conditions.paths, those git is asked about.
        QStringList toAsk;
    };

    QCoro::Task<void> runRefreshes();
    QCoro::Task<void> refreshOnce(RefreshRequest request);
    // The three steps of a refresh: which repositories to ask, ask them (and read what the
    // other machines keep), merge their answers with the kept ones and publish the figures.
    QCoro::Task<RefreshPlan> planRefresh(RefreshRequest request);
    QCoro::Task<QList<RepositoryActivity>> askRepositories(RefreshPlan plan);
    void mergeAndPublish(RefreshPlan plan, const QList<RepositoryActivity>& answers,
                         const SharedFolderRead& shared);
    // Of conditions' paths, those a refresh asks git about; none when the manager went.
    QCoro::Task<std::optional<QStringList>> pathsToQuery(RefreshRequest request,
                                                         ActivityCache::Conditions conditions);
    // A setting that shapes the figures changed: a refresh follows, unless one starts first.
    void noteSettingsChange();
    void refreshForSettings();
    void startDiscoveryIfDue();
    QCoro::Task<void> discoverOnce();
    void checkReminder();
    QCoro::Task<void> runReminderChecks();
    bool shouldRunAutoDiscovery() const;
    // reuseEmail: git's global email as last read, where it was read before.
    QCoro::Task<AuthorFilter> authorFilter(bool reuseEmail);
    void setupRefreshTimer();
    void publishFigures(const StreakFigures& figures);
    void publishEmptyState();

    void setCurrentStreak(qint64 value);
    void setLongestStreak(qint64 value);
    void setHasCommittedToday(bool value);
    void setTotalCommitsThisWeek(qint64 value);
    void setCommitHistory(const QList<CommitDay>& value);
    void setYearHistory(const DayCounts& value);
    void setRepositoryStats(const QList<RepositoryStats>& value);
    void setRestDays(const RestDays& value);
    void setMachines(const QList<MachineSummary>& summaries, const QList<MachineDays>& days);
    void setIsRefreshing(bool value);
    void setLastRefresh(const QDateTime& value);
    void setLastDiscoveredRepos(const QStringList& value);
    void setIsScanning(bool value);

    qint64 m_currentStreak = 0;
    qint64 m_longestStreak = 0;
    bool m_hasCommittedToday = false;
    qint64 m_totalCommitsThisWeek = 0;
    QList<CommitDay> m_commitHistory;
    DayCounts m_yearHistory;
    QList<RepositoryStats> m_repositoryStats;
    RestDays m_restDays;
    QList<MachineSummary> m_machines;
    QList<MachineDays> m_machineDays;
    bool m_isRefreshing = false;
    QDateTime m_lastRefresh;
    QStringList m_lastDiscoveredRepos;
    bool m_isScanning = false;
    bool m_showYearView = false;
    RefreshRequest m_requested;
    // A refresh loop runs (the published isRefreshing is the figures' state, not this guard).
    bool m_isRunningRefreshes = false;
    // Requests made while a run was under way, which end with it.
    WaitingCallers m_waitingForRefreshes;
    WaitingCallers m_waitingForDiscoveries;
    bool m_isDiscovering = false;
    bool m_discoverAgain = false;
    // A setting that shapes the figures changed after the last refresh read them.
    bool m_hasSettingsChange = false;
    bool m_isCheckingReminder = false;
    bool m_checkReminderAgain = false;
    ActivityCache m_activityCache;
    // The timer's periods since the last refresh that asked git about every repository.
    std::chrono::milliseconds m_tickedSinceFullRefresh{0};
    std::optional<AuthorFilter> m_fixedAuthors;
    std::optional<QString> m_globalEmail;
    std::optional<RestDays> m_fixedRestDays;

    GitService& m_gitService;
    AppSettings& m_settings;
    NotificationService* m_notificationService;
    const Clock& m_clock;
    Schedule m_schedule;
    QTimer* m_refreshTimer;
    QTimer* m_settingsChangeTimer;
    WallClockTimer* m_dayTimer = nullptr;
    RepositoryWatcher* m_repositoryWatcher = nullptr;
    SharedFolder* m_sharedFolder;
    bool m_isSharing = false;
};
