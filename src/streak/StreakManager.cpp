#include "streak/StreakManager.h"

#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/Published.h"
#include "platform/WallClockTimer.h"
#include "reminder/NotificationService.h"
#include "streak/Logging.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

void logRepositoryError(const QString& path, const Error& error) {
    qCWarning(lcRefresh).noquote()
        << QStringLiteral("Error processing repo ") + path + QStringLiteral(": ") + error.message;
}

} // namespace

StreakManager::StreakManager(GitService& gitService, AppSettings& settings,
                             NotificationService* notificationService, const Clock& clock,
                             Schedule schedule, QObject* parent)
    : QObject(parent)
    , m_gitService(gitService)
    , m_settings(settings)
    , m_notificationService(notificationService)
    , m_clock(clock)
    , m_schedule(schedule)
    , m_refreshTimer(new QTimer(this))
    , m_settingsChangeTimer(new QTimer(this))
    , m_sharedFolder(new SharedFolder(MachineIdentity::current(settings.filePath()),
                                      SharedFolder::defaultDeadline, this)) {
    // The timer is our child and its slot runs in our context, so a tick after our destruction
    // does nothing.
    connect(m_refreshTimer, &QTimer::timeout, this, &StreakManager::startTimedRefresh);
    setupRefreshTimer();
    if (m_schedule == Schedule::Repeating) {
        // At midnight a commit of today becomes yesterday's; a wake-up may come days later.
        // Neither needs git where no ref moved: the kept days hold the new day's window, and a
        // clock set back is another window, which asks about all.
        m_dayTimer = new WallClockTimer(m_clock, this);
        const auto refreshChecked = [this] { QCoro::connect(refreshOnTimer(), this, [] {}); };
        connect(m_dayTimer, &WallClockTimer::timeout, this, refreshChecked);
        connect(m_dayTimer, &WallClockTimer::clockJumped, this, refreshChecked);
        m_dayTimer->start(QTime(0, 0));
    }
    // Whatever changed them (a settings window, another program's edit of the file, discovery),
    // the kept answers tell which repositories git is asked about: the ones added, or all of
    // them for other authors; new rest days and a repository switched off ask git nothing.
    m_settingsChangeTimer->setSingleShot(true);
    connect(m_settingsChangeTimer, &QTimer::timeout, this, &StreakManager::refreshForSettings);
    connect(&m_settings, &AppSettings::trackedRepositoriesChanged, this,
            &StreakManager::noteSettingsChange);
    connect(&m_settings, &AppSettings::onlyMyCommitsChanged, this, [this] {
        if (!m_fixedAuthors)
            noteSettingsChange();
    });
    // With the switch off, the list decides nothing.
    connect(&m_settings, &AppSettings::myEmailsChanged, this, [this] {
        if (!m_fixedAuthors && m_settings.onlyMyCommits())
            noteSettingsChange();
    });
    connect(&m_settings, &AppSettings::restDaysChanged, this, [this] {
        if (!m_fixedRestDays)
            noteSettingsChange();
    });
    // Another folder is other machines: counted again without asking git.
    m_sharedFolder->setFolder(m_settings.sharedFolder());
    connect(&m_settings, &AppSettings::sharedFolderChanged, this, [this] {
        m_sharedFolder->setFolder(m_settings.sharedFolder());
        QCoro::connect(refreshChanged({}), this, [] {});
    });
    if (m_notificationService)
        m_notificationService->setupNotificationActions();
}

StreakManager::~StreakManager() {
    // They touch nothing of ours once resumed.
    m_waitingForRefreshes.resumeAll();
    m_waitingForDiscoveries.resumeAll();
}

void StreakManager::enableSharing() {
    if (m_isSharing)
        return;
    m_isSharing = true;
    m_sharedFolder->enableWatching();
    connect(m_sharedFolder, &SharedFolder::changed, this,
            [this] { QCoro::connect(refreshChanged({}), this, [] {}); });
}

int StreakManager::refreshTimerIntervalMs(double refreshIntervalSeconds) {
    const double seconds =
        std::isnan(refreshIntervalSeconds)
            ? minimumRefreshInterval
            : std::clamp(refreshIntervalSeconds, minimumRefreshInterval, maximumRefreshInterval);
    return int(std::lround(seconds * 1000));
}

void StreakManager::setupRefreshTimer() {
    if (m_schedule != Schedule::Repeating)
        return;
    m_refreshTimer->start(refreshTimerIntervalMs(m_settings.refreshInterval()));
}

void StreakManager::updateRefreshInterval() {
    setupRefreshTimer();
}

void StreakManager::enableLiveUpdates(std::chrono::milliseconds quietPeriod) {
    if (m_repositoryWatcher)
        return;
    m_repositoryWatcher = new RepositoryWatcher(m_settings, quietPeriod, this);
    connect(
        m_repositoryWatcher, &RepositoryWatcher::repositoriesChanged, this,
        [this](const QStringList& paths) { QCoro::connect(refreshChanged(paths), this, [] {}); });
    // A refresh may find a folder that became a repository, or a file git replaced.
    connect(this, &StreakManager::lastRefreshChanged, m_repositoryWatcher,
            &RepositoryWatcher::updateWatches);
}

void StreakManager::startRefresh() {
    QCoro::connect(refresh(), this, [] {});
}

void StreakManager::startTimedRefresh() {
    m_tickedSinceFullRefresh += std::chrono::milliseconds(m_refreshTimer->interval());
    QCoro::connect(refreshOnTimer(), this, [] {});
}

bool StreakManager::shouldRunAutoDiscovery() const {
    if (m_settings.watchedFolders().isEmpty())
        return false;
    const QDateTime last = m_settings.lastAutoDiscoveryScan();
    if (!last.isValid())
        return true;
    return double(last.msecsTo(m_clock.now())) / 1000.0 >= autoDiscoveryScanInterval;
}

void StreakManager::noteSettingsChange() {
    m_hasSettingsChange = true;
    // One refresh for a burst of changes (a reload of the file changes several at once).
    m_settingsChangeTimer->start(0);
}

void StreakManager::refreshForSettings() {
    // A refresh that started after the change read it already.
    if (m_hasSettingsChange)
        QCoro::connect(refreshChanged({}), this, [] {});
}

void StreakManager::startDiscoveryIfDue() {
    if (m_settings.autoDiscoveryEnabled() && shouldRunAutoDiscovery() && !m_isDiscovering)
        QCoro::connect(runAutoDiscovery(), this, [] {});
}

QCoro::Task<void> StreakManager::runAutoDiscovery() {
    // Never two at once: the later would prune what the earlier was still to find.
    if (m_isDiscovering) {
        m_discoverAgain = true;
        auto ended = m_waitingForDiscoveries.wait();
        co_await ended;
        co_return;
    }
    const QPointer<StreakManager> self(this);
    m_isDiscovering = true;
    do {
        m_discoverAgain = false;
        auto discovery = discoverOnce();
        co_await discovery;
        if (!self)
            co_return;
    } while (m_discoverAgain);
    m_isDiscovering = false;
    m_waitingForDiscoveries.resumeAll();
}

QCoro::Task<void> StreakManager::discoverOnce() {
    QList<WatchedFolder> folders;
    for (const WatchedFolder& folder : m_settings.watchedFolders()) {
        if (folder.isEnabled)
            folders.append(folder);
    }
    if (folders.isEmpty())
        co_return;

    // Nobody keeps us alive while a search runs.
    const QPointer<StreakManager> self(this);
    setIsScanning(true);
    // All folders at once: one that does not answer holds back no other.
    std::vector<QCoro::Task<std::optional<QStringList>>> searches;
    for (const WatchedFolder& folder : folders)
        searches.push_back(m_gitService.scanForRepositories(folder.path, folder.maxDepth));
    QStringList found;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const std::optional<QStringList> paths = co_await searches[size_t(i)];
        if (!self)
            co_return;
        if (paths) {
            found.append(*paths);
            continue;
        }
        // A folder that did not answer found nothing new and lost nothing: what it held stays
        // tracked until a search of it ends.
        const QString& root = folders[i].path;
        const QString prefix = root.endsWith(u'/') ? root : root + u'/';
        for (const TrackedRepository& repository : m_settings.trackedRepositories()) {
            if (repository.isAutoDiscovered &&
                (repository.path == root || repository.path.startsWith(prefix)))
                found.append(repository.path);
        }
    }
    // One write of the settings for the whole run, however much it adds and prunes.
    setLastDiscoveredRepos(m_settings.applyDiscoveryRun(found, m_clock.now()));
    setIsScanning(false);
}

QCoro::Task<void> StreakManager::forceAutoDiscovery() {
    m_settings.setLastAutoDiscoveryScan(QDateTime());
    co_await runAutoDiscovery();
}

QCoro::Task<void> StreakManager::refresh() {
    m_requested.isAsked = true;
    m_requested.isFull = true;
    co_await runRefreshes();
}

QCoro::Task<void> StreakManager::refreshChanged(QStringList paths) {
    m_requested.isAsked = true;
    for (const QString& path : paths)
        m_requested.changed.insert(path);
    co_await runRefreshes();
}

QCoro::Task<void> StreakManager::refreshOnTimer() {
    m_requested.isAsked = true;
    m_requested.isTimed = true;
    co_await runRefreshes();
}

QCoro::Task<void> StreakManager::runRefreshes() {
    // One asked for meanwhile runs after this one, however many were asked for; it covers what
    // all of them asked for.
    if (m_isRunningRefreshes) {
        auto ended = m_waitingForRefreshes.wait();
        co_await ended;
        co_return;
    }
    const QPointer<StreakManager> self(this);
    m_isRunningRefreshes = true;
    while (m_requested.isAsked) {
        RefreshRequest request = std::exchange(m_requested, RefreshRequest());
        auto once = refreshOnce(std::move(request));
        co_await once;
        if (!self)
            co_return;
    }
    m_isRunningRefreshes = false;
    m_waitingForRefreshes.resumeAll();
}

QCoro::Task<void> StreakManager::refreshOnce(RefreshRequest request) {
    // Nobody keeps us alive while git runs.
    const QPointer<StreakManager> self(this);
    setIsRefreshing(true);
    startDiscoveryIfDue();

    auto planning = planRefresh(std::move(request));
    RefreshPlan plan = co_await planning;
    if (!self)
        co_return;
    if (plan.repositories.isEmpty()) {
        m_activityCache.clear();
        publishEmptyState();
        co_return;
    }
    auto asking = askRepositories(plan);
    const QList<RepositoryActivity> answers = co_await asking;
    if (!self)
        co_return;
    // What the user's other machines keep for the same days.
    const QDate today = plan.conditions.today;
    auto sharing =
        m_sharedFolder->read(today.addDays(-yearWindowDays), today, yearWindowDays, plan.now);
    const SharedFolderRead shared = co_await sharing;
    if (!self)
        co_return;
    mergeAndPublish(std::move(plan), answers, shared);
}

QCoro::Task<StreakManager::RefreshPlan> StreakManager::planRefresh(RefreshRequest request) {
    // What follows reads the settings as they are now: a change made before it is covered.
    m_hasSettingsChange = false;
    RefreshPlan plan;
    for (const TrackedRepository& repository : m_settings.trackedRepositories()) {
        if (repository.isEnabled)
            plan.repositories.append(repository);
    }
    if (plan.repositories.isEmpty())
        co_return plan;

    // One reading of the clock for the whole refresh, however many jobs it takes.
    plan.now = m_clock.now();
    const Calendar calendar = m_clock.calendar();
    const QDate today = calendar.dayOf(plan.now);
    plan.windowStart = calendar.startOfDay(today.addDays(-yearWindowDays));

    // On the timer, git's global email is taken as it was until git is asked anything else.
    const QPointer<StreakManager> self(this);
    const bool reuseEmail = request.isTimed && !request.isFull;
    auto filtering = authorFilter(reuseEmail);
    const AuthorFilter authors = co_await filtering;
    if (!self)
        co_return plan;

    ActivityCache::Conditions& conditions = plan.conditions;
    conditions.today = today;
    conditions.zone = calendar.timeZone();
    conditions.authors = authors;
    for (const TrackedRepository& repository : plan.repositories)
        conditions.paths.append(repository.path);
    auto asking = pathsToQuery(request, conditions);
    const std::optional<QStringList> toQuery = co_await asking;
    if (!self || !toQuery)
        co_return plan;
    plan.toAsk = *toQuery;
    if (reuseEmail && !plan.toAsk.isEmpty()) {
        auto again = authorFilter(false);
        const AuthorFilter current = co_await again;
        if (!self)
            co_return plan;
        if (current != conditions.authors) {
            conditions.authors = current;
            plan.toAsk = conditions.paths;
        }
    }
    if (plan.toAsk.size() == conditions.paths.size())
        m_tickedSinceFullRefresh = {};
    co_return plan;
}

QCoro::Task<QList<RepositoryActivity>> StreakManager::askRepositories(RefreshPlan plan) {
    const QPointer<StreakManager> self(this);
    const QTimeZone zone = plan.conditions.zone;
    // The service answers for fewer repositories than asked when another query was waiting.
    QList<RepositoryActivity> answers;
    while (answers.size() < plan.toAsk.size()) {
        auto answer = m_gitService.getRepositoriesActivity(plan.toAsk.mid(answers.size()),
                                                           historyDays, plan.windowStart, plan.now,
                                                           zone, plan.conditions.authors);
        const QList<RepositoryActivity> answered = co_await answer;
        if (!self)
            co_return answers;
        if (answered.isEmpty())
            break;
        answers.append(answered);
    }
    co_return answers;
}

void StreakManager::mergeAndPublish(RefreshPlan plan, const QList<RepositoryActivity>& answers,
                                    const SharedFolderRead& shared) {
    const QDate today = plan.conditions.today;
    // The paths asked about are a part of the list in its order; the others keep what the last
    // refresh learned.
    QList<RepositoryActivity> activities;
    qsizetype asked = 0;
    for (const QString& path : std::as_const(plan.conditions.paths)) {
        if (asked < plan.toAsk.size() && plan.toAsk[asked] == path) {
            if (asked == answers.size())
                break;
            activities.append(answers[asked++]);
        } else {
            activities.append(
                m_activityCache.activity(path, today, historyDays, today.addDays(-yearWindowDays)));
        }
    }
    m_activityCache.store(std::move(plan.conditions), activities);

    const RestDays restDays = m_fixedRestDays.value_or(m_settings.restDays());
    const StreakFigures figures =
        computeStreakFigures(plan.repositories, activities, today, restDays, shared.machines);
    publishFigures(figures);
    setMachines(figures.machines, shared.machines);
    if (m_isSharing)
        m_sharedFolder->write(figures.ownDays, plan.now);

    setIsRefreshing(false);
    setLastRefresh(m_clock.now());
    // A notification server may take its time to answer; the figures do not wait for it.
    checkReminder();
}

void StreakManager::checkReminder() {
    if (!m_notificationService || !mayRemindOn(m_clock.today()))
        return;
    // One check at a time, or a slow server would see a second reminder before the first is
    // recorded; the one running looks again with the newest figures.
    if (m_isCheckingReminder) {
        m_checkReminderAgain = true;
        return;
    }
    QCoro::connect(runReminderChecks(), this, [] {});
}

QCoro::Task<void> StreakManager::runReminderChecks() {
    const QPointer<StreakManager> self(this);
    m_isCheckingReminder = true;
    do {
        m_checkReminderAgain = false;
        auto check = m_notificationService->checkAndNotifyStreakRisk(
            m_currentStreak, m_hasCommittedToday, m_settings.notifyOnStreakRisk());
        co_await check;
        if (!self)
            co_return;
    } while (m_checkReminderAgain);
    m_isCheckingReminder = false;
}

QCoro::Task<std::optional<QStringList>>
StreakManager::pathsToQuery(RefreshRequest request, ActivityCache::Conditions conditions) {
    if (request.isFull || (request.isTimed && m_tickedSinceFullRefresh >= fullRefreshInterval))
        co_return conditions.paths;
    QSet<QString> changed = request.changed;
    if (!request.isTimed)
        co_return m_activityCache.pathsToQuery(conditions, changed);

    const QList<RepositoryState::Location> checked = m_activityCache.statesToCheck(conditions);
    if (!checked.isEmpty()) {
        const QPointer<StreakManager> self(this);
        auto reading = m_gitService.getRepositoryStates(checked);
        const QList<std::optional<RepositoryState>> states = co_await reading;
        if (!self)
            co_return std::nullopt;
        changed.unite(m_activityCache.moved(checked, states));
    }
    co_return m_activityCache.pathsToQuery(conditions, changed, ActivityCache::Unsound::AskedAgain);
}

void StreakManager::countOnlyAuthors(const QStringList& emails) {
    m_fixedAuthors = AuthorFilter::only(emails);
}

void StreakManager::useRestDays(const RestDays& days) {
    m_fixedRestDays = days;
}

// The global git identity is read on every refresh that asks git anything: the user may change
// it at any time.
QCoro::Task<AuthorFilter> StreakManager::authorFilter(bool reuseEmail) {
    if (m_fixedAuthors) {
        // A copy: QCoro 0.8 moves from a non-const lvalue that is co_returned.
        const AuthorFilter fixed = *m_fixedAuthors;
        co_return fixed;
    }
    if (!m_settings.onlyMyCommits())
        co_return AuthorFilter();
    const QStringList extra = m_settings.myEmails();
    if (!reuseEmail || !m_globalEmail) {
        const QPointer<StreakManager> self(this);
        auto configured = m_gitService.getGlobalUserEmail();
        const QString email = co_await configured;
        if (!self)
            co_return AuthorFilter();
        m_globalEmail = email;
    }
    co_return AuthorFilter::only(QStringList(*m_globalEmail) + extra);
}

void StreakManager::publishFigures(const StreakFigures& figures) {
    for (const StreakFigures::LeftOut& left : figures.leftOut) {
        if (!left.error) {
            Q_EMIT repositorySkipped(left.path);
            continue;
        }
        logRepositoryError(left.path, *left.error);
        Q_EMIT repositoryFailed(left.path, left.error->message);
    }
    // Only a change is published: the week strip redraws on the history anyway.
    if (figures.restDays != m_restDays)
        setRestDays(figures.restDays);
    setCurrentStreak(figures.currentStreak);
    setLongestStreak(figures.longestStreak);
    setHasCommittedToday(figures.hasCommittedToday);
    setTotalCommitsThisWeek(figures.totalCommitsThisWeek);
    setYearHistory(figures.yearHistory);
    setRepositoryStats(figures.repositoryStats);
    setCommitHistory(figures.commitHistory);
}

void StreakManager::publishEmptyState() {
    setCurrentStreak(0);
    setLongestStreak(0);
    setHasCommittedToday(false);
    setTotalCommitsThisWeek(0);
    setCommitHistory({});
    setYearHistory({});
    setRepositoryStats({});
    setMachines({}, {});
    setIsRefreshing(false);
    setLastRefresh(m_clock.now());
}

void StreakManager::setCurrentStreak(qint64 value) {
    publish(*this, m_currentStreak, value, &StreakManager::currentStreakChanged);
}

void StreakManager::setLongestStreak(qint64 value) {
    publish(*this, m_longestStreak, value, &StreakManager::longestStreakChanged);
}

void StreakManager::setHasCommittedToday(bool value) {
    publish(*this, m_hasCommittedToday, value, &StreakManager::hasCommittedTodayChanged);
}

void StreakManager::setTotalCommitsThisWeek(qint64 value) {
    publish(*this, m_totalCommitsThisWeek, value, &StreakManager::totalCommitsThisWeekChanged);
}

void StreakManager::setCommitHistory(const QList<CommitDay>& value) {
    publish(*this, m_commitHistory, value, &StreakManager::commitHistoryChanged);
}

void StreakManager::setYearHistory(const DayCounts& value) {
    publish(*this, m_yearHistory, value, &StreakManager::yearHistoryChanged);
}

void StreakManager::setRepositoryStats(const QList<RepositoryStats>& value) {
    publish(*this, m_repositoryStats, value, &StreakManager::repositoryStatsChanged);
}

void StreakManager::setRestDays(const RestDays& value) {
    publish(*this, m_restDays, value, &StreakManager::restDaysChanged);
}

void StreakManager::setMachines(const QList<MachineSummary>& summaries,
                                const QList<MachineDays>& days) {
    m_machineDays = days;
    publish(*this, m_machines, summaries, &StreakManager::machinesChanged);
}

void StreakManager::setIsRefreshing(bool value) {
    publish(*this, m_isRefreshing, value, &StreakManager::isRefreshingChanged);
}

void StreakManager::setLastRefresh(const QDateTime& value) {
    publish(*this, m_lastRefresh, value, &StreakManager::lastRefreshChanged);
}

void StreakManager::setLastDiscoveredRepos(const QStringList& value) {
    publish(*this, m_lastDiscoveredRepos, value, &StreakManager::lastDiscoveredReposChanged);
}

void StreakManager::setIsScanning(bool value) {
    publish(*this, m_isScanning, value, &StreakManager::isScanningChanged);
}

void StreakManager::setShowYearView(bool value) {
    publish(*this, m_showYearView, value, &StreakManager::showYearViewChanged);
}
