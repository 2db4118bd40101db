/*
 * Tests the streak manager end to end against real git repositories in a temporary folder, with a
 * fake clock in place of the system's time. Most tests build a World, add repositories with
 * commits a chosen number of days old, run a refresh or a discovery, and compare the published
 * figures. Shell scripts that stand in for git record which folders were asked about, or hold git
 * back until the test lets it go, so that a test can act in the middle of a refresh. Timers are
 * fired by hand with a timer event instead of waiting for their interval. Where a refresh reuses
 * earlier answers, its figures are compared with those of a second manager that starts with
 * nothing kept.
 */
#include "CapturedLog.h"
#include "FakeClock.h"
#include "FakeNotificationServer.h"
#include "GitRepository.h"
#include "HangingMount.h"
#include "PrivateBus.h"
#include "ShellScript.h"
#include "TestEnvironment.h"
#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/BusCall.h"
#include "platform/DefaultsStore.h"
#include "platform/WallClockTimer.h"
#include "reminder/NotificationService.h"
#include "streak/StreakManager.h"

#include <QCoroTask>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include <sys/stat.h>

Q_DECLARE_METATYPE(std::optional<RestDays>)

using namespace std::chrono_literals;

// An isolated world: its own settings file, git service and clock (noon in Tokyo).
struct World {
    // The order of the members matters: each is built from those above it and destroyed before
    // them. The manager refers to the git service, the settings and the clock, so it has to stay
    // below all three, and the folder comes first so that it outlasts everything that uses files
    // in it.
    QTemporaryDir dir;
    FakeClock clock = FakeClock::at("2026-12-18T12:00:00", "Asia/Tokyo");
    DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    AppSettings settings{store};
    GitService git{clock};
    StreakManager manager{git, settings, nullptr, clock};
    CapturedLog log;

    QDate today() const { return clock.today(); }
    // Counts back in calendar days and not in steps of 24 hours, then sets the hour in the clock's
    // own zone. With the starting clock, daysAgo(1) is noon in Tokyo on 17 December 2026. The
    // result follows the clock: after the clock moves, the same argument names another day.
    QDateTime daysAgo(int days, int hour = 12) const {
        return QDateTime(today().addDays(-days), QTime(hour, 0), clock.timeZone());
    }
    QString folder(const QString& name) const { return dir.filePath(name); }

    // A repository with one commit per entry of days (days ago, oldest first given any order).
    QString repository(const QString& name, QList<int> days) {
        // Returns an empty path when git fails, so a test that needs to tell can check for it. A
        // day given twice makes two commits at the same time of that day.
        GitRepository repo(folder(name));
        if (!repo.init())
            return {};
        // The largest number of days is the oldest commit, so a descending sort commits in the
        // order of time: {1, 1, 10, 400} becomes 400, 10, 1, 1.
        std::sort(days.begin(), days.end(), std::greater<>());
        for (int day : days) {
            if (!repo.commitAt(daysAgo(day)))
                return {};
        }
        return repo.path();
    }
    void track(const QString& path, bool enabled = true) {
        // A disabled repository takes two changes of the list: it is added as enabled first, then
        // the last entry, the one just added, is switched off and the whole list is stored again.
        settings.addRepository(path, false);
        if (!enabled) {
            QList<TrackedRepository> list = settings.trackedRepositories();
            list.last().isEnabled = false;
            settings.setTrackedRepositories(list);
        }
    }
    // Blocks the test until the refresh has ended but keeps the event loop running meanwhile, so
    // timers, signals and D-Bus replies can be handled before this returns.
    void refresh() { QCoro::waitFor(manager.refresh()); }
};

// git that waits, in every folder, until the test opens the gate.
class GitGate {
public:
    explicit GitGate(World& world)
        : m_started(world.folder(QStringLiteral("started")))
        , m_gate(world.folder(QStringLiteral("go"))) {
        const QString fakeGit = world.folder(QStringLiteral("gated-git"));
        // The script leaves its mark before it waits, which is how the test knows that git was
        // really started. The exec at the end replaces the shell with git, so git's output and
        // exit status reach the service unchanged.
        m_written = writeShellScript(fakeGit, "touch '" + QFile::encodeName(m_started) +
                                                  "'\nwhile [ ! -e '" + QFile::encodeName(m_gate) +
                                                  "' ]; do sleep 0.01; done\n"
                                                  "exec /usr/bin/git \"$@\"\n");
        world.git.setGitExecutable(fakeGit);
    }
    bool isReady() const { return m_written; }
    bool waitUntilStarted() const {
        // A true result means that a git process is now waiting at the gate, unless the gate was
        // opened before. After 30 seconds without a start it gives up and returns false.
        return QTest::qWaitFor([this] { return QFile::exists(m_started); }, 30'000);
    }
    // Opening the file for writing creates it, and that is all the script looks for. The file
    // stays, so later runs of git pass without waiting.
    bool open() const { return QFile(m_gate).open(QIODevice::WriteOnly); }

private:
    QString m_started;
    QString m_gate;
    bool m_written = false;
};

// Counts the writes of the settings file: each change signal finds the write of the change
// before it, and the file left at the end is the last one.
class SettingsWrites {
public:
    SettingsWrites(AppSettings& settings, QString path)
        : m_path(std::move(path)) {
        // Whatever was written before this point is not to be counted, so the counter starts with
        // no settings file on disk.
        QFile::remove(m_path);
        for (auto signal :
             {&AppSettings::trackedRepositoriesChanged, &AppSettings::watchedFoldersChanged,
              &AppSettings::autoDiscoveryEnabledChanged, &AppSettings::refreshIntervalChanged,
              &AppSettings::showStreakInMenuBarChanged, &AppSettings::notifyOnStreakRiskChanged,
              &AppSettings::lastAutoDiscoveryScanChanged})
            QObject::connect(&settings, signal, &m_context, [this] { take(); });
    }
    // The last write has no change signal after it to find it, so it is picked up here. Two
    // changes stored one by one give 2: the second signal finds the first file, and this call
    // finds the second. Two changes stored together give 1.
    int count() {
        take();
        return m_count;
    }

private:
    void take() {
        // Removing the file does the test and the reset in one step: it succeeds only if something
        // was written since the last look, and the next write then creates the file anew.
        if (QFile::remove(m_path))
            ++m_count;
    }

    QString m_path;
    int m_count = 0;
    // The receiver of the connections. They end with it, so a settings object that outlives this
    // counter no longer calls into it. As the last member it is destroyed before the path and the
    // count.
    QObject m_context;
};

// Records the order in which the manager's figures are published.
class PublishOrder {
public:
    // Connects to the signals at construction, so what was published earlier is not in the list.
    // The connections belong to the manager while the lambdas refer to this object, so the
    // recorder has to live for as long as the manager may still publish.
    explicit PublishOrder(StreakManager& manager) {
        using Signal = void (StreakManager::*)();
        // One table can hold these signals because they all take no arguments and so share one
        // pointer type. A signal not named here is not recorded, so a new figure needs its own
        // line before its place in the order can be tested.
        const std::pair<Signal, const char*> signalNames[] = {
            {&StreakManager::currentStreakChanged, "currentStreak"},
            {&StreakManager::longestStreakChanged, "longestStreak"},
            {&StreakManager::hasCommittedTodayChanged, "hasCommittedToday"},
            {&StreakManager::totalCommitsThisWeekChanged, "totalCommitsThisWeek"},
            {&StreakManager::commitHistoryChanged, "commitHistory"},
            {&StreakManager::yearHistoryChanged, "yearHistory"},
            {&StreakManager::repositoryStatsChanged, "repositoryStats"},
            {&StreakManager::isRefreshingChanged, "isRefreshing"},
            {&StreakManager::lastRefreshChanged, "lastRefresh"},
            {&StreakManager::lastDiscoveredReposChanged, "lastDiscoveredRepos"},
            {&StreakManager::isScanningChanged, "isScanning"},
            {&StreakManager::showYearViewChanged, "showYearView"},
        };
        for (const auto& [signal, name] : signalNames) {
            QObject::connect(&manager, signal, &manager,
                             [this, name] { m_seen.append(QString::fromLatin1(name)); });
        }
    }
    QStringList seen() const { return m_seen; }

private:
    QStringList m_seen;
};

// git that notes the folder of every run, so that a test sees which repositories a refresh asked
// about; while held, it waits before running.
class GitRuns {
public:
    explicit GitRuns(World& world)
        : m_log(world.folder(QStringLiteral("git-runs")))
        , m_hold(world.folder(QStringLiteral("hold")))
        , m_failing(world.folder(QStringLiteral("failing"))) {
        const QString fakeGit = world.folder(QStringLiteral("counting-git"));
        const QByteArray hold = QFile::encodeName(m_hold);
        const QByteArray failing = QFile::encodeName(m_failing);
        // The folder is noted before the wait, so hasRun() turns true while git is still held. pwd
        // -P resolves symbolic links, which take() relies on when it compares canonical paths. A
        // failing folder exits with 1 only for command lines that contain "log" somewhere; its
        // other queries still reach the real git.
        m_written = writeShellScript(
            fakeGit, "pwd -P >> '" + QFile::encodeName(m_log) + "'\nwhile [ -e '" + hold +
                         "' ]; do sleep 0.01; done\n"
                         // The folder named in the failing file fails its log queries.
                         "if [ -e '" +
                         failing + "' ] && [ \"$(pwd -P)\" = \"$(cat '" + failing +
                         "')\" ]; then\n  case \"$*\" in *log*) exit 1;; esac\nfi\n"
                         "exec /usr/bin/git \"$@\"\n");
        world.git.setGitExecutable(fakeGit);
    }
    bool isReady() const { return m_written; }

    // Of the repositories given, those git ran in since the last call, in the order given.
    QStringList take(const QStringList& repositories) {
        // The folders go into a set because one refresh may run git several times in a repository;
        // the result says whether git ran there, not how often.
        QSet<QString> folders;
        QFile file(m_log);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n'))
                folders.insert(QFile::decodeName(line));
        }
        // Each call starts a new record. Callers therefore use take({}) to drop what the
        // preparation of a test has run.
        QFile::remove(m_log);
        QStringList ran;
        // The result follows the argument and not the order of the runs, so expectations can be
        // written in a fixed order even if git was started in another.
        for (const QString& path : repositories) {
            if (folders.contains(QFileInfo(path).canonicalFilePath()))
                ran.append(path);
        }
        return ran;
    }

    // A run that starts while the file exists is already noted when it waits. Removing the file
    // with release() lets waiting and later runs go on.
    bool hold() { return QFile(m_hold).open(QIODevice::WriteOnly); }
    bool release() { return QFile::remove(m_hold); }
    bool hasRun() const { return QFile::exists(m_log); }
    // The log queries in this repository fail from now on; an empty path ends that.
    bool failIn(const QString& path) {
        // Returns false when there was no failing file to remove, so ending a failure that was
        // never set counts as an error. Otherwise the canonical path is stored, in the form that
        // pwd -P prints in the script.
        if (path.isEmpty())
            return QFile::remove(m_failing);
        QFile file(m_failing);
        return file.open(QIODevice::WriteOnly) &&
               file.write(QFile::encodeName(QFileInfo(path).canonicalFilePath())) > 0;
    }

private:
    QString m_log;
    QString m_hold;
    QString m_failing;
    bool m_written = false;
};

// Every published figure as text, ids aside, so that two refreshes compare at a glance.
QString figures(const StreakManager& manager) {
    // Texts are compared instead of fields so that a failed comparison shows both sets of figures.
    // Rows and days keep their published order, so a difference in order fails too. A day reads
    // 2026-12-18=1, and a repository without commits ends in "last none".
    QStringList lines{QStringLiteral("streak %1, longest %2, today %3, week %4")
                          .arg(manager.currentStreak())
                          .arg(manager.longestStreak())
                          .arg(manager.hasCommittedToday())
                          .arg(manager.totalCommitsThisWeek())};
    QStringList days;
    for (const CommitDay& day : manager.commitHistory())
        days.append(day.date.toString(Qt::ISODate) + u'=' + QString::number(day.commitCount));
    lines.append(QStringLiteral("week strip ") + days.join(u' '));
    QStringList year;
    const DayCounts history = manager.yearHistory();
    for (auto it = history.cbegin(); it != history.cend(); ++it)
        year.append(it.key().toString(Qt::ISODate) + u'=' + QString::number(it.value()));
    lines.append(QStringLiteral("year ") + year.join(u' '));
    for (const RepositoryStats& row : manager.repositoryStats()) {
        lines.append(QStringLiteral("row %1: today %2, week %3, last %4")
                         .arg(row.path)
                         .arg(row.todayCommits)
                         .arg(row.weekCommits)
                         .arg(row.lastCommitDate ? row.lastCommitDate->toString(Qt::ISODate)
                                                 : QStringLiteral("none")));
    }
    return lines.join(u'\n');
}

// An operation of the manager that waits for git.
using Operation = QCoro::Task<void> (*)(StreakManager& manager);
// A plain function pointer is enough because the rows use lambdas without captures. Each one only
// hands back the task that the manager's own method started, so no state of the lambda has to
// outlive the call.
Q_DECLARE_METATYPE(Operation)

// With a state to check it by (of a folder that is there; which one does not matter).
RepositoryActivity soundAnswer(const QString& gitDirectory) {
    RepositoryActivity activity;
    activity.isRepository = true;
    activity.gitDirectory = gitDirectory;
    activity.history = DayCounts();
    activity.commitDays = DayCounts();
    // The cache tells a sound answer from an unsound one partly by this state: the same answer
    // with its state removed is asked for again on the timer. An error left unset is the other
    // half.
    activity.state = RepositoryState::read({QDir::tempPath(), QDir::tempPath()});
    return activity;
}

// What the last refresh left in the cache, given the answers for a and b.
using StoreLast = std::function<void(ActivityCache& cache, ActivityCache::Conditions conditions,
                                     QList<RepositoryActivity> activities)>;
Q_DECLARE_METATYPE(StoreLast)

// A notification server that answers Notify only when the test says so, as one that takes
// half a minute does.
class LateNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit LateNotificationServer(QDBusConnection connection)
        : m_connection(std::move(connection)) {
        // The object is registered before the service name is claimed, so a client that sees the
        // name appear already finds something to call. Only slots marked Q_SCRIPTABLE are
        // exported, which keeps the test's own methods off the bus.
        m_registered = m_connection.registerObject(objectPath(), this,
                                                   QDBusConnection::ExportScriptableSlots) &&
                       m_connection.registerService(serviceName());
    }
    ~LateNotificationServer() override {
        // The reverse of the registration: the name goes first, so nobody can find the service
        // while its object is already gone.
        m_connection.unregisterService(serviceName());
        m_connection.unregisterObject(objectPath());
    }

    bool isRegistered() const { return m_registered; }
    int notifyCalls() const { return m_notifyCalls; }
    void answerAll() {
        // The exchange empties the list, so each held call is answered once even if this is called
        // again. Ids start at 1, since 0 is not a valid notification id. The cast to uint matters
        // because the reply's D-Bus type has to match the declared return type.
        for (const QDBusMessage& call : std::exchange(m_held, {}))
            m_connection.send(call.createReply(QVariant::fromValue(uint(++m_lastId))));
    }

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString&, uint, const QString&, const QString&, const QString&,
                             const QStringList&, const QVariantMap&, int) {
        ++m_notifyCalls;
        // With a delayed reply, Qt does not send the return value, so the 0 below never reaches
        // the caller. The message is kept because it is what a later reply is made from.
        setDelayedReply(true);
        m_held.append(message());
        return 0;
    }
    // Unlike Notify, this answers at once. A client can therefore find out that the server is
    // there while its reminder is still unanswered.
    Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version,
                                              QString& specVersion) {
        vendor = QStringLiteral("Tallowick tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("late");
    }

private:
    static QString serviceName() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString objectPath() { return QStringLiteral("/org/freedesktop/Notifications"); }

    QDBusConnection m_connection;
    bool m_registered = false;
    int m_notifyCalls = 0;
    uint m_lastId = 0;
    QList<QDBusMessage> m_held;
};

// What a test may change between two refreshes, besides a new commit in b.
struct ChangeScene {
    // Passed to the change so that a row of test data can act on a world that does not exist yet
    // when the rows are built. config holds the content of the global git configuration as it was
    // before the change.
    World& world;
    QString c;
    QString gitConfig;
    QByteArray config;
};

// A default one changes nothing, asks for no full refresh and leaves apply empty, which the test
// has to check before calling it.
struct LaterChange {
    // Before the first refresh.
    bool onlyMineBefore = false;
    // After it; false when the change could not be made.
    std::function<bool(ChangeScene&)> apply;
    // The second refresh asks about everything, not about b alone.
    bool full = false;
};
Q_DECLARE_METATYPE(LaterChange)

// One tick of the manager's own timer, and the refresh it starts, to its end.
bool tick(World& world) {
    // The spy has to exist before the event is sent, or a refresh that needs no git could end
    // unnoticed.
    QSignalSpy finished(&world.manager, &StreakManager::lastRefreshChanged);
    QTimer& timer = const_cast<QTimer&>(world.manager.refreshTimer());
    // The accessor gives a const timer, but delivering an event needs a mutable one. The event
    // carries the timer's current id because QTimer ignores events with any other id, so this
    // works only while the timer is active.
    QTimerEvent event(timer.timerId());
    QCoreApplication::sendEvent(&timer, &event);
    // Waits for exactly one finished refresh. If the tick led to none within 30 seconds, the
    // result is false.
    return QTest::qWaitFor([&] { return finished.size() == 1 && !world.manager.isRefreshing(); },
                           30'000);
}

// Qt Test runs the private slots in the order they are declared and feeds a test from the slot of
// the same name ending in _data, once per row. Tests that need a manager build their own World, so
// settings, repositories and clock do not carry over from one row to the next.
class StreakManagerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests. The git configuration is shared by the whole process from here
    // on, so a test that rewrites it has to put it back.
    void initTestCase() { TestEnvironment::isolate(); }

    void initialState();
    void emptyStateIsPublishedInOrder();
    void figuresArePublishedInOrder();
    void figuresFromSeveralRepositories();
    void yesterdayKeepsTheStreakAlive();
    void onlyMyCommits_data();
    void onlyMyCommits();
    void restDays_data();
    void restDays();
    void newRestDaysRecountWithoutGit();
    void noReminderOnARestDay();
    void failingRepositoryAddsNothingAndHoldsBackNoOther_data();
    void failingRepositoryAddsNothingAndHoldsBackNoOther();
    void refreshAskedForWhileRunningRunsOnceMore();
    void goneWhileWaiting_data();
    void goneWhileWaiting();
    void pathsToOneRepositoryCountOnce();
    void oneClockForTheWholeRefresh();
    void queryDuringRefreshLeavesNoRepositoryOut();
    void reminderFollowsTheRefresh();
    void refreshDoesNotWaitForTheReminder_data();
    void refreshDoesNotWaitForTheReminder();
    void refreshAfterChangesAsksOnlyWhatItMust_data();
    void refreshAfterChangesAsksOnlyWhatItMust();
    void requestsMadeWhileRunningAddUp_data();
    void requestsMadeWhileRunningAddUp();
    void cacheAsksAgainWhereItsAnswerIsUnsound_data();
    void cacheAsksAgainWhereItsAnswerIsUnsound();
    void timedRefreshAsksGitOnlyWhatMoved_data();
    void timedRefreshAsksGitOnlyWhatMoved();
    void changeLeavesAFailingRepositoryToTheTimer();
    void settingsChangeRefreshesWhatItConcerns_data();
    void settingsChangeRefreshesWhatItConcerns();

    void discoveryWhenDue_data();
    void discoveryWhenDue();
    void discoveryAddsOnceAndKeepsManualEntries();
    void discoveryPrunesWhatIsNoLongerFound();
    void discoveryRunWritesOnce();
    void discoveryWithoutEnabledFoldersChangesNothing();
    void forcedDiscoveryIgnoresTheSwitch();
    void discoveriesNeverInterleave();
    void watchedFolderOnAHungMountHoldsNoRefresh();
    void unansweredFolderKeepsItsRepositories();

    void timerPeriod_data();
    void timerPeriod();
    void timerChangesOnlyWhenAsked();
    void timerTickRefreshes();
    void oneShotScheduleArmsNoTimer_data();
    void oneShotScheduleArmsNoTimer();
    void newDayOrClockJumpRefreshes_data();
    void newDayOrClockJumpRefreshes();
};

// Before the first refresh the figures are zero or empty, which is also what a refresh without
// commits gives. An invalid lastRefresh is what sets the two apart.
void StreakManagerTest::initialState() {
    World world;
    const StreakManager& m = world.manager;
    QCOMPARE(m.currentStreak(), 0);
    QCOMPARE(m.longestStreak(), 0);
    QCOMPARE(m.hasCommittedToday(), false);
    QCOMPARE(m.totalCommitsThisWeek(), 0);
    QVERIFY(m.commitHistory().isEmpty());
    QVERIFY(m.yearHistory().isEmpty());
    QVERIFY(m.repositoryStats().isEmpty());
    QCOMPARE(m.isRefreshing(), false);
    QVERIFY(!m.lastRefresh().isValid());
    QVERIFY(m.lastDiscoveredRepos().isEmpty());
    QCOMPARE(m.isScanning(), false);
    QCOMPARE(m.showYearView(), false);
    // Construction starts no refresh; the first timed one comes a full interval later.
    QVERIFY(m.refreshTimer().isActive());
    QCOMPARE(m.refreshTimer().interval(), 300'000);
}

// The one repository is switched off although it has a commit today, so the refresh has nothing to
// count. The figures keep their initial values and are still announced. The week strip is
// published before the year here, whereas with figures to show it comes after the rows.
void StreakManagerTest::emptyStateIsPublishedInOrder() {
    World world;
    world.track(world.repository(QStringLiteral("off"), {0}), false);
    PublishOrder order(world.manager);
    world.refresh();
    QCOMPARE(order.seen(),
             (QStringList{"isRefreshing", "currentStreak", "longestStreak", "hasCommittedToday",
                          "totalCommitsThisWeek", "commitHistory", "yearHistory", "repositoryStats",
                          "isRefreshing", "lastRefresh"}));
    // The fake clock moves only when a test moves it, so the time of the refresh can be compared
    // exactly.
    QCOMPARE(world.manager.lastRefresh(), world.clock.now());
    QVERIFY(world.manager.commitHistory().isEmpty());
}

// The whole list is compared, so a missing or repeated signal fails as well as a wrong order.
// isRefreshing appears twice, for on and off, and lastRefresh comes after the second: whoever
// reacts to lastRefresh sees a manager that is no longer busy.
void StreakManagerTest::figuresArePublishedInOrder() {
    World world;
    world.track(world.repository(QStringLiteral("one"), {0}));
    PublishOrder order(world.manager);
    world.refresh();
    QCOMPARE(order.seen(),
             (QStringList{"isRefreshing", "currentStreak", "longestStreak", "hasCommittedToday",
                          "totalCommitsThisWeek", "yearHistory", "repositoryStats", "commitHistory",
                          "isRefreshing", "lastRefresh"}));
}

// The enabled repositories together give 1 commit today, 2 yesterday, 1 two days ago, 2 ten days
// ago and 1 at 400 days. The streak is therefore 3 and the week 1 + 2 + 1 = 4. The disabled one
// would fill days 3 to 5 and raise the streak to 6, so counting it by mistake shows at once.
void StreakManagerTest::figuresFromSeveralRepositories() {
    World world;
    GitRepository empty(world.folder(QStringLiteral("empty")));
    QVERIFY(empty.init());
    const QString older = world.repository(QStringLiteral("older"), {1, 1, 10, 400});
    const QString newer = world.repository(QStringLiteral("newer"), {0, 2, 10});
    const QString off = world.repository(QStringLiteral("off"), {0, 3, 4, 5});
    const QString plain = world.folder(QStringLiteral("plain"));
    QVERIFY(QDir().mkpath(plain));
    // List order: never committed, older, disabled, not a repository, newer.
    world.track(empty.path());
    world.track(older);
    world.track(off, false);
    world.track(plain);
    world.track(newer);
    QSignalSpy skipped(&world.manager, &StreakManager::repositorySkipped);

    world.refresh();

    const StreakManager& m = world.manager;
    QCOMPARE(m.currentStreak(), 3);
    QCOMPARE(m.longestStreak(), 3);
    QCOMPARE(m.hasCommittedToday(), true);
    QCOMPARE(m.totalCommitsThisWeek(), 4);
    QList<qint64> week;
    for (const CommitDay& day : m.commitHistory())
        week.append(day.commitCount);
    // Oldest day first, today last, and days without commits appear as 0, so there are always
    // seven entries here.
    QCOMPARE(week, (QList<qint64>{0, 0, 0, 0, 1, 2, 1}));
    QCOMPARE(m.commitHistory().constLast().date, world.today());
    QCOMPARE(m.commitHistory().constFirst().date, world.today().addDays(-6));
    // Shared days add up; the 400-day-old commit is inside the two-year window.
    QCOMPARE(m.yearHistory().value(world.today().addDays(-10)), 2);
    QCOMPARE(m.yearHistory().value(world.today().addDays(-400)), 1);
    // Five distinct days have commits: 0, 1, 2, 10 and 400. Empty days have no entry in the year's
    // counts.
    QCOMPARE(m.yearHistory().size(), 5);

    QStringList rows;
    for (const RepositoryStats& row : m.repositoryStats())
        rows.append(row.name);
    // Rows are ordered by last commit, newest first, with a repository that has none at the end.
    // The repositories were tracked in nearly the reverse order, so list order cannot pass for it.
    QCOMPARE(rows, (QStringList{"newer", "older", "empty"}));
    const RepositoryStats& newest = m.repositoryStats().constFirst();
    QCOMPARE(newest.path, newer);
    QCOMPARE(newest.todayCommits, 1);
    QCOMPARE(newest.weekCommits, 2);
    QCOMPARE(newest.lastCommitDate, std::optional(world.daysAgo(0).toUTC()));
    QCOMPARE(m.repositoryStats().constLast().lastCommitDate, std::nullopt);

    // A folder that is no repository is reported by a signal and gets no row, but it is not an
    // error and leaves nothing in the log.
    QCOMPARE(skipped.size(), 1);
    QCOMPARE(skipped.first().first().toString(), plain);
    QVERIFY2(world.log.lines().isEmpty(), qPrintable(world.log.lines().join(u'\n')));
}

// A day that has no commit yet does not end the streak, which is then counted from yesterday: days
// 1 and 2 make 2. Day 5 stands alone because 3 and 4 are empty.
void StreakManagerTest::yesterdayKeepsTheStreakAlive() {
    World world;
    world.track(world.repository(QStringLiteral("r"), {1, 2, 5}));
    world.refresh();
    QCOMPARE(world.manager.hasCommittedToday(), false);
    QCOMPARE(world.manager.currentStreak(), 2);
    QCOMPARE(world.manager.longestStreak(), 2);
}

void StreakManagerTest::onlyMyCommits_data() {
    QTest::addColumn<bool>("onlyMine");
    QTest::addColumn<QStringList>("myEmails");
    QTest::addColumn<QStringList>("fixedAuthors");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("longest");
    QTest::addColumn<qint64>("week");

    // The suffix matters: the columns are declared as qint64, and Qt Test accepts only a value of
    // exactly the declared type.
    QTest::newRow("off: everyone's")
        << false << QStringList{"extra@x"} << QStringList() << 6ll << 6ll << 6ll;
    QTest::newRow("on: git's global email")
        << true << QStringList() << QStringList() << 2ll << 2ll << 2ll;
    // The added address counts beside git's own. Its commit five days ago raises the week from 2
    // to 3 but touches no other counted day, so both streaks stay at 2.
    QTest::newRow("on: and an added one")
        << true << QStringList{"extra@x"} << QStringList() << 2ll << 2ll << 3ll;
    // Authors fixed on the manager replace git's address as well as the stored ones. Only the
    // commit of five days ago is left: no current streak, a longest of 1 and 1 commit in the week.
    QTest::newRow("the command line's authors instead")
        << true << QStringList() << QStringList{"extra@x"} << 0ll << 1ll << 1ll;
}

void StreakManagerTest::onlyMyCommits() {
    QFETCH(bool, onlyMine);
    QFETCH(QStringList, myEmails);
    QFETCH(QStringList, fixedAuthors);
    QFETCH(qint64, current);
    QFETCH(qint64, longest);
    QFETCH(qint64, week);

    World world;
    GitRepository repo(world.folder(QStringLiteral("shared")));
    QVERIFY(repo.init());
    // The isolated global configuration's user.email is test@example.invalid.
    const std::pair<int, const char*> commits[] = {{5, "extra@x"}, {4, "other@x"}, {3, "other@x"},
                                                   {2, "other@x"}, {1, ""},        {0, ""}};
    // One commit a day for six days, by three kinds of author, so every filter leaves a different
    // set of days. An empty address lets git use the one from its global configuration.
    for (const auto& [daysAgo, email] : commits) {
        repo.setAuthorEmail(QString::fromLatin1(email));
        QVERIFY(repo.commitAt(world.daysAgo(daysAgo)));
    }
    world.track(repo.path());
    world.settings.setOnlyMyCommits(onlyMine);
    world.settings.setMyEmails(myEmails);
    // This goes to the manager and not to the settings, so it holds for this manager alone.
    if (!fixedAuthors.isEmpty())
        world.manager.countOnlyAuthors(fixedAuthors);

    // The second refresh counts by the same authors as the first.
    for (int round = 1; round <= 2; ++round) {
        world.refresh();
        QCOMPARE(world.manager.currentStreak(), current);
        QCOMPARE(world.manager.longestStreak(), longest);
        QCOMPARE(world.manager.totalCommitsThisWeek(), week);
        QCOMPARE(world.manager.repositoryStats().size(), 1);
        QCOMPARE(world.manager.repositoryStats()[0].weekCommits, week);
    }
}

// A rest day without a commit neither breaks the streak nor adds to it. The 18th is a Friday, so
// in twoWeeks the days 5 and 6 are Sunday and Saturday: without rest days the streak stops after
// Monday at 4, and with the weekend it goes on to Friday and Thursday for 6.
void StreakManagerTest::restDays_data() {
    QTest::addColumn<QByteArray>("localNow");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QList<int>>("commitDays"); // days ago, at noon
    QTest::addColumn<RestDays>("stored");
    // The optional keeps two cases apart: no value means that the stored days hold, while an empty
    // set means that the command line asks for no rest days at all.
    QTest::addColumn<std::optional<RestDays>>("commandLine");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("longest");

    const RestDays weekend{Qt::Saturday, Qt::Sunday};
    // Friday 18 December; Thursday 10 to Thursday 17 without the weekend; nothing yet today.
    const QList<int> twoWeeks{1, 2, 3, 4, 7, 8};
    const QByteArray friday = "2026-12-18T12:00:00";
    QTest::newRow("none") << friday << QByteArray("Asia/Tokyo") << twoWeeks << RestDays()
                          << std::optional<RestDays>() << 4LL << 4LL;
    QTest::newRow("weekend") << friday << QByteArray("Asia/Tokyo") << twoWeeks << weekend
                             << std::optional<RestDays>() << 6LL << 6LL;
    QTest::newRow("the command line's none over the stored weekend")
        << friday << QByteArray("Asia/Tokyo") << twoWeeks << weekend
        << std::optional<RestDays>(RestDays()) << 4LL << 4LL;
    QTest::newRow("the command line's weekend over none stored")
        << friday << QByteArray("Asia/Tokyo") << twoWeeks << RestDays()
        << std::optional<RestDays>(weekend) << 6LL << 6LL;
    // Monday 29 March 2027, after the 23-hour Sunday; Thursday 25 and Friday 26.
    QTest::newRow("the weekend of the change to summer time")
        << QByteArray("2027-03-29T12:00:00") << QByteArray("Europe/Berlin") << QList<int>{3, 4}
        << weekend << std::optional<RestDays>() << 2LL << 2LL;
    // A commit on a rest day does count, so Monday, Sunday, Friday and Thursday make 4. The day is
    // 23 hours long: going back 86,400 seconds from Monday's midnight would land on Saturday at
    // 23:00 and miss Sunday altogether.
    QTest::newRow("a commit on the 23-hour Sunday")
        << QByteArray("2027-03-29T12:00:00") << QByteArray("Europe/Berlin")
        << QList<int>{0, 1, 3, 4} << weekend << std::optional<RestDays>() << 4LL << 4LL;
    // Monday 8 November 2027, after the 25-hour Sunday; Friday 5.
    QTest::newRow("the weekend of the change to winter time")
        << QByteArray("2027-11-08T12:00:00") << QByteArray("America/New_York") << QList<int>{0, 3}
        << weekend << std::optional<RestDays>() << 2LL << 2LL;
}

void StreakManagerTest::restDays() {
    QFETCH(QByteArray, localNow);
    QFETCH(QByteArray, zone);
    QFETCH(QList<int>, commitDays);
    QFETCH(RestDays, stored);
    QFETCH(std::optional<RestDays>, commandLine);
    QFETCH(qint64, current);
    QFETCH(qint64, longest);

    World world;
    // The zone is set first, so that the wall-clock reading that follows is one in that zone. Both
    // come before the repository is made, because daysAgo() takes the dates of the commits from
    // this clock.
    world.clock.setTimeZone(QTimeZone(zone));
    world.clock.setLocalNow(localNow.constData());
    // Before anything is tracked: a change of rest days refreshes at once.
    world.settings.setRestDays(stored);
    if (commandLine)
        world.manager.useRestDays(*commandLine);
    world.track(world.repository(QStringLiteral("r"), commitDays));
    world.refresh();

    QCOMPARE(world.manager.currentStreak(), current);
    QCOMPARE(world.manager.longestStreak(), longest);
    // The command line's choice wins even when it is the empty set, which is why this tests for a
    // value and not for emptiness.
    QCOMPARE(world.manager.restDays(), commandLine.value_or(stored));
}

void StreakManagerTest::newRestDaysRecountWithoutGit() {
    World world;
    world.track(world.repository(QStringLiteral("r"), {1, 2, 3, 4, 7, 8}));
    world.refresh();
    QCOMPARE(world.manager.currentStreak(), 4);
    // git is gone: only what the last refresh learned can be counted again.
    world.git.setGitExecutable(world.folder(QStringLiteral("no-git")));
    QSignalSpy restDays(&world.manager, &StreakManager::restDaysChanged);
    QSignalSpy refreshed(&world.manager, &StreakManager::lastRefreshChanged);

    // Setting the days is all that is done here; the manager has to notice it by itself. Days 1 to
    // 4 gave 4, and with the weekend skipped 7 and 8 join them for 6.
    world.settings.setRestDays(RestDays{Qt::Saturday, Qt::Sunday});
    QTRY_COMPARE(refreshed.count(), 1);
    QCOMPARE(world.manager.currentStreak(), 6);
    QCOMPARE(world.manager.longestStreak(), 6);
    QCOMPARE(restDays.count(), 1);
    // If the recount had asked git, the query would have failed and the repository would have lost
    // its row.
    QCOMPARE(world.manager.repositoryStats().size(), 1);
}

// Sunday 20 December at 18:30, a streak of three ending Friday: nothing is at risk on a rest
// day; the Monday after, it is.
void StreakManagerTest::noReminderOnARestDay() {
    PrivateBus bus;
    QVERIFY(bus.isRunning());
    FakeNotificationServer server(bus.connect(QStringLiteral("server")));
    QVERIFY(server.isRegistered());
    World world;
    world.settings.setRestDays(RestDays{Qt::Saturday, Qt::Sunday});
    // The commits are made while the clock still stands at Friday the 18th, so they fall on
    // Wednesday, Thursday and Friday. Making them after the clock has moved to Sunday would give
    // another streak.
    world.track(world.repository(QStringLiteral("r"), {0, 1, 2}));
    world.clock.setLocalNow("2026-12-20T18:30:00");
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    NotificationService notifications(world.store, world.clock, client);
    // Built with a notification service, unlike the world's own manager, so the reminders the
    // server sees can come only from this one.
    StreakManager manager(world.git, world.settings, &notifications, world.clock);
    // Allowed already, a due reminder goes to the server within the refresh.
    QTRY_VERIFY(notifications.hasServer());

    QCoro::waitFor(manager.refresh());
    QCOMPARE(manager.currentStreak(), 3);
    QVERIFY(!manager.mayRemindOn(world.today()));
    // The server answers a call only after it has read what the same connection sent before.
    const QDBusMessage answer = BusCall::withDeadline(
        client,
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("GetServerInformation")),
        std::chrono::seconds(25));
    QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(server.notifyCalls().size(), 0);

    // The same hour as on Sunday, with nothing else changed. The reminder that now arrives shows
    // that it was the rest day, and not the time of day, that held it back before.
    world.clock.setLocalNow("2026-12-21T18:30:00");
    QCoro::waitFor(manager.refresh());
    QVERIFY(manager.mayRemindOn(world.today()));
    QTRY_COMPARE(server.notifyCalls().size(), 1);
    QVERIFY(server.notifyCalls().first().body.contains(QStringLiteral("Your 3-day streak")));
}

// Makes the repository "bad" fail in the world's refreshes; its path, or none when it cannot.
using MakeFailing = std::function<QString(World& world)>;
Q_DECLARE_METATYPE(MakeFailing)

void StreakManagerTest::failingRepositoryAddsNothingAndHoldsBackNoOther_data() {
    QTest::addColumn<MakeFailing>("make");
    QTest::addColumn<QString>("message");

    // The first way to fail gets past the check whether the folder is a repository and is stopped
    // at the log, the second does not get that far. The messages differ accordingly. Each returns
    // an empty path when it could not be set up, which fails the test early.
    QTest::newRow("log times out") << MakeFailing([](World& world) {
        const QString bad = world.repository(QStringLiteral("bad"), {0, 1});
        // git hangs on the log only; one log answers every figure, so bad adds none.
        const QString fakeGit = world.folder(QStringLiteral("git"));
        // The pattern joins the folder and git's first argument, so only "git log" run in a folder
        // named bad hangs. With exec the shell itself becomes sleep, so ending the process at the
        // deadline leaves no child running.
        if (!writeShellScript(fakeGit, "case \"$(pwd):$1\" in */bad:log) exec sleep 30;; esac\n"
                                       "exec /usr/bin/git \"$@\"\n"))
            return QString();
        world.git.setGitExecutable(fakeGit);
        return bad;
    }) << "git timed out after 1 s";
    QTest::newRow("repository check blocked") << MakeFailing([](World& world) {
        // A HEAD that is a FIFO holds git in its very first step, as a hung file system would.
        GitRepository blocked(world.folder(QStringLiteral("bad")));
        const QByteArray head = QFile::encodeName(blocked.path() + QStringLiteral("/.git/HEAD"));
        // Opening a FIFO for reading blocks until someone opens it for writing, and here nobody
        // does. The repository has to be initialised first, because that creates the HEAD that is
        // then replaced.
        if (!blocked.init() || !QFile::remove(QString::fromLocal8Bit(head)) ||
            ::mkfifo(head.constData(), 0600) != 0)
            return QString();
        return blocked.path();
    }) << "not responding: git gave no answer in 1 s";
}

void StreakManagerTest::failingRepositoryAddsNothingAndHoldsBackNoOther() {
    QFETCH(MakeFailing, make);
    QFETCH(QString, message);
    World world;
    const QString bad = make(world);
    QVERIFY(!bad.isEmpty());
    const QString fine = world.repository(QStringLiteral("fine"), {3});
    // The deadline appears in the expected messages as "1 s", so the two have to change together.
    world.git.setTimeout(1s);
    world.track(bad);
    world.track(fine);
    QSignalSpy skipped(&world.manager, &StreakManager::repositorySkipped);
    QSignalSpy failed(&world.manager, &StreakManager::repositoryFailed);

    world.refresh();

    // The complete log is compared, so the failure has to be reported once and the working
    // repository must add no line.
    QCOMPARE(world.log.lines(), QStringList{QStringLiteral("Error processing repo ") + bad +
                                            QStringLiteral(": ") + message});
    QCOMPARE(skipped.size(), 0);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first(), (QVariantList{bad, message}));
    // Only the commit of three days ago is left to count, which gives no current streak and 1 for
    // the week. In the row where the log hangs, the failing repository's commits of today and
    // yesterday would have given a streak of 2.
    QCOMPARE(world.manager.currentStreak(), 0);
    QCOMPARE(world.manager.totalCommitsThisWeek(), 1);
    QCOMPARE(world.manager.yearHistory().value(world.today()), 0);
    QCOMPARE(world.manager.repositoryStats().size(), 1);
    QCOMPARE(world.manager.repositoryStats().constFirst().path, fine);
}

// The repository itself, a folder inside it and a symbolic link to it are three tracked paths with
// one history. Counted once, it adds 1 commit today and 2 yesterday; with the other repository
// that makes 4 for the week. Counted for each path it would be 10.
void StreakManagerTest::pathsToOneRepositoryCountOnce() {
    World world;
    const QString repository = world.repository(QStringLiteral("r"), {0, 1, 1});
    const QString inside = repository + QStringLiteral("/src");
    QVERIFY(QDir().mkpath(inside));
    const QString link = world.folder(QStringLiteral("link"));
    QVERIFY(QFile::link(repository, link));
    const QString other = world.repository(QStringLiteral("other"), {1});
    for (const QString& path : {repository, inside, link, other})
        world.track(path);

    world.refresh();

    QCOMPARE(world.manager.totalCommitsThisWeek(), 4);
    QCOMPARE(world.manager.yearHistory(),
             DayCounts({{world.today(), 1}, {world.today().addDays(-1), 3}}));
    QCOMPARE(world.manager.commitHistory().constLast().commitCount, 1);
    QCOMPARE(world.manager.currentStreak(), 2);
    QVERIFY2(world.log.lines().isEmpty(), qPrintable(world.log.lines().join(u'\n')));
}

void StreakManagerTest::oneClockForTheWholeRefresh() {
    World world;
    world.track(world.repository(QStringLiteral("r"), {6}));
    // The service's own clock has crossed midnight already; the refresh's clock has not.
    FakeClock later = world.clock;
    // later is a copy, so moving it leaves the world's clock at noon on the 18th while the git
    // service believes it is the 19th.
    later.advance(86'400);
    GitService git(later);
    StreakManager manager(git, world.settings, nullptr, world.clock);

    QCoro::waitFor(manager.refresh());

    // The commit is six days old by the manager's clock and so falls on the first day of the week
    // strip. By the service's clock it would be seven days old and outside it. A refresh that
    // mixed the two would lose it from some of these figures.
    QCOMPARE(manager.totalCommitsThisWeek(), 1);
    QCOMPARE(manager.commitHistory().constFirst().commitCount, 1);
    QCOMPARE(manager.repositoryStats().constFirst().weekCommits, 1);
}

void StreakManagerTest::refreshAskedForWhileRunningRunsOnceMore() {
    World world;
    world.track(world.repository(QStringLiteral("r"), {0}));
    const QString late = world.repository(QStringLiteral("late"), {0, 1});
    GitGate gate(world);
    QVERIFY(gate.isReady());
    QSignalSpy changes(&world.manager, &StreakManager::currentStreakChanged);
    QSignalSpy finished(&world.manager, &StreakManager::lastRefreshChanged);

    // The task starts at once and runs up to its first wait, so the manager is already refreshing
    // when the call returns.
    QCoro::Task<void> first = world.manager.refresh();
    QVERIFY(world.manager.isRefreshing());
    QVERIFY(gate.waitUntilStarted());
    std::vector<QCoro::Task<void>> again;
    // Four requests are now open, but the three made during the run are met by one further
    // refresh, not by three.
    for (int request = 0; request < 3; ++request)
        again.push_back(world.manager.refresh());
    QCOMPARE(changes.size(), 0);
    // Added while the refresh runs: the one that follows counts it.
    world.track(late);
    QVERIFY(gate.open());
    QCoro::waitFor(std::move(first));
    // Each ends with the refresh that covers it.
    for (QCoro::Task<void>& request : again)
        QCoro::waitFor(std::move(request));

    // One refresh for the first request and one for all the others, the change of the list
    // included. Two rows and a streak of 2 show that the second saw the repository added in
    // between.
    QCOMPARE(finished.size(), 2);
    QCOMPARE(world.manager.isRefreshing(), false);
    QCOMPARE(world.manager.repositoryStats().size(), 2);
    QCOMPARE(world.manager.currentStreak(), 2);
    // Nothing more was left asked for.
    QCoro::waitFor(world.manager.refresh());
    QCOMPARE(finished.size(), 3);
}

void StreakManagerTest::goneWhileWaiting_data() {
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("withDiscovery");
    const Operation refresh = [](StreakManager& manager) { return manager.refresh(); };
    QTest::newRow("refresh waiting for git") << refresh << false;
    QTest::newRow("refresh beside its discovery") << refresh << true;
    QTest::newRow("discovery waiting for its scan")
        << Operation([](StreakManager& manager) { return manager.runAutoDiscovery(); }) << false;
    QTest::newRow("forced discovery waiting for its scan")
        << Operation([](StreakManager& manager) { return manager.forceAutoDiscovery(); }) << false;
}

// A manager destroyed while one of its operations waits: the operation stops when it resumes
// and changes nothing more.
void StreakManagerTest::goneWhileWaiting() {
    QFETCH(Operation, operation);
    QFETCH(bool, withDiscovery);
    World world;
    const QString tracked = world.repository(QStringLiteral("tracked"), {0});
    const QString watched = world.folder(QStringLiteral("watched"));
    // This repository lies where a scan would find it and is not tracked. If a scan stored its
    // result after the manager was gone, it would show in the list compared at the end.
    world.repository(QStringLiteral("watched/found"), {0});
    // The world's own manager refreshes after the repository is tracked, and must not discover.
    world.settings.setAutoDiscoveryEnabled(false);
    world.track(tracked);
    world.settings.addWatchedFolder(watched, 5);
    world.refresh();
    world.settings.setAutoDiscoveryEnabled(withDiscovery);
    const QList<TrackedRepository> before = world.settings.trackedRepositories();
    GitGate gate(world);
    QVERIFY(gate.isReady());
    // The test's own query holds the service's executor, so the manager's work queues behind it.
    QCoro::Task<bool> holding = world.git.isGitRepository(tracked);
    QVERIFY(gate.waitUntilStarted());

    auto manager = std::make_unique<StreakManager>(world.git, world.settings, nullptr, world.clock);
    QCoro::Task<void> waiting = operation(*manager);
    // Confirms that the operation is suspended. Had it already ended, destroying the manager next
    // would test nothing.
    QVERIFY(!waiting.isReady());
    // From here on the suspended coroutine belongs to a manager that no longer exists, so it may
    // not touch any member when it resumes.
    manager.reset();
    QVERIFY(gate.open());
    QVERIFY(QCoro::waitFor(std::move(holding)));
    // The task still has to end by itself: one that was never resumed would leave this waiting for
    // good.
    QCoro::waitFor(std::move(waiting));

    QCOMPARE(world.settings.trackedRepositories(), before);
}

// A query from elsewhere gets in line between the manager's own while a refresh runs. Both have to
// be answered in full, and the refresh must not take the other query for one of its own or lose a
// repository to it.
void StreakManagerTest::queryDuringRefreshLeavesNoRepositoryOut() {
    World world;
    const QString first = world.repository(QStringLiteral("first"), {0});
    const QString second = world.repository(QStringLiteral("second"), {0, 1});
    const QString third = world.repository(QStringLiteral("third"), {0, 1, 2});
    // git waits in the first repository until the test has queued its own query.
    const QByteArray gate = QFile::encodeName(world.folder(QStringLiteral("go")));
    const QByteArray started = QFile::encodeName(world.folder(QStringLiteral("started")));
    const QString fakeGit = world.folder(QStringLiteral("git"));
    // Only runs in the folder named first wait. The other repositories go straight to git, so the
    // refresh is held at a known place.
    QVERIFY(writeShellScript(fakeGit, "case \"$(pwd)\" in */first)\n  touch '" + started +
                                          "'\n  while [ ! -e '" + gate +
                                          "' ]; do sleep 0.01; done;;\nesac\n"
                                          "exec /usr/bin/git \"$@\"\n"));
    world.git.setGitExecutable(fakeGit);
    for (const QString& path : {first, second, third})
        world.track(path);

    QCoro::Task<void> refresh = world.manager.refresh();
    QTRY_VERIFY(QFile::exists(QString::fromLocal8Bit(started)));
    QCoro::Task<bool> query = world.git.isGitRepository(second);
    QVERIFY(QFile(QString::fromLocal8Bit(gate)).open(QIODevice::WriteOnly));
    QCoro::waitFor(std::move(refresh));

    QVERIFY(QCoro::waitFor(std::move(query)));
    QCOMPARE(world.manager.repositoryStats().size(), 3);
    // The repositories have 1, 2 and 3 commits, so a missing one shows in the sum of 6. The streak
    // of 3 depends on the third alone.
    QCOMPARE(world.manager.totalCommitsThisWeek(), 6);
    QCOMPARE(world.manager.currentStreak(), 3);
}

void StreakManagerTest::reminderFollowsTheRefresh() {
    PrivateBus bus;
    QVERIFY(bus.isRunning());
    FakeNotificationServer server(bus.connect(QStringLiteral("server")));
    QVERIFY(server.isRegistered());
    World world;
    // Set before the repository is made, but still on the 18th, so days 1 and 2 are the 17th and
    // 16th: a streak of two with nothing yet today, which is what puts it at risk.
    world.clock.setLocalNow("2026-12-18T18:30:00");
    NotificationService notifications(world.store, world.clock,
                                      bus.connect(QStringLiteral("client")));
    StreakManager manager(world.git, world.settings, &notifications, world.clock);

    // Nothing tracked: the empty state asks for no reminder.
    QCoro::waitFor(manager.refresh());
    QCOMPARE(server.notifyCalls().size(), 0);

    world.track(world.repository(QStringLiteral("r"), {1, 2}));
    QCoro::waitFor(manager.refresh());
    // The refresh has returned, but the call travels over the bus and is handled by the event
    // loop, so the count has to be awaited.
    QTRY_COMPARE(server.notifyCalls().size(), 1);
    QVERIFY(server.notifyCalls().first().body.contains(QStringLiteral("Your 2-day streak")));
    // The day is recorded when the server's answer arrives, after the refresh.
    QTRY_VERIFY(world.store.dateValue(QStringLiteral("lastStreakRiskNotification")).has_value());
}

void StreakManagerTest::refreshDoesNotWaitForTheReminder_data() {
    QTest::addColumn<bool>("goneBeforeTheAnswer");
    QTest::newRow("manager stays") << false;
    QTest::newRow("manager gone") << true;
}

void StreakManagerTest::refreshDoesNotWaitForTheReminder() {
    QFETCH(bool, goneBeforeTheAnswer);
    PrivateBus bus;
    QVERIFY(bus.isRunning());
    LateNotificationServer server(bus.connect(QStringLiteral("server")));
    QVERIFY(server.isRegistered());
    World world;
    world.clock.setLocalNow("2026-12-18T18:30:00");
    world.track(world.repository(QStringLiteral("r"), {1, 2}));
    NotificationService notifications(world.store, world.clock,
                                      bus.connect(QStringLiteral("client")));
    auto manager =
        std::make_unique<StreakManager>(world.git, world.settings, &notifications, world.clock);

    // The server holds its answer, so this would not return if the refresh waited for the
    // reminder.
    QCoro::waitFor(manager->refresh());
    QCOMPARE(manager->isRefreshing(), false);
    QVERIFY(manager->lastRefresh().isValid());
    QCOMPARE(manager->currentStreak(), 2);
    QTRY_COMPARE(server.notifyCalls(), 1);
    // Refreshes meanwhile ask for no second reminder while the first is unanswered.
    QCoro::waitFor(manager->refresh());
    QCoro::waitFor(manager->refresh());
    QCOMPARE(manager->isRefreshing(), false);

    // The notification service and the store live on. The day must be recorded even though the
    // manager that asked for the reminder is gone.
    if (goneBeforeTheAnswer)
        manager.reset();
    server.answerAll();
    QTRY_VERIFY(world.store.dateValue(QStringLiteral("lastStreakRiskNotification")).has_value());
    if (manager)
        QCoro::waitFor(manager->refresh());
    // Gives a second reminder that might be on its way the chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    QCOMPARE(server.notifyCalls(), 1);
}

void StreakManagerTest::refreshAfterChangesAsksOnlyWhatItMust_data() {
    QTest::addColumn<LaterChange>("change");
    QTest::addColumn<QStringList>("queried");
    QTest::addColumn<bool>("committedToday");

    // Builds a row's change. With onlyMineBefore the author filter is already on in the first
    // refresh, so the row tests a change of address and not the switching on of the filter.
    const auto then = [](std::function<bool(ChangeScene&)> apply, bool onlyMineBefore = false) {
        LaterChange change;
        change.onlyMineBefore = onlyMineBefore;
        change.apply = std::move(apply);
        return change;
    };
    LaterChange full;
    full.full = true;
    // Writes the whole configuration again with another address. The test's commits keep the old
    // one, so with the filter on none of them is the user's any more and today counts as without a
    // commit.
    const auto replaceEmail = [](ChangeScene& scene) {
        QFile file(scene.gitConfig);
        return file.open(QIODevice::WriteOnly) &&
               file.write(QByteArray(scene.config)
                              .replace("test@example.invalid", "someone@else.invalid")) > 0;
    };

    // b has a new commit, reported as changed; what else changed since the last refresh.
    QTest::newRow("nothing else") << LaterChange{} << QStringList{"b"} << true;
    // The answers kept are counts per date, so they can be read for a new day without git. Only b
    // is asked, because it changed, and its new commit now belongs to yesterday.
    QTest::newRow("the day turned") << then([](ChangeScene& scene) {
        scene.world.clock.advance(86'400);
        return true;
    }) << QStringList{"b"} << false;
    // Which day a commit falls on depends on the zone, so answers kept under one zone are not used
    // under another, even if the offsets agree.
    QTest::newRow("the zone changed, not the day") << then([](ChangeScene& scene) {
        // The same offset as Tokyo, so only the zone differs.
        scene.world.clock.setTimeZone(QTimeZone("Asia/Seoul"));
        return true;
    }) << QStringList{"a", "b"} << true;
    QTest::newRow("a repository added") << then([](ChangeScene& scene) {
        scene.world.track(scene.c);
        return true;
    }) << QStringList{"b", "c"} << true;
    // An answer belongs to its path and not to its place in the list, so a new order alone asks
    // nothing of git.
    QTest::newRow("the list reordered") << then([](ChangeScene& scene) {
        QList<TrackedRepository> list = scene.world.settings.trackedRepositories();
        std::reverse(list.begin(), list.end());
        scene.world.settings.setTrackedRepositories(list);
        return true;
    }) << QStringList{"b"} << true;
    QTest::newRow("only my commits switched on") << then([](ChangeScene& scene) {
        scene.world.settings.setOnlyMyCommits(true);
        return true;
    }) << QStringList{"a", "b"} << true;
    QTest::newRow("another email of mine")
        << then(
               [](ChangeScene& scene) {
                   scene.world.settings.setMyEmails({QStringLiteral("extra@x")});
                   return true;
               },
               true)
        << QStringList{"a", "b"} << true;
    QTest::newRow("git's global email changed")
        << then(replaceEmail, true) << QStringList{"a", "b"} << false;
    QTest::newRow("a full refresh asked for") << full << QStringList{"a", "b"} << true;
}

void StreakManagerTest::refreshAfterChangesAsksOnlyWhatItMust() {
    QFETCH(LaterChange, change);
    QFETCH(QStringList, queried);
    QFETCH(bool, committedToday);

    World world;
    GitRuns runs(world);
    QVERIFY(runs.isReady());
    const QString a = world.repository(QStringLiteral("a"), {1, 2});
    const QString b = world.repository(QStringLiteral("b"), {3});
    const QString c = world.repository(QStringLiteral("c"), {5});
    const QHash<QString, QString> paths{{"a", a}, {"b", b}, {"c", c}};
    world.track(a);
    world.track(b);
    world.settings.setOnlyMyCommits(change.onlyMineBefore);
    world.refresh();
    // The first refresh asked about every repository; its runs are dropped so that only the second
    // one is judged.
    runs.take({});
    // One hour before the clock's noon, so the commit is made today and does not lie in the
    // future.
    QVERIFY(GitRepository(b).commitAt(world.daysAgo(0, 11)));

    const QString gitConfig = TestEnvironment::home() + QStringLiteral("/gitconfig");
    QFile configFile(gitConfig);
    QVERIFY(configFile.open(QIODevice::ReadOnly));
    const QByteArray config = configFile.readAll();
    configFile.close();
    // The configuration is shared by all tests of the process. A failed QVERIFY returns from the
    // middle of the function, so only a guard puts the file back in every case.
    const auto restoreConfig = qScopeGuard([&] {
        QFile file(gitConfig);
        if (file.open(QIODevice::WriteOnly))
            file.write(config);
    });
    ChangeScene scene{world, c, gitConfig, config};
    if (change.apply)
        QVERIFY(change.apply(scene));

    if (change.full)
        world.refresh();
    else
        QCoro::waitFor(world.manager.refreshChanged({b}));

    QStringList expected;
    for (const QString& name : queried)
        expected.append(paths.value(name));
    // Has to come before the second manager below, whose refresh runs git in every enabled
    // repository and would fill the record again.
    QCOMPARE(runs.take({a, b, c}), expected);
    QCOMPARE(world.manager.hasCommittedToday(), committedToday);
    // What a refresh that asks about everything publishes.
    StreakManager full(world.git, world.settings, nullptr, world.clock);
    QCoro::waitFor(full.refresh());
    QCOMPARE(figures(world.manager), figures(full));
}

void StreakManagerTest::requestsMadeWhileRunningAddUp_data() {
    QTest::addColumn<bool>("fullAmongThem");
    QTest::addColumn<QStringList>("queried");
    QTest::newRow("changes in two repositories") << false << QStringList{"a", "b", "c"};
    QTest::newRow("a full refresh among them") << true << QStringList{"a", "b", "c", "d"};
}

// While a refresh after a change in a runs, b and c change, or a full refresh is asked for too:
// one more refresh follows and covers them all.
void StreakManagerTest::requestsMadeWhileRunningAddUp() {
    QFETCH(bool, fullAmongThem);
    QFETCH(QStringList, queried);

    World world;
    GitRuns runs(world);
    QVERIFY(runs.isReady());
    QStringList all;
    for (const char* name : {"a", "b", "c", "d"}) {
        all.append(world.repository(QString::fromLatin1(name), {1}));
        world.track(all.constLast());
    }
    world.refresh();
    runs.take({});
    QSignalSpy finished(&world.manager, &StreakManager::lastRefreshChanged);

    QVERIFY(runs.hold());
    QCoro::Task<void> first = world.manager.refreshChanged({all[0]});
    // The first refresh is now held inside git. The requests that follow are therefore made during
    // its run and cannot be merged into it.
    QTRY_VERIFY(runs.hasRun());
    std::vector<QCoro::Task<void>> later;
    later.push_back(world.manager.refreshChanged({all[1]}));
    if (fullAmongThem)
        later.push_back(world.manager.refresh());
    later.push_back(world.manager.refreshChanged({all[2]}));
    for (QCoro::Task<void>& request : later)
        QVERIFY(!request.isReady());
    QVERIFY(runs.release());
    QCoro::waitFor(std::move(first));
    for (QCoro::Task<void>& request : later)
        QCoro::waitFor(std::move(request));

    // However many requests came in, they share one further refresh.
    QCOMPARE(finished.size(), 2);
    QStringList expected;
    // The names are single letters, so the distance from 'a' is the index into the list of paths:
    // "c" gives 2.
    for (const QString& name : queried)
        expected.append(all[name.at(0).toLatin1() - 'a']);
    // The record covers both refreshes: a comes from the first, b and c from the second. Only a
    // full refresh reaches d, where nothing changed, so the narrower requests must neither widen
    // to it nor cut the full one down.
    QCOMPARE(runs.take(all), expected);
}

void StreakManagerTest::cacheAsksAgainWhereItsAnswerIsUnsound_data() {
    QTest::addColumn<StoreLast>("storeLast");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QStringList>("queried");
    QTest::addColumn<QStringList>("onTimer");

    // Adds the given answer as the one for c. Answers are matched to the paths of the conditions
    // by position, so it has to come after those for a and b.
    const auto cIs = [](RepositoryActivity c) {
        return StoreLast([c](ActivityCache& cache, ActivityCache::Conditions conditions,
                             QList<RepositoryActivity> activities) {
            activities.append(c);
            cache.store(std::move(conditions), activities);
        });
    };
    RepositoryActivity failed = soundAnswer(QStringLiteral("/c/.git"));
    failed.error = Error{QStringLiteral("git timed out after 1 s")};
    const StoreLast sound = cIs(soundAnswer(QStringLiteral("/c/.git")));
    const StoreLast sharesB = cIs(soundAnswer(QStringLiteral("/b/.git")));
    RepositoryActivity unchecked = soundAnswer(QStringLiteral("/c/.git"));
    unchecked.state.reset();

    // Stores sound answers as if they had been made the given number of days away from the day
    // that the test asks about.
    const auto keptFor = [](int days) {
        return StoreLast([days](ActivityCache& cache, ActivityCache::Conditions conditions,
                                QList<RepositoryActivity> activities) {
            conditions.today = conditions.today.addDays(days);
            activities.append(soundAnswer(QStringLiteral("/c/.git")));
            cache.store(std::move(conditions), activities);
        });
    };
    const QStringList all{"a", "b", "c"};

    // What the last refresh learned about c; a and b were sound repositories of their own. After
    // a change, and on the timer, which asks again where the last answer was unsound.
    QTest::newRow("one changed") << sound << QStringList{"b"} << QStringList{"b"}
                                 << QStringList{"b"};
    QTest::newRow("none changed") << sound << QStringList() << QStringList() << QStringList();
    QTest::newRow("an untracked one changed")
        << sound << QStringList{"x"} << QStringList() << QStringList();
    // After a change elsewhere a failed repository is left alone, so that it does not slow down
    // every small refresh. The timer is what tries it again.
    QTest::newRow("c failed") << cIs(failed) << QStringList{"b"} << QStringList{"b"}
                              << QStringList{"b", "c"};
    QTest::newRow("c's state could not be read")
        << cIs(unchecked) << QStringList() << QStringList() << QStringList{"c"};
    QTest::newRow("c was no repository")
        << cIs(RepositoryActivity()) << QStringList() << QStringList() << QStringList{"c"};
    // Two paths with one git directory are two views of one history, so a change reported for b
    // makes c's answer stale as well. The next row changes a instead, and the pair is left alone.
    QTest::newRow("c shares b's git directory")
        << sharesB << QStringList{"b"} << QStringList{"b", "c"} << QStringList{"b", "c"};
    QTest::newRow("c's partner unchanged")
        << sharesB << QStringList{"a"} << QStringList{"a"} << QStringList{"a"};
    // Three paths but only two answers stored. A missing answer is not the same as a failed one: c
    // is asked about after any change and not only on the timer.
    QTest::newRow("c never answered")
        << StoreLast([](ActivityCache& cache, ActivityCache::Conditions conditions,
                        QList<RepositoryActivity> activities) {
               cache.store(std::move(conditions), activities);
           })
        << QStringList{"a"} << QStringList{"a", "c"} << QStringList{"a", "c"};
    QTest::newRow("nothing kept") << StoreLast([](ActivityCache&, ActivityCache::Conditions,
                                                  QList<RepositoryActivity>) {})
                                  << QStringList() << all << all;
    // An answer from the day before still holds, since time has only moved on and each commit
    // since then would have been reported as a change.
    QTest::newRow("kept for an earlier day")
        << keptFor(-1) << QStringList() << QStringList() << QStringList();
    // Answers made on the 19th are not used for the 18th: when the clock goes back, everything is
    // asked again.
    QTest::newRow("kept for a later day (the clock went back)")
        << keptFor(1) << QStringList() << all << all;
}

void StreakManagerTest::cacheAsksAgainWhereItsAnswerIsUnsound() {
    QFETCH(StoreLast, storeLast);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, queried);
    QFETCH(QStringList, onTimer);

    // The cache works on names and answers alone, so this test needs no repositories, no git and
    // no World.
    ActivityCache::Conditions conditions;
    conditions.today = QDate(2026, 12, 18);
    conditions.zone = QTimeZone("Asia/Tokyo");
    conditions.paths = QStringList{"a", "b", "c"};
    ActivityCache cache;
    storeLast(cache, conditions,
              {soundAnswer(QStringLiteral("/a/.git")), soundAnswer(QStringLiteral("/b/.git"))});

    const QSet<QString> moved(changed.cbegin(), changed.cend());
    QCOMPARE(cache.pathsToQuery(conditions, moved), queried);
    // The same cache is asked twice with the same changes. The only difference is whether unsound
    // answers are asked for again, which is how a timed refresh differs from one after a change.
    QCOMPARE(cache.pathsToQuery(conditions, moved, ActivityCache::Unsound::AskedAgain), onTimer);
}

// The three repositories a, b and c (on a branch named work, with neither main nor master).
using Repositories = std::map<QString, GitRepository>;
// What happens between two ticks of the timer.
using Between = std::function<bool(World& world, Repositories& repositories)>;

void StreakManagerTest::timedRefreshAsksGitOnlyWhatMoved_data() {
    QTest::addColumn<Between>("between");
    QTest::addColumn<QStringList>("asked");
    const QStringList all{"a", "b", "c"};
    const auto commitInB = [](World& world, Repositories& repositories) {
        return repositories.at("b").commitAt(world.daysAgo(0, 11));
    };
    QTest::newRow("nothing") << Between([](World&, Repositories&) { return true; })
                             << QStringList();
    QTest::newRow("a commit") << Between(commitInB) << QStringList{"b"};
    // The new branch starts one commit back, so c needs at least two commits. Nothing is committed
    // here: the switch alone has to be noticed.
    QTest::newRow("a branch switch") << Between([](World&, Repositories& repositories) {
        GitRepository& c = repositories.at("c");
        return c.createBranch(QStringLiteral("other"), QStringLiteral("HEAD~1")) &&
               c.switchTo(QStringLiteral("other"));
    }) << QStringList{"c"};
    // gc repacks the repository and leaves its history as it was. Its files do change, so the
    // repository is asked about once more although the figures stay the same.
    QTest::newRow("git gc") << Between([](World&, Repositories& repositories) {
        return repositories.at("a")
            .git({QStringLiteral("gc"), QStringLiteral("--quiet")})
            .has_value();
    }) << QStringList{"a"};
    // The clock stands at 23:58.
    QTest::newRow("a new day") << Between([](World& world, Repositories&) {
        // Five minutes on from shortly before midnight is the 19th. The kept counts are read again
        // for the new day, without git.
        world.clock.advance(5 * 60);
        return true;
    }) << QStringList();
    QTest::newRow("a suspend over three days") << Between([](World& world, Repositories&) {
        // Three days and an hour from shortly before midnight on the 18th end early on the 22nd.
        // The length of the gap makes no difference: only files that changed lead to a question.
        world.clock.advance(3 * 86'400 + 3'600);
        return true;
    }) << QStringList();
    QTest::newRow("a commit, then a new day") << Between([=](World& world, Repositories& r) {
        // The commit is made before the clock moves on, so it is dated the 18th and appears as
        // yesterday's in the refresh that first sees it.
        const bool committed = commitInB(world, r);
        world.clock.advance(5 * 60);
        return committed;
    }) << QStringList{"b"};
    QTest::newRow("a changed author filter") << Between([](World& world, Repositories&) {
        world.settings.setOnlyMyCommits(true);
        return true;
    }) << all;
    QTest::newRow("the clock set back a day") << Between([](World& world, Repositories&) {
        world.clock.advance(-86'400);
        return true;
    }) << all;
    // Ticks of the timer, not the wall clock, count: a suspended machine sees none.
    QTest::newRow("enough ticks since the last full refresh") << Between([](World& world,
                                                                            Repositories&) {
        // With an interval as long as the full refresh period, a single tick makes up the whole
        // period, so the very next one asks about everything.
        world.settings.setRefreshInterval(double(StreakManager::fullRefreshInterval.count()));
        world.manager.updateRefreshInterval();
        return true;
    }) << all;
}

// The timer at its shortest interval, over three repositories: idle ticks start no git at all,
// and after each change the figures are those of a refresh that asks about everything.
void StreakManagerTest::timedRefreshAsksGitOnlyWhatMoved() {
    QFETCH(Between, between);
    QFETCH(QStringList, asked);

    World world;
    world.clock.setLocalNow("2026-12-18T23:58:00");
    GitRuns runs(world);
    QVERIFY(runs.isReady());
    Repositories repositories;
    for (const char* name : {"a", "b", "c"})
        repositories.emplace(QString::fromLatin1(name), world.folder(QString::fromLatin1(name)));
    // Counting today, 729 days ago is day 730, the last of two years of 365 days, and one midnight
    // later it lies beyond that. In the same way b's commit of six days ago is on the first day of
    // the week strip. The rows that move the date thus test both edges.
    QVERIFY(repositories.at("a").init() && repositories.at("a").commitAt(world.daysAgo(729)) &&
            repositories.at("a").commitAt(world.daysAgo(2)) &&
            repositories.at("a").commitAt(world.daysAgo(1)));
    QVERIFY(repositories.at("b").init() && repositories.at("b").commitAt(world.daysAgo(6)) &&
            repositories.at("b").commitAt(world.daysAgo(0, 9)));
    // c gets two commits because the branch switch starts its new branch from HEAD~1.
    QVERIFY(repositories.at("c").init(QStringLiteral("work")) &&
            repositories.at("c").commitAt(world.daysAgo(3)) &&
            repositories.at("c").commitAt(world.daysAgo(0, 10)));
    QStringList paths;
    for (const char* name : {"a", "b", "c"}) {
        paths.append(repositories.at(QString::fromLatin1(name)).path());
        world.track(paths.constLast());
    }
    world.settings.setRefreshInterval(StreakManager::minimumRefreshInterval);
    world.manager.updateRefreshInterval();
    QCOMPARE(world.manager.refreshTimer().interval(), 10'000);
    world.refresh();
    QCOMPARE(world.manager.repositoryStats().size(), 3);
    runs.take({});

    // Three ticks ten seconds apart stay short of midnight, so no new day plays a part in them.
    for (int idle = 0; idle < 3; ++idle) {
        world.clock.advance(10);
        QVERIFY(tick(world));
    }
    // Stronger than comparing the list of repositories: git was not started at all, in any folder.
    QVERIFY(!runs.hasRun());

    QVERIFY(between(world, repositories));
    QVERIFY(tick(world));
    QStringList expected;
    for (const QString& name : asked)
        expected.append(repositories.at(name).path());
    QCOMPARE(runs.take(paths), expected);
    // A new manager has nothing kept and has to ask git for everything, so its figures are the
    // measure for those put together from kept answers.
    StreakManager full(world.git, world.settings, nullptr, world.clock);
    QCoro::waitFor(full.refresh());
    QCOMPARE(figures(world.manager), figures(full));
    // Asked once, a repository is quiet again.
    runs.take({});
    // One row set a long interval, with which every tick would be a full refresh. Back at the
    // shortest, the last tick shows that each change was taken in and is not asked about again.
    world.settings.setRefreshInterval(StreakManager::minimumRefreshInterval);
    world.manager.updateRefreshInterval();
    QVERIFY(tick(world));
    QVERIFY(!runs.hasRun());
}

// A repository whose log fails holds back no refresh after a change elsewhere: it is left to
// the timer, and its row keeps saying why it is missing.
void StreakManagerTest::changeLeavesAFailingRepositoryToTheTimer() {
    World world;
    GitRuns runs(world);
    QVERIFY(runs.isReady());
    const QString failing = world.repository(QStringLiteral("flaky"), {1});
    const QString fine = world.repository(QStringLiteral("fine"), {2});
    world.track(failing);
    world.track(fine);
    // Fails the log queries only, so the folder still counts as a repository: it is reported as
    // failed and not as skipped.
    QVERIFY(runs.failIn(failing));
    world.refresh();
    QCOMPARE(world.manager.repositoryStats().size(), 1);
    runs.take({});
    QSignalSpy failed(&world.manager, &StreakManager::repositoryFailed);

    QVERIFY(GitRepository(fine).commitAt(world.daysAgo(0, 11)));
    QCoro::waitFor(world.manager.refreshChanged({fine}));
    QCOMPARE(runs.take({failing, fine}), QStringList{fine});
    QCOMPARE(world.manager.hasCommittedToday(), true);
    // The spy was created after the first refresh, so this one report comes from the second, which
    // did not ask the failing repository. The kept error is published again.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), failing);

    // The failure ends without any change to the repository's files. The next tick asks again
    // because the last answer was a failure, not because something moved.
    QVERIFY(runs.failIn({}));
    QVERIFY(tick(world));
    QCOMPARE(runs.take({failing, fine}), QStringList{failing});
    QCOMPARE(world.manager.repositoryStats().size(), 2);
    // Today and two days ago come from one repository and yesterday from the other, so a streak of
    // 3 needs both.
    QCOMPARE(world.manager.currentStreak(), 3);
}

// What a change needs of git, wherever it comes from: a repository added is asked about
// alone, one switched off asks nothing, other authors ask about all; no tick, no button.
using SettingsChange = std::function<bool(World& world, const QString& c)>;
Q_DECLARE_METATYPE(SettingsChange)

void StreakManagerTest::settingsChangeRefreshesWhatItConcerns_data() {
    QTest::addColumn<SettingsChange>("change");
    QTest::addColumn<QStringList>("queried");
    QTest::addColumn<int>("rows");

    QTest::newRow("a repository added") << SettingsChange([](World& world, const QString& c) {
        world.track(c);
        return true;
    }) << QStringList{"c"} << 3;
    // The entry at index 1 is b. Its row goes and the rest is recounted from kept answers, so git
    // has nothing to do.
    QTest::newRow("a repository switched off") << SettingsChange([](World& world, const QString&) {
        QList<TrackedRepository> list = world.settings.trackedRepositories();
        list[1].isEnabled = false;
        world.settings.setTrackedRepositories(list);
        return true;
    }) << QStringList{} << 1;
    QTest::newRow("only my commits switched on")
        << SettingsChange([](World& world, const QString&) {
               world.settings.setOnlyMyCommits(true);
               return true;
           })
        << QStringList{"a", "b"} << 2;
    QTest::newRow("another program adds a repository to the file")
        << SettingsChange([](World& world, const QString& c) {
               // Watching starts before the other store writes, since the change has to be noticed
               // from the file alone. The second store stands for another process with its own
               // view of the same file.
               world.store.startWatching();
               DefaultsStore otherStore(world.store.filePath());
               AppSettings other(otherStore);
               other.addRepository(c, false);
               return true;
           })
        << QStringList{"c"} << 3;
    QTest::newRow("a discovery run finds one")
        << SettingsChange([](World& world, const QString& c) {
               // The watched folder is the repository itself, so the search has to accept its own
               // starting point as a find.
               world.settings.addWatchedFolder(c, 1);
               QCoro::waitFor(world.manager.runAutoDiscovery());
               return world.manager.lastDiscoveredRepos() == QStringList{c};
           })
        << QStringList{"c"} << 3;
}

void StreakManagerTest::settingsChangeRefreshesWhatItConcerns() {
    QFETCH(SettingsChange, change);
    QFETCH(QStringList, queried);
    QFETCH(int, rows);
    World world;
    // With the switch off, a refresh starts no discovery of its own. A run asked for directly
    // still works, and one of the rows does just that.
    world.settings.setAutoDiscoveryEnabled(false);
    GitRuns runs(world);
    QVERIFY(runs.isReady());
    const QString a = world.repository(QStringLiteral("a"), {0, 1});
    const QString b = world.repository(QStringLiteral("b"), {2});
    const QString c = world.repository(QStringLiteral("c"), {3});
    const QHash<QString, QString> paths{{"a", a}, {"b", b}, {"c", c}};
    world.track(a);
    world.track(b);
    world.refresh();
    runs.take({});
    QSignalSpy refreshed(&world.manager, &StreakManager::lastRefreshChanged);

    QVERIFY(change(world, c));

    QVERIFY(refreshed.wait(30'000));
    QTRY_VERIFY(!world.manager.isRefreshing());
    QStringList expected;
    // As the result of take() follows the order a, b, c, the names in a row have to be given in
    // that order too.
    for (const QString& name : queried)
        expected.append(paths.value(name));
    QCOMPARE(runs.take({a, b, c}), expected);
    QCOMPARE(world.manager.repositoryStats().size(), rows);
    StreakManager full(world.git, world.settings, nullptr, world.clock);
    QCoro::waitFor(full.refresh());
    QCOMPARE(figures(world.manager), figures(full));
}

// A refresh starts a discovery only if it is switched on, a folder is watched and the last scan is
// at least 300 seconds back. The limit itself counts as due. A scan dated in the future gives a
// negative age and is not due.
void StreakManagerTest::discoveryWhenDue_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("watch");
    QTest::addColumn<double>("secondsSinceScan"); // NaN: never scanned
    QTest::addColumn<bool>("expected");
    const double never = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("never scanned") << true << true << never << true;
    QTest::newRow("200 s ago") << true << true << 200.0 << false;
    QTest::newRow("just under 300 s") << true << true << 299.999 << false;
    QTest::newRow("exactly 300 s") << true << true << 300.0 << true;
    QTest::newRow("last scan in the future") << true << true << -5.0 << false;
    QTest::newRow("switched off") << false << true << never << false;
    QTest::newRow("no watched folder") << true << false << never << false;
}

void StreakManagerTest::discoveryWhenDue() {
    QFETCH(bool, enabled);
    QFETCH(bool, watch);
    QFETCH(double, secondsSinceScan);
    QFETCH(bool, expected);
    World world;
    const QString watched = world.folder(QStringLiteral("watched"));
    world.repository(QStringLiteral("watched/found"), {0});
    world.settings.setAutoDiscoveryEnabled(enabled);
    if (watch)
        world.settings.addWatchedFolder(watched, 5);
    // NaN stands for "never" because no real age can be mistaken for it; the setting is then left
    // untouched. Otherwise 300.0 becomes a scan 300,000 ms before now, and -5.0 one that lies
    // 5,000 ms ahead.
    if (!std::isnan(secondsSinceScan)) {
        world.settings.setLastAutoDiscoveryScan(
            world.clock.now().addMSecs(qint64(-secondsSinceScan * 1000)));
    }

    world.refresh();
    // The refresh does not wait for its discovery; the repositories it adds are then refreshed.
    QTRY_VERIFY(!world.manager.isScanning());
    QTRY_COMPARE(world.manager.repositoryStats().size(), expected ? 1 : 0);
    QCOMPARE(world.settings.trackedRepositories().size(), expected ? 1 : 0);
    if (expected)
        QCOMPARE(world.settings.lastAutoDiscoveryScan(), world.clock.now());
}

// The inner folder lies within the outer one and both are watched, so one repository is found
// twice and must be added once. The one tracked by hand is found too, but it stays marked as added
// by hand and is not reported as new.
void StreakManagerTest::discoveryAddsOnceAndKeepsManualEntries() {
    World world;
    const QString outer = world.folder(QStringLiteral("outer"));
    const QString inner = world.folder(QStringLiteral("outer/inner"));
    const QString a = world.repository(QStringLiteral("outer/inner/a"), {0});
    const QString manual = world.repository(QStringLiteral("outer/manual"), {0});
    world.track(manual);
    world.settings.addWatchedFolder(outer, 5);
    world.settings.addWatchedFolder(inner, 5);
    QSignalSpy scanning(&world.manager, &StreakManager::isScanningChanged);

    QCoro::waitFor(world.manager.runAutoDiscovery());

    QCOMPARE(world.manager.lastDiscoveredRepos(), QStringList{a});
    const QList<TrackedRepository> tracked = world.settings.trackedRepositories();
    QCOMPARE(tracked.size(), 2);
    QCOMPARE(tracked[0].path, manual);
    QCOMPARE(tracked[0].isAutoDiscovered, false);
    QCOMPARE(tracked[1].path, a);
    QCOMPARE(tracked[1].isAutoDiscovered, true);
    // Once when the search begins and once when it ends; two folders do not make two searches.
    QCOMPARE(scanning.size(), 2);
    QCOMPARE(world.manager.isScanning(), false);
    QCOMPARE(world.settings.lastAutoDiscoveryScan(), world.clock.now());

    // A second run finds nothing new.
    QCoro::waitFor(world.manager.runAutoDiscovery());
    QVERIFY(world.manager.lastDiscoveredRepos().isEmpty());
    QCOMPARE(world.settings.trackedRepositories().size(), 2);
}

void StreakManagerTest::discoveryPrunesWhatIsNoLongerFound() {
    World world;
    const QString first = world.folder(QStringLiteral("first"));
    const QString second = world.folder(QStringLiteral("second"));
    const QString kept = world.repository(QStringLiteral("first/kept"), {0});
    const QString deleted = world.repository(QStringLiteral("first/deleted"), {0});
    world.repository(QStringLiteral("second/elsewhere"), {0});
    world.settings.addWatchedFolder(first, 5);
    world.settings.addWatchedFolder(second, 5);
    QCoro::waitFor(world.manager.runAutoDiscovery());
    QCOMPARE(world.settings.trackedRepositories().size(), 3);

    QVERIFY(QDir(deleted).removeRecursively());
    QList<WatchedFolder> folders = world.settings.watchedFolders();
    // With its folder switched off, the repository under second is no longer found and goes as
    // well, although it still exists on disk. The deleted one and this one leave a single entry.
    folders[1].isEnabled = false;
    world.settings.setWatchedFolders(folders);
    QCoro::waitFor(world.manager.runAutoDiscovery());

    const QList<TrackedRepository> tracked = world.settings.trackedRepositories();
    QCOMPARE(tracked.size(), 1);
    QCOMPARE(tracked[0].path, kept);
}

// However much one run finds and prunes, the GUI thread waits for one write of the settings.
void StreakManagerTest::discoveryRunWritesOnce() {
    World world;
    const QString first = world.folder(QStringLiteral("first"));
    const QString second = world.folder(QStringLiteral("second"));
    const QString manual = world.repository(QStringLiteral("first/manual"), {0});
    const QString a = world.repository(QStringLiteral("first/a"), {0});
    const QString b = world.repository(QStringLiteral("first/b"), {0});
    const QString c = world.repository(QStringLiteral("second/c"), {0});
    world.track(manual);
    world.settings.addWatchedFolder(first, 5);
    world.settings.addWatchedFolder(second, 5);
    // Created after the manual entry was tracked, so it counts only what the discovery changes.
    QSignalSpy listChanged(&world.settings, &AppSettings::trackedRepositoriesChanged);
    SettingsWrites writes(world.settings, world.store.filePath());

    QCoro::waitFor(world.manager.runAutoDiscovery());
    QCOMPARE(writes.count(), 1);
    QCOMPARE(listChanged.size(), 1);
    QCOMPARE(world.manager.lastDiscoveredRepos(), (QStringList{a, b, c}));

    // Adds one and prunes one.
    QVERIFY(QDir(b).removeRecursively());
    const QString d = world.repository(QStringLiteral("second/d"), {0});
    // Moves the clock so that the second run has a new time to record; the comparison with now at
    // the end would otherwise pass with the first run's time.
    world.clock.advance(1);
    SettingsWrites again(world.settings, world.store.filePath());
    QCoro::waitFor(world.manager.runAutoDiscovery());
    QCOMPARE(again.count(), 1);
    QCOMPARE(listChanged.size(), 2);
    QCOMPARE(world.manager.lastDiscoveredRepos(), QStringList{d});
    QStringList paths;
    for (const TrackedRepository& repository : world.settings.trackedRepositories())
        paths.append(repository.path);
    // Earlier entries keep their places, the missing one is taken out and the new one is added at
    // the end.
    QCOMPARE(paths, (QStringList{manual, a, c, d}));
    QCOMPARE(world.settings.lastAutoDiscoveryScan(), world.clock.now());
    QCOMPARE(world.store.dateValue(QStringLiteral("lastAutoDiscoveryScan")),
             std::optional(world.clock.now()));
}

// With no folder enabled there is no search at all. This differs from a search that finds nothing:
// the repository found earlier stays tracked, the time of the last scan is kept and no scan is
// announced.
void StreakManagerTest::discoveryWithoutEnabledFoldersChangesNothing() {
    World world;
    const QString watched = world.folder(QStringLiteral("watched"));
    world.repository(QStringLiteral("watched/r"), {0});
    world.settings.addWatchedFolder(watched, 5);
    QCoro::waitFor(world.manager.runAutoDiscovery());
    const QDateTime scanned = world.settings.lastAutoDiscoveryScan();

    QList<WatchedFolder> folders = world.settings.watchedFolders();
    folders[0].isEnabled = false;
    world.settings.setWatchedFolders(folders);
    // Ten minutes on, a run that recorded its time would leave a value other than the one
    // remembered.
    world.clock.advance(600);
    QSignalSpy scanning(&world.manager, &StreakManager::isScanningChanged);
    QCoro::waitFor(world.manager.runAutoDiscovery());

    QCOMPARE(world.settings.trackedRepositories().size(), 1);
    QCOMPARE(world.settings.lastAutoDiscoveryScan(), scanned);
    QCOMPARE(scanning.size(), 0);
}

void StreakManagerTest::forcedDiscoveryIgnoresTheSwitch() {
    World world;
    const QString watched = world.folder(QStringLiteral("watched"));
    const QString r = world.repository(QStringLiteral("watched/r"), {0});
    world.settings.setAutoDiscoveryEnabled(false);
    world.settings.addWatchedFolder(watched, 5);
    // A scan at this very moment means that no discovery is due, and the switch is off too, so
    // both reasons to hold back are present.
    world.settings.setLastAutoDiscoveryScan(world.clock.now());
    QSignalSpy lastScan(&world.settings, &AppSettings::lastAutoDiscoveryScanChanged);

    QCoro::waitFor(world.manager.forceAutoDiscovery());

    QCOMPARE(world.manager.lastDiscoveredRepos(), QStringList{r});
    QCOMPARE(lastScan.size(), 2); // cleared first, then stamped
    QCOMPARE(world.settings.lastAutoDiscoveryScan(), world.clock.now());
}

// A run asked for while one searches does not start beside it: the one running searches again,
// and sees what was added meanwhile.
void StreakManagerTest::discoveriesNeverInterleave() {
    World world;
    world.settings.setAutoDiscoveryEnabled(false);
    const QString first = world.folder(QStringLiteral("first"));
    const QString second = world.folder(QStringLiteral("second"));
    const QString a = world.repository(QStringLiteral("first/a"), {0});
    const QString b = world.repository(QStringLiteral("second/b"), {0});
    world.settings.addWatchedFolder(first, 5);
    QSignalSpy runs(&world.settings, &AppSettings::lastAutoDiscoveryScanChanged);

    // The search begins within the call and is reported at once. The next lines therefore act
    // while it runs.
    QCoro::Task<void> running = world.manager.runAutoDiscovery();
    QVERIFY(world.manager.isScanning());
    // Added after the first search has begun. It is the second search that has to find what lies
    // in it.
    world.settings.addWatchedFolder(second, 5);
    QCoro::Task<void> asked = world.manager.forceAutoDiscovery();
    QVERIFY(!asked.isReady());
    QCoro::waitFor(std::move(running));
    QCoro::waitFor(std::move(asked));

    // Cleared by the forced run, then stamped by each of the two searches, one after the other.
    QCOMPARE(runs.size(), 3);
    QCOMPARE(world.manager.isScanning(), false);
    // The list describes the last search alone. The first one found a, so only b is new to the
    // second, while both end up tracked.
    QCOMPARE(world.manager.lastDiscoveredRepos(), QStringList{b});
    QStringList tracked;
    for (const TrackedRepository& repository : world.settings.trackedRepositories())
        tracked.append(repository.path);
    QCOMPARE(tracked, (QStringList{a, b}));
}

// The search of a watched folder that holds a mount that does not answer runs beside the
// refreshes: they publish, and a commit shows, while it waits.
void StreakManagerTest::watchedFolderOnAHungMountHoldsNoRefresh() {
    World world;
    const QString watched = world.folder(QStringLiteral("watched"));
    const QString healthy = world.repository(QStringLiteral("watched/healthy"), {1});
    const QString source = world.folder(QStringLiteral("source"));
    world.repository(QStringLiteral("source/remote"), {5});
    // The mount gives no answer from the start, so the first search that reaches it gets stuck.
    HangingMount mount(source, HangingMount::Start::Hung);
    if (!mount.isAvailable())
        QSKIP(qPrintable(mount.problem()));
    // Links the mount into the watched folder, beside a healthy repository. The search has to
    // follow the link to meet it.
    QVERIFY(QFile::link(mount.path(), watched + QStringLiteral("/mount")));
    // If a check fails, the test returns while the search still waits on the mount. The guard lets
    // it go before the mount and the world are destroyed. On success release() has already been
    // called once by then.
    const auto release = qScopeGuard([&] { mount.release(); });
    world.track(healthy);
    world.settings.addWatchedFolder(watched, 5);
    world.settings.setAutoDiscoveryEnabled(true);

    world.refresh();
    QVERIFY(world.manager.isScanning());
    QVERIFY(world.manager.lastRefresh().isValid());
    QCOMPARE(world.manager.currentStreak(), 1);
    QVERIFY(GitRepository(healthy).commitAt(world.daysAgo(0, 11)));
    QCoro::waitFor(world.manager.refreshChanged({healthy}));
    QCOMPARE(world.manager.currentStreak(), 2);
    // The search is still waiting, so both refreshes above were published beside it and not after
    // it.
    QVERIFY(world.manager.isScanning());

    mount.release();
    QTRY_VERIFY_WITH_TIMEOUT(!world.manager.isScanning(), 30'000);
    // The path goes through the link and is not resolved to its source. The healthy repository was
    // tracked by hand before and so is not among the new ones.
    QCOMPARE(world.manager.lastDiscoveredRepos(),
             QStringList{watched + QStringLiteral("/mount/remote")});
    QTRY_COMPARE_WITH_TIMEOUT(world.manager.repositoryStats().size(), 2, 30'000);
}

// A search given up at its deadline found nothing new and lost nothing: the repositories found
// there before stay tracked.
void StreakManagerTest::unansweredFolderKeepsItsRepositories() {
    World world;
    world.settings.setAutoDiscoveryEnabled(false);
    // Short deadlines, so that giving up on the mount takes seconds.
    world.git.setTimeout(2s);
    world.git.setResponseTimeout(1s);
    const QString source = world.folder(QStringLiteral("source"));
    world.repository(QStringLiteral("source/remote"), {5});
    const QString other = world.folder(QStringLiteral("other"));
    const QString found = world.repository(QStringLiteral("other/found"), {1});
    HangingMount mount(source);
    if (!mount.isAvailable())
        QSKIP(qPrintable(mount.problem()));
    const auto release = qScopeGuard([&] { mount.release(); });
    world.settings.addWatchedFolder(mount.path(), 5);
    QCoro::waitFor(world.manager.runAutoDiscovery());
    const QString remote = mount.path() + QStringLiteral("/remote");
    QCOMPARE(world.manager.lastDiscoveredRepos(), QStringList{remote});

    // The first run has found the repository on the mount, so there is an entry that the next one
    // could wrongly remove.
    mount.hang();
    world.settings.addWatchedFolder(other, 5);
    QCoro::waitFor(world.manager.runAutoDiscovery());

    QCOMPARE(world.manager.lastDiscoveredRepos(), QStringList{found});
    QStringList tracked;
    for (const TrackedRepository& repository : world.settings.trackedRepositories())
        tracked.append(repository.path);
    // A repository is removed only if the search of its folder came to an end without it. This
    // search was cut off and proves nothing, so the entry stays, and the answer from the other
    // folder is used all the same.
    QCOMPARE(tracked, (QStringList{remote, found}));
    mount.release();
    // The new entries lead to a refresh that may also touch the mount, so it is released and the
    // refresh awaited before the test ends.
    QTRY_VERIFY_WITH_TIMEOUT(!world.manager.isRefreshing(), 30'000);
}

void StreakManagerTest::timerPeriod_data() {
    QTest::addColumn<double>("setting");
    QTest::addColumn<int>("expectedMs");
    QTest::newRow("default") << 300.0 << 300'000;
    QTest::newRow("an hour") << 3600.0 << 3'600'000;
    // Settings can be edited by hand, so the interval is limited here and not trusted to lie in
    // range. Anything under ten seconds becomes ten.
    QTest::newRow("hand-edited tiny") << 0.001 << 10'000;
    // The upper limit is 24 days, or 2,073,600,000 ms. QTimer takes its interval as an int, which
    // ends at 2,147,483,647; 25 days would no longer fit.
    QTest::newRow("hand-edited huge") << 1e12 << 24 * 24 * 3600 * 1000;
    // NaN compares false with both limits, so it needs a result of its own: the shortest interval.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 10'000;
}

void StreakManagerTest::timerPeriod() {
    QFETCH(double, setting);
    QFETCH(int, expectedMs);
    QCOMPARE(StreakManager::refreshTimerIntervalMs(setting), expectedMs);
}

void StreakManagerTest::timerChangesOnlyWhenAsked() {
    World world;
    // Changing the setting leaves the running timer alone until the manager is told to take it
    // over.
    world.settings.setRefreshInterval(3600);
    QCOMPARE(world.manager.refreshTimer().interval(), 300'000);
    world.manager.updateRefreshInterval();
    QCOMPARE(world.manager.refreshTimer().interval(), 3'600'000);
    QVERIFY(world.manager.refreshTimer().isActive());
    // The timer was started anew with the whole hour and did not keep the rest of the old
    // interval. Ten seconds are left as room for a slow machine.
    QVERIFY(world.manager.refreshTimer().remainingTime() > 3'590'000);
}

void StreakManagerTest::timerTickRefreshes() {
    World world;
    world.track(world.repository(QStringLiteral("r"), {0}));
    QTimer& timer = const_cast<QTimer&>(world.manager.refreshTimer());
    QTimerEvent tick(timer.timerId());
    // The event is delivered synchronously, so the refresh has begun by the time this returns and
    // can be checked in the next line.
    QCoreApplication::sendEvent(&timer, &tick);
    QVERIFY(world.manager.isRefreshing());
    QTRY_VERIFY(world.manager.lastRefresh().isValid());
    QCOMPARE(world.manager.currentStreak(), 1);
}

void StreakManagerTest::oneShotScheduleArmsNoTimer_data() {
    QTest::addColumn<StreakManager::Schedule>("schedule");
    QTest::addColumn<int>("refreshes");
    QTest::newRow("repeating") << StreakManager::Schedule::Repeating << 2;
    QTest::newRow("none") << StreakManager::Schedule::None << 1;
}

// The interval passes while git is still busy: a timer that runs asks for one more refresh,
// and the refresh awaited goes on with it before it returns.
void StreakManagerTest::oneShotScheduleArmsNoTimer() {
    QFETCH(StreakManager::Schedule, schedule);
    QFETCH(int, refreshes);

    World world;
    world.track(world.repository(QStringLiteral("r"), {0}));
    world.settings.setRefreshInterval(StreakManager::minimumRefreshInterval);
    GitGate gate(world);
    QVERIFY(gate.isReady());
    StreakManager manager(world.git, world.settings, nullptr, world.clock, schedule);
    // Even an explicit request to take over the interval must not start the timer of a manager
    // that has no schedule.
    manager.updateRefreshInterval();
    QSignalSpy finished(&manager, &StreakManager::lastRefreshChanged);

    QCoro::Task<void> once = manager.refresh();
    QVERIFY(gate.waitUntilStarted());
    world.clock.advance(2 * qint64(StreakManager::minimumRefreshInterval));
    QTimer& timer = const_cast<QTimer&>(manager.refreshTimer());
    QCOMPARE(timer.isActive(), schedule == StreakManager::Schedule::Repeating);
    QCOMPARE(manager.dayTimer() != nullptr, schedule == StreakManager::Schedule::Repeating);
    // An inactive timer has no valid id to address an event to. Without a schedule there is no
    // tick, and so one refresh instead of two.
    if (timer.isActive()) {
        QTimerEvent tick(timer.timerId());
        QCoreApplication::sendEvent(&timer, &tick);
    }
    QVERIFY(gate.open());
    QCoro::waitFor(std::move(once));

    QCOMPARE(finished.size(), refreshes);
    QCOMPARE(manager.currentStreak(), 1);
}

void StreakManagerTest::newDayOrClockJumpRefreshes_data() {
    QTest::addColumn<QString>("wallClock");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<bool>("committedToday");

    // From 23:59:30 on the 18th, with commits on the 17th and the 18th.
    QTest::newRow("midnight passes") << "2026-12-19T00:00:32" << QDate(2026, 12, 19) << false;
    QTest::newRow("asleep for a day and more")
        << "2026-12-20T09:00:00" << QDate(2026, 12, 20) << false;
    // On the 17th the commit of that day counts as today's and the one of the 18th lies in the
    // future, so the answer is yes. The week strip has to end on the 17th.
    QTest::newRow("clock set back a day") << "2026-12-17T23:00:00" << QDate(2026, 12, 17) << true;
    // The date is the same, but twenty seconds have gone by on the wall clock that the timer did
    // not see, and that is enough for a refresh.
    QTest::newRow("woke before midnight") << "2026-12-18T23:59:50" << QDate(2026, 12, 18) << true;
}

// The wall clock moves on without the refresh timer: the figures follow it at once.
void StreakManagerTest::newDayOrClockJumpRefreshes() {
    QFETCH(QString, wallClock);
    QFETCH(QDate, today);
    QFETCH(bool, committedToday);

    World world;
    world.clock.setLocalNow("2026-12-18T23:59:30");
    world.track(world.repository(QStringLiteral("r"), {0, 1}));
    world.refresh();
    QVERIFY(world.manager.hasCommittedToday());
    QSignalSpy finished(&world.manager, &StreakManager::lastRefreshChanged);

    world.clock.setLocalNow(wallClock.toLatin1().constData());
    // What the timer's shot or its minute's look does.
    world.manager.dayTimer()->check();
    QTRY_COMPARE(finished.size(), 1);

    // The strip always ends with today, so its last date tells which day the refresh took it to
    // be.
    QCOMPARE(world.manager.commitHistory().last().date, today);
    QCOMPARE(world.manager.hasCommittedToday(), committedToday);
    // Without a schedule this manager arms no timer, so it does its one refresh and nothing else.
    StreakManager fresh(world.git, world.settings, nullptr, world.clock,
                        StreakManager::Schedule::None);
    QCoro::waitFor(fresh.refresh());
    QCOMPARE(figures(world.manager), figures(fresh));
}

// Starts the tests with a QCoreApplication, so no display is needed, while the event loop that
// D-Bus, timers and coroutines depend on is there. The include below brings in the generated code
// for the classes with Q_OBJECT that are defined in this source file itself.
QTEST_GUILESS_MAIN(StreakManagerTest)
#include "tst_streakmanager.moc"
