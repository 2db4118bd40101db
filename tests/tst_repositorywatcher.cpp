#include "CapturedLog.h"
#include "GitRepository.h"
#include "ShellScript.h"
#include "TestEnvironment.h"
#include "models/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "services/GitService.h"
#include "services/RepositoryWatcher.h"
#include "services/StreakManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Long enough that the git commands of a burst, one after another, fall within it.
constexpr auto quietPeriod = 500ms;
// Long enough for a refresh that should not come to have come.
constexpr int settleMs = 3 * int(quietPeriod.count());

const char* const limitChildVariable = "TALLOWICK_TEST_WATCH_LIMIT_CHILD";

// A manager with live updates over repositories of its own; the timer never fires in a test.
struct World {
    QTemporaryDir dir;
    DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    AppSettings settings{store};
    GitService git;
    StreakManager manager{git, settings, nullptr};
    CapturedLog log;

    World() {
        settings.setAutoDiscoveryEnabled(false);
        settings.setRefreshInterval(3600);
        manager.updateRefreshInterval();
    }

    QString folder(const QString& name) const { return dir.filePath(name); }
    // A repository with one commit yesterday, tracked.
    GitRepository repository(const QString& name) {
        GitRepository repo(folder(name));
        if (!repo.init() || !repo.commitAt(QDateTime::currentDateTime().addDays(-1)))
            qWarning() << "fixture repository failed";
        settings.addRepository(repo.path(), false);
        return repo;
    }
    void refreshOnce() { QCoro::waitFor(manager.refresh()); }
};

bool commitNow(GitRepository& repo) {
    return repo.commitAt(QDateTime::currentDateTime());
}

} // namespace

class RepositoryWatcherTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::isolate(); }

    void watchPaths_data();
    void watchPaths();
    void oneRefreshAfterQuietPeriod_data();
    void oneRefreshAfterQuietPeriod();
    void reportNamesTheRepositoriesThatChanged_data();
    void reportNamesTheRepositoriesThatChanged();
    void refreshAfterACommitAsksOnlyThatRepository();
    void changesAfterReplacedFilesAreSeen();
    void watchesFollowTrackedRepositories();
    void watchLimitIsReportedOnce();
};

void RepositoryWatcherTest::watchPaths_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("tracked");
    QTest::addColumn<QStringList>("expected");
    // Paths relative to the test folder; "repo" is a repository with one commit.
    QTest::newRow("plain repository")
        << ""
        << "repo" << QStringList{"repo/.git/refs/heads", "repo/.git/logs/HEAD"};
    QTest::newRow("packed refs") << "pack"
                                 << "repo"
                                 << QStringList{"repo/.git/refs/heads", "repo/.git/packed-refs",
                                                "repo/.git/logs/HEAD"};
    QTest::newRow("linked worktree")
        << "worktree"
        << "wt" << QStringList{"repo/.git/refs/heads", "repo/.git/worktrees/wt/logs/HEAD"};
    QTest::newRow("gitdir file, relative")
        << "gitfile"
        << "linked" << QStringList{"repo/.git/refs/heads", "repo/.git/logs/HEAD"};
    QTest::newRow("bare repository")
        << "bare"
        << "bare.git" << QStringList{"bare.git/refs/heads", "bare.git/packed-refs"};
    QTest::newRow("branch in a subfolder")
        << "nested"
        << "repo"
        << QStringList{"repo/.git/refs/heads", "repo/.git/refs/heads/release",
                       "repo/.git/logs/HEAD"};
    QTest::newRow("HEAD pointing out of refs/heads")
        << "escape"
        << "repo" << QStringList{"repo/.git/refs/heads", "repo/.git/logs/HEAD"};
    QTest::newRow("gitdir file naming nothing") << "badgitfile"
                                                << "linked" << QStringList{};
    QTest::newRow("not a repository") << ""
                                      << "plain" << QStringList{};
}

void RepositoryWatcherTest::watchPaths() {
    QFETCH(QString, setup);
    QFETCH(QString, tracked);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const auto at = [&](const QString& relative) { return dir.filePath(relative); };
    GitRepository repo(at(QStringLiteral("repo")));
    QVERIFY(repo.init());
    QVERIFY(repo.commitAt(QDateTime::currentDateTime()));
    QVERIFY(QDir().mkpath(at(QStringLiteral("plain"))));
    const auto writeFile = [&](const QString& relative, const QByteArray& bytes) {
        QFile file(at(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };

    if (setup == QLatin1String("pack")) {
        QVERIFY(repo.git({QStringLiteral("pack-refs"), QStringLiteral("--all")}));
    } else if (setup == QLatin1String("worktree")) {
        QVERIFY(repo.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-b"),
                          QStringLiteral("side"), at(QStringLiteral("wt"))}));
    } else if (setup == QLatin1String("gitfile")) {
        QVERIFY(QDir().mkpath(at(QStringLiteral("linked"))));
        writeFile(QStringLiteral("linked/.git"), "gitdir: ../repo/.git\n");
    } else if (setup == QLatin1String("badgitfile")) {
        QVERIFY(QDir().mkpath(at(QStringLiteral("linked"))));
        writeFile(QStringLiteral("linked/.git"), "gitdir: ../nowhere\n");
    } else if (setup == QLatin1String("bare")) {
        QVERIFY(repo.git({QStringLiteral("clone"), QStringLiteral("--quiet"),
                          QStringLiteral("--bare"), repo.path(), at(QStringLiteral("bare.git"))}));
    } else if (setup == QLatin1String("nested")) {
        QVERIFY(repo.createBranch(QStringLiteral("release/2.x")));
        QVERIFY(repo.switchTo(QStringLiteral("release/2.x")));
    } else if (setup == QLatin1String("fifo")) {
        const QByteArray head = QFile::encodeName(at(QStringLiteral("repo/.git/HEAD")));
        QVERIFY(QFile::remove(at(QStringLiteral("repo/.git/HEAD"))));
        QCOMPARE(::mkfifo(head.constData(), 0600), 0);
    } else if (setup == QLatin1String("escape")) {
        QVERIFY(QDir().mkpath(at(QStringLiteral("outside"))));
        writeFile(QStringLiteral("repo/.git/HEAD"), "ref: refs/heads/../../../../outside/x\n");
    }

    QStringList expectedPaths;
    for (const QString& relative : expected)
        expectedPaths.append(at(relative));
    QCOMPARE(RepositoryWatcher::watchPaths(at(tracked)), expectedPaths);
}

void RepositoryWatcherTest::oneRefreshAfterQuietPeriod_data() {
    QTest::addColumn<QList<QStringList>>("steps");
    const QStringList commit{QStringLiteral("commit")};
    QTest::newRow("a commit") << QList<QStringList>{commit};
    QTest::newRow("a burst of commits") << QList<QStringList>{commit, commit, commit, commit};
    QTest::newRow("a reset") << QList<QStringList>{
        {QStringLiteral("reset"), QStringLiteral("--soft"), QStringLiteral("HEAD~1")}};
    QTest::newRow("a branch moved by update-ref")
        << QList<QStringList>{{QStringLiteral("update-ref"), QStringLiteral("refs/heads/main"),
                               QStringLiteral("HEAD~1")}};
    QTest::newRow("refs packed") << QList<QStringList>{
        {QStringLiteral("pack-refs"), QStringLiteral("--all")}};
}

void RepositoryWatcherTest::oneRefreshAfterQuietPeriod() {
    QFETCH(QList<QStringList>, steps);
    World world;
    GitRepository repo = world.repository(QStringLiteral("repo"));
    QVERIFY(commitNow(repo));
    world.manager.enableLiveUpdates(quietPeriod);
    world.refreshOnce();
    QSignalSpy refreshes(&world.manager, &StreakManager::lastRefreshChanged);

    QElapsedTimer sinceLastChange;
    for (const QStringList& step : steps) {
        if (step == QStringList{QStringLiteral("commit")})
            QVERIFY(commitNow(repo));
        else
            QVERIFY(repo.git(step));
        sinceLastChange.start();
    }
    QTRY_COMPARE_WITH_TIMEOUT(refreshes.count(), 1, 10'000);
    // The last change came a little before git returned, and timers may fire a little early.
    QVERIFY2(sinceLastChange.elapsed() >= quietPeriod.count() * 8 / 10,
             qPrintable(QString::number(sinceLastChange.elapsed())));
    // Nor does the refresh's own git work count as a change.
    QTest::qWait(settleMs);
    QCOMPARE(refreshes.count(), 1);
}

void RepositoryWatcherTest::reportNamesTheRepositoriesThatChanged_data() {
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QStringList>("reported");
    QTest::newRow("one of them") << "second" << QStringList{"second"};
    QTest::newRow("two in one burst") << "second first" << QStringList{"first", "second"};
    // A worktree's branch lives among the refs it shares with its repository.
    QTest::newRow("a linked worktree") << "worktree" << QStringList{"first", "worktree"};
}

void RepositoryWatcherTest::reportNamesTheRepositoriesThatChanged() {
    QFETCH(QString, changes);
    QFETCH(QStringList, reported);
    World world;
    std::map<QString, GitRepository> repos;
    for (const char* name : {"first", "second", "third"})
        repos.emplace(QString::fromLatin1(name), world.repository(QString::fromLatin1(name)));
    if (changes.contains(QStringLiteral("worktree"))) {
        const QString worktree = world.folder(QStringLiteral("worktree"));
        QVERIFY(repos.at(QStringLiteral("first"))
                    .git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-b"),
                          QStringLiteral("side"), worktree}));
        world.settings.addRepository(worktree, false);
        repos.emplace(QStringLiteral("worktree"), GitRepository(worktree));
    }
    RepositoryWatcher watcher(world.settings, quietPeriod);
    QSignalSpy reports(&watcher, &RepositoryWatcher::repositoriesChanged);

    for (const QString& name : changes.split(u' '))
        QVERIFY(commitNow(repos.at(name)));
    QTRY_COMPARE_WITH_TIMEOUT(reports.count(), 1, 10'000);
    QStringList expected;
    for (const QString& name : reported)
        expected.append(repos.at(name).path());
    QCOMPARE(reports.first().first().toStringList(), expected);
    // Each report names what changed since the one before.
    QVERIFY(commitNow(repos.at(QStringLiteral("third"))));
    QTRY_COMPARE_WITH_TIMEOUT(reports.count(), 2, 10'000);
    QCOMPARE(reports.last().first().toStringList(),
             QStringList{repos.at(QStringLiteral("third")).path()});
}

void RepositoryWatcherTest::refreshAfterACommitAsksOnlyThatRepository() {
    World world;
    GitRepository quiet = world.repository(QStringLiteral("quiet"));
    GitRepository busy = world.repository(QStringLiteral("busy"));
    const QString runs = world.folder(QStringLiteral("git-runs"));
    const QString fakeGit = world.folder(QStringLiteral("git"));
    QVERIFY(writeShellScript(fakeGit, "pwd -P >> '" + QFile::encodeName(runs) +
                                          "'\nexec /usr/bin/git \"$@\"\n"));
    world.git.setGitExecutable(fakeGit);
    world.manager.enableLiveUpdates(quietPeriod);
    world.refreshOnce();
    QVERIFY(QFile::remove(runs));
    QSignalSpy refreshes(&world.manager, &StreakManager::lastRefreshChanged);

    QVERIFY(commitNow(busy));
    QTRY_COMPARE_WITH_TIMEOUT(refreshes.count(), 1, 10'000);

    QFile log(runs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    const QSet<QByteArray> folders(lines.cbegin(), lines.cend());
    QCOMPARE(folders,
             QSet<QByteArray>{QFile::encodeName(QFileInfo(busy.path()).canonicalFilePath())});
    QCOMPARE(world.manager.hasCommittedToday(), true);
    QCOMPARE(world.manager.totalCommitsThisWeek(), 3);
    QCOMPARE(world.manager.repositoryStats().size(), 2);
    QCOMPARE(world.manager.repositoryStats().constFirst().path, busy.path());
}

void RepositoryWatcherTest::changesAfterReplacedFilesAreSeen() {
    World world;
    GitRepository repo = world.repository(QStringLiteral("repo"));
    QVERIFY(repo.createBranch(QStringLiteral("other")));
    QVERIFY(repo.git({QStringLiteral("pack-refs"), QStringLiteral("--all")}));
    world.manager.enableLiveUpdates(quietPeriod);
    QSignalSpy refreshes(&world.manager, &StreakManager::lastRefreshChanged);
    const QString packedRefs = repo.path() + QStringLiteral("/.git/packed-refs");
    QVERIFY(world.manager.repositoryWatcher()->watchedPaths().contains(packedRefs));

    // Each rewrites packed-refs alone, by a new file renamed over the old one.
    QVERIFY(repo.createBranch(QStringLiteral("third")));
    QVERIFY(repo.git({QStringLiteral("pack-refs"), QStringLiteral("--all")}));
    QTRY_COMPARE_WITH_TIMEOUT(refreshes.count(), 1, 10'000);
    QVERIFY(repo.git(
        {QStringLiteral("update-ref"), QStringLiteral("-d"), QStringLiteral("refs/heads/other")}));
    QTRY_COMPARE_WITH_TIMEOUT(refreshes.count(), 2, 10'000);
    QVERIFY(repo.git(
        {QStringLiteral("update-ref"), QStringLiteral("-d"), QStringLiteral("refs/heads/third")}));
    QTRY_COMPARE_WITH_TIMEOUT(refreshes.count(), 3, 10'000);

    // The figures follow: a commit now starts today's count.
    QCOMPARE(world.manager.hasCommittedToday(), false);
    QVERIFY(commitNow(repo));
    QTRY_COMPARE_WITH_TIMEOUT(refreshes.count(), 4, 10'000);
    QCOMPARE(world.manager.hasCommittedToday(), true);
}

void RepositoryWatcherTest::watchesFollowTrackedRepositories() {
    World world;
    GitRepository kept = world.repository(QStringLiteral("kept"));
    GitRepository removed = world.repository(QStringLiteral("removed"));
    GitRepository disabled = world.repository(QStringLiteral("disabled"));
    world.manager.enableLiveUpdates(quietPeriod);
    const RepositoryWatcher& watcher = *world.manager.repositoryWatcher();
    const auto watches = [&](const GitRepository& repo) {
        for (const QString& path : watcher.watchedPaths()) {
            if (path.startsWith(repo.path() + u'/'))
                return true;
        }
        return false;
    };
    QVERIFY(watches(kept) && watches(removed) && watches(disabled));

    QList<TrackedRepository> repositories = world.settings.trackedRepositories();
    world.settings.removeRepository(repositories[1]);
    repositories = world.settings.trackedRepositories();
    repositories[1].isEnabled = false;
    world.settings.setTrackedRepositories(repositories);
    QVERIFY(watches(kept));
    QVERIFY(!watches(removed));
    QVERIFY(!watches(disabled));

    QSignalSpy refreshes(&world.manager, &StreakManager::lastRefreshChanged);
    QVERIFY(commitNow(removed));
    QVERIFY(commitNow(disabled));
    QTest::qWait(settleMs);
    QCOMPARE(refreshes.count(), 0);

    // One added later is watched at once.
    GitRepository added = world.repository(QStringLiteral("added"));
    QVERIFY(watches(added));
    QVERIFY(commitNow(added));
    QTRY_COMPARE_WITH_TIMEOUT(refreshes.count(), 1, 10'000);
}

// The limit is the system's; a user namespace of the test's own gets a small one.
void RepositoryWatcherTest::watchLimitIsReportedOnce() {
    if (!qEnvironmentVariableIsSet(limitChildVariable)) {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            QSKIP("unshare is not installed");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(limitChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(unshare, {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                              QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("echo 4 > /proc/sys/user/max_inotify_watches || "
                                             "exit 77; exec \"$0\" watchLimitIsReportedOnce"),
                              QCoreApplication::applicationFilePath()});
        QVERIFY(child.waitForFinished(120'000));
        if (child.exitCode() == 77 || child.exitStatus() != QProcess::NormalExit)
            QSKIP("no user namespace with its own watch limit here");
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
        return;
    }

    World world;
    // Two watches each: refs/heads and the HEAD log.
    QList<GitRepository> repos;
    for (const char* name : {"first", "second", "third", "fourth"})
        repos.append(world.repository(QString::fromLatin1(name)));
    world.manager.enableLiveUpdates(quietPeriod);
    const RepositoryWatcher& watcher = *world.manager.repositoryWatcher();
    QVERIFY(watcher.isAtWatchLimit());
    QCOMPARE(watcher.watchedPaths().size(), 4);
    QCOMPARE(world.log.lines().size(), 1);
    QVERIFY2(world.log.lines()[0].contains(QStringLiteral("limit of file watches")),
             qPrintable(world.log.lines()[0]));

    // Watched repositories still refresh, and the refusal is not said again.
    const QString watched = watcher.watchedPaths().first();
    const auto repo = std::find_if(repos.begin(), repos.end(), [&](const GitRepository& r) {
        return watched.startsWith(r.path() + u'/');
    });
    QVERIFY(repo != repos.end());
    QSignalSpy refreshes(&world.manager, &StreakManager::lastRefreshChanged);
    QVERIFY(commitNow(*repo));
    QTRY_COMPARE_WITH_TIMEOUT(refreshes.count(), 1, 10'000);
    world.repository(QStringLiteral("fifth"));
    QCOMPARE(world.log.lines().size(), 1);
}

QTEST_GUILESS_MAIN(RepositoryWatcherTest)
#include "tst_repositorywatcher.moc"
