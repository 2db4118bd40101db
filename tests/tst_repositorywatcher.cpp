/*
 * Checks which folders of a repository are watched, which changes are reported, and how
 * StreakManager refreshes from those reports, using real git repositories in temporary folders.
 * Most tests hold the quiet period at an hour and ask for the report themselves, so that timing
 * does not decide the result; others use 50 ms and wait for the signal. A watcher looks at folders
 * in the background, so a test has to wait with settled() or isQuiet() before making the change it
 * wants to see. The last two tests cover a system limit on watches and a mount that stops
 * answering, and skip themselves where the system does not allow the setup.
 */
#include "CapturedLog.h"
#include "GitRepository.h"
#include "HangingMount.h"
#include "ShellScript.h"
#include "TestEnvironment.h"
#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "streak/StreakManager.h"
#include "watch/RepositoryWatcher.h"
#include "watch/WatchTargets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// So long that no test sees it end: those tests take their reports with reportPendingChanges().
constexpr std::chrono::milliseconds heldQuietPeriod = 1h;
// For the tests that let the quiet period end by itself.
constexpr auto shortQuietPeriod = 50ms;
// An upper bound only: the waits end as soon as their condition holds, so a large value costs time
// just when something fails.
constexpr int waitMs = 10'000;

// These carry watchLimitIsReportedOnce() into its child process: the first marks the child, the
// second holds the number of watches it may use.
const char* const limitChildVariable = "TALLOWICK_TEST_WATCH_LIMIT_CHILD";
const char* const limitVariable = "TALLOWICK_TEST_WATCH_LIMIT";

// Dated now and so counted as today's, in contrast to the fixture commits dated yesterday.
bool commitNow(GitRepository& repo) {
    return repo.commitAt(QDateTime::currentDateTime());
}

// Whether the watcher is done looking at folders; one that does not answer is given up at its
// deadline.
bool settled(const RepositoryWatcher& watcher) {
    // Waits with the event loop running, so that results delivered to this thread can arrive.
    // False means that the time ran out.
    return QTest::qWaitFor([&] { return !watcher.isUpdatingWatches(); }, waitMs);
}

// The reports of one watcher, taken as they come.
class Reports {
public:
    // The spy counts from here on; a report sent before this object is made would be missed. The
    // watcher is held by reference and has to outlive it.
    explicit Reports(RepositoryWatcher& watcher)
        : m_watcher(watcher)
        , m_spy(&watcher, &RepositoryWatcher::repositoriesChanged) {}

    // What the changes so far come to, reported now; with every report since the last look.
    QList<QStringList> now() {
        // Needed with the held quiet period, which would otherwise keep the changes back for an
        // hour.
        m_watcher.reportPendingChanges();
        return take();
    }
    QList<QStringList> take() {
        // The outer list has one entry for each signal and the inner one the paths it named. An
        // empty outer list means no report, and {{a, b}} means one report naming two repositories.
        QList<QStringList> reports;
        for (const QList<QVariant>& arguments : std::as_const(m_spy))
            reports.append(arguments.first().toStringList());
        // Cleared so that the next look returns only what came after this one.
        m_spy.clear();
        return reports;
    }

private:
    RepositoryWatcher& m_watcher;
    QSignalSpy m_spy;
};

// Tracked folders in a folder of the test's own.
struct Scene {
    // Declared first and so destroyed last: the settings file and the repositories live in this
    // folder.
    QTemporaryDir dir;
    DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    AppSettings settings{store};
    CapturedLog log;

    QString folder(const QString& name) const { return dir.filePath(name); }
    // Only a handle to the path; nothing is created until init() is called on it.
    GitRepository at(const QString& name) const { return GitRepository(folder(name)); }
    void track(const QString& name) { settings.addRepository(folder(name), false); }
    // A repository with one commit yesterday, tracked.
    GitRepository repository(const QString& name) {
        // Yesterday's date keeps hasCommittedToday() false until a test makes a commit of its own.
        GitRepository repo = at(name);
        // A failure here is only logged, since a helper that returns a repository cannot stop the
        // test; the checks that follow would then fail.
        if (!repo.init() || !repo.commitAt(QDateTime::currentDateTime().addDays(-1)))
            qWarning() << "fixture repository failed";
        track(name);
        return repo;
    }
};

// A manager with live updates over repositories of its own; its timer never fires in a test.
struct World : Scene {
    // Built before the manager, which is given it, and destroyed after it.
    GitService git;
    StreakManager manager{git, settings, nullptr};

    World() {
        // Leaves the repositories a test tracks as the only ones there are.
        settings.setAutoDiscoveryEnabled(false);
        settings.setRefreshInterval(3600);
        // Called after the interval is set, so that the manager takes up the new value.
        manager.updateRefreshInterval();
    }
    void refreshOnce() { QCoro::waitFor(manager.refresh()); }
    // Dereferences the manager's pointer, so it is for tests that have called enableLiveUpdates()
    // first, as those using isQuiet() do.
    const RepositoryWatcher& watcher() const { return *manager.repositoryWatcher(); }
    // No look at folders under way, no change waiting, no refresh running.
    bool isQuiet() {
        // Both conditions have to hold at the same moment: a refresh can follow a report, and a
        // look at the folders can follow a refresh.
        return QTest::qWaitFor([&] { return watcher().isIdle() && !manager.isRefreshing(); },
                               waitMs);
    }
};

// Counts the turns of the GUI thread's event loop, at a short interval.
class Heartbeat {
public:
    Heartbeat() {
        // The timer belongs to this object, so the connection ends with it and the captured
        // pointer cannot outlive what it points to. A blocked event loop shows as a count that
        // stands still.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_beats; });
        m_timer.start(10);
    }
    int beats() const { return m_beats; }

private:
    QTimer m_timer;
    int m_beats = 0;
};

using SceneStep = std::function<bool(Scene&)>;
using FolderSetup = std::function<bool(const QDir& root, GitRepository& repo)>;

// The steps the tables are made of, on the tracked folder "g".
bool makeRepository(Scene& scene) {
    GitRepository g = scene.at(QStringLiteral("g"));
    return g.init() && g.commitAt(QDateTime::currentDateTime().addDays(-1));
}
bool commitInG(Scene& scene) {
    GitRepository g = scene.at(QStringLiteral("g"));
    return commitNow(g);
}
bool gitInG(Scene& scene, const QStringList& arguments) {
    // git() gives a value only on success, so this says whether the command worked.
    return scene.at(QStringLiteral("g")).git(arguments).has_value();
}
bool removeG(Scene& scene) {
    return QDir(scene.folder(QStringLiteral("g"))).removeRecursively();
}

} // namespace

// Lets the two std::function types be held in a QVariant, which the columns of a test table need.
// They have to be declared before the first addColumn() that uses them.
Q_DECLARE_METATYPE(SceneStep)
Q_DECLARE_METATYPE(FolderSetup)

class RepositoryWatcherTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::isolate(); }

    void watchTargets_data();
    void watchTargets();
    void reportsWhatDecidesTheFigures_data();
    void reportsWhatDecidesTheFigures();
    void reportNamesTheRepositoriesThatChanged_data();
    void reportNamesTheRepositoriesThatChanged();
    void aRefreshIsNoChange();
    void refreshAfterACommitAsksOnlyThatRepository();
    void changesAfterReplacedFilesAreSeen();
    void aRepositoryRenamedAwayLosesItsFigures();
    void aLongBurstIsReportedOnTheWay();
    void watchesFollowTrackedRepositories();
    void watchLimitIsReportedOnce();
    void aHungMountFreezesNothing_data();
    void aHungMountFreezesNothing();
};

void RepositoryWatcherTest::watchTargets_data() {
    QTest::addColumn<FolderSetup>("setup");
    QTest::addColumn<QString>("tracked");
    QTest::addColumn<QStringList>("expected");
    // "folder: entries" relative to the test folder ("*": every entry); "repo" is a repository
    // with one commit and "plain" a folder.
    const FolderSetup asMade = [](const QDir&, GitRepository&) { return true; };
    // True only if every byte was written, so a broken fixture fails the setup instead of testing
    // something else.
    const auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // The parent folder is watched for the repository's own name, which shows it being renamed,
    // removed or made. There is no remote in this repository yet, so refs is watched for "remotes"
    // to appear.
    const QStringList plainRepository{".: repo",
                                      "repo: .git",
                                      "repo/.git: HEAD packed-refs",
                                      "repo/.git/logs: HEAD",
                                      "repo/.git/refs/heads: *",
                                      "repo/.git/refs: remotes"};

    QTest::newRow("plain repository") << asMade << "repo" << plainRepository;
    // Packing moves the branches out of refs/heads into packed-refs. The targets stay the same,
    // because the next commit writes a loose ref again.
    QTest::newRow("packed refs") << FolderSetup([](const QDir&, GitRepository& repo) {
        return repo.git({QStringLiteral("pack-refs"), QStringLiteral("--all")}).has_value();
    }) << "repo" << plainRepository;
    // Once the remote's HEAD exists its own folder is watched, in place of the wait for "remotes"
    // in refs.
    QTest::newRow("remote HEAD") << FolderSetup([](const QDir&, GitRepository& repo) {
        return repo.setRemoteHead(QStringLiteral("main"));
    }) << "repo"
                                 << QStringList{".: repo",
                                                "repo: .git",
                                                "repo/.git: HEAD packed-refs",
                                                "repo/.git/logs: HEAD",
                                                "repo/.git/refs/heads: *",
                                                "repo/.git/refs/remotes/origin: HEAD"};
    // A watch covers one folder and not those below it. The checked-out branch release/2.x is a
    // file in refs/heads/release, so that folder needs a watch as well.
    QTest::newRow("branch in a subfolder") << FolderSetup([](const QDir&, GitRepository& repo) {
        return repo.createBranch(QStringLiteral("release/2.x")) &&
               repo.switchTo(QStringLiteral("release/2.x"));
    }) << "repo" << plainRepository + QStringList{"repo/.git/refs/heads/release: *"};
    QTest::newRow("HEAD pointing out of refs/heads")
        << FolderSetup([=](const QDir& root, GitRepository&) {
               // From repo/.git/refs/heads the four steps up lead to the test folder, so the ref
               // would be outside/x. That folder is made to exist, so leaving it out of the
               // targets is a decision and not a failed lookup.
               return QDir(root).mkpath(QStringLiteral("outside")) &&
                      writeFile(root.filePath(QStringLiteral("repo/.git/HEAD")),
                                "ref: refs/heads/../../../../outside/x\n");
           })
        << "repo" << plainRepository;
    // main a symbolic ref, as some teams keep it for a branch of another name.
    const auto symbolicMain = [](GitRepository& repo, const QByteArray& target) {
        // The branch is created first, so that main points to a ref that exists.
        return repo.createBranch(QStringLiteral("team/trunk")) &&
               repo.git({QStringLiteral("symbolic-ref"), QStringLiteral("refs/heads/main"),
                         QString::fromUtf8(target)})
                   .has_value();
    };
    // HEAD names main and main names team/trunk, so a commit changes the file trunk in a
    // subfolder. Of that folder only this one name is of interest.
    QTest::newRow("main a symbolic ref to a branch in a subfolder")
        << FolderSetup([=](const QDir&, GitRepository& repo) {
               return symbolicMain(repo, "refs/heads/team/trunk");
           })
        << "repo" << plainRepository + QStringList{"repo/.git/refs/heads/team: trunk"};
    // main names team/trunk, which names main again. Following the chain has to end, and the
    // folder met on the way is still watched once.
    QTest::newRow("symbolic refs in a loop")
        << FolderSetup([=](const QDir& root, GitRepository& repo) {
               return symbolicMain(repo, "refs/heads/team/trunk") &&
                      writeFile(root.filePath(QStringLiteral("repo/.git/refs/heads/team/trunk")),
                                "ref: refs/heads/main\n");
           })
        << "repo" << plainRepository + QStringList{"repo/.git/refs/heads/team: trunk"};
    QTest::newRow("a symbolic ref pointing out of refs/")
        << FolderSetup([=](const QDir& root, GitRepository&) {
               // Three steps up from .git/refs is the test folder, so the ref resolves to
               // outside/x/y, and its folder outside/x exists. It still has to be left out.
               return QDir(root).mkpath(QStringLiteral("outside/x")) &&
                      writeFile(root.filePath(QStringLiteral("repo/.git/refs/heads/main")),
                                "ref: refs/../../../outside/x/y\n");
           })
        << "repo" << plainRepository;
    // Never opened: a read would wait for a writer forever.
    QTest::newRow("HEAD a FIFO") << FolderSetup([](const QDir& root, GitRepository&) {
        const QString head = root.filePath(QStringLiteral("repo/.git/HEAD"));
        // The real HEAD is removed first, because mkfifo fails when the name is taken.
        return QFile::remove(head) && ::mkfifo(QFile::encodeName(head).constData(), 0600) == 0;
    }) << "repo" << plainRepository;
    // A linked worktree keeps its own HEAD and reflog under the main repository's .git/worktrees,
    // but shares the branches and packed-refs. That is why repo/.git is watched for packed-refs
    // alone and not for HEAD.
    QTest::newRow("linked worktree") << FolderSetup([](const QDir& root, GitRepository& repo) {
        return repo
            .git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-b"),
                  QStringLiteral("side"), root.filePath(QStringLiteral("wt"))})
            .has_value();
    }) << "wt"
                                     << QStringList{".: wt",
                                                    "wt: .git",
                                                    "repo/.git/worktrees/wt: HEAD",
                                                    "repo/.git/worktrees/wt/logs: HEAD",
                                                    "repo/.git: packed-refs",
                                                    "repo/.git/refs/heads: *",
                                                    "repo/.git/refs: remotes"};
    QTest::newRow("gitdir file, relative") << FolderSetup([=](const QDir& root, GitRepository&) {
        // The path in a gitdir file is relative to the folder that holds the file:
        // linked/../repo/.git is the .git of the sample repository.
        return QDir(root).mkpath(QStringLiteral("linked")) &&
               writeFile(root.filePath(QStringLiteral("linked/.git")), "gitdir: ../repo/.git\n");
    }) << "linked"
                                           << QStringList{".: linked",
                                                          "linked: .git",
                                                          "repo/.git: HEAD packed-refs",
                                                          "repo/.git/logs: HEAD",
                                                          "repo/.git/refs/heads: *",
                                                          "repo/.git/refs: remotes"};
    // A bare repository is its own git folder, so HEAD and refs lie directly in it. It has no logs
    // folder here, so "logs" is watched as a name that may still appear.
    QTest::newRow("bare repository") << FolderSetup([](const QDir& root, GitRepository& repo) {
        return repo
            .git({QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--bare"),
                  repo.path(), root.filePath(QStringLiteral("bare.git"))})
            .has_value();
    }) << "bare.git"
                                     << QStringList{
                                            ".: bare.git", "bare.git: HEAD logs packed-refs",
                                            "bare.git/refs/heads: *", "bare.git/refs: remotes"};
    // Before the first commit there is no logs folder either, so .git is watched for it.
    QTest::newRow("no commit yet")
        << FolderSetup([](const QDir& root, GitRepository&) {
               return GitRepository(root.filePath(QStringLiteral("fresh"))).init();
           })
        << "fresh"
        << QStringList{".: fresh", "fresh: .git", "fresh/.git: HEAD logs packed-refs",
                       "fresh/.git/refs/heads: *", "fresh/.git/refs: remotes"};
    // A folder that is no repository (yet) is watched for what makes it one.
    QTest::newRow("gitdir file naming nothing") << FolderSetup([=](const QDir& root,
                                                                   GitRepository&) {
        // The folder the file names does not exist, so this is treated like a plain folder: .git
        // may change, or HEAD and objects may appear and make it a bare repository.
        return QDir(root).mkpath(QStringLiteral("linked")) &&
               writeFile(root.filePath(QStringLiteral("linked/.git")), "gitdir: ../nowhere\n");
    }) << "linked" << QStringList{".: linked", "linked: .git HEAD objects"};
    QTest::newRow("not a repository")
        << asMade << "plain" << QStringList{".: plain", "plain: .git HEAD objects"};
    // Neither "later" nor "later/repo" exists. The nearest folder that does is watched for the
    // next name on the way down.
    QTest::newRow("not there yet") << asMade << "later/repo" << QStringList{".: later"};
}

void RepositoryWatcherTest::watchTargets() {
    QFETCH(FolderSetup, setup);
    QFETCH(QString, tracked);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QDir root(dir.path());
    // Every row starts with this repository and a plain folder beside it; the setup then changes
    // or adds to them.
    GitRepository repo(root.filePath(QStringLiteral("repo")));
    QVERIFY(repo.init());
    QVERIFY(commitNow(repo));
    QVERIFY(root.mkpath(QStringLiteral("plain")));
    QVERIFY(setup(root, repo));

    QStringList actual;
    // The leading :: is needed, because inside this class the plain name means the test slot.
    for (const WatchTarget& target : ::watchTargets(root.filePath(tracked))) {
        const QString folder = target.folder == root.path() ? QStringLiteral(".")
                                                            : root.relativeFilePath(target.folder);
        // An empty list of names stands for the whole folder, written "*" in the table.
        actual.append(folder + QStringLiteral(": ") +
                      (target.names.isEmpty() ? QStringLiteral("*") : target.names.join(u' ')));
    }
    // Both sides are sorted, so the order in which targets are found does not matter, while a
    // duplicate would still show as an extra line.
    actual.sort();
    expected.sort();
    QCOMPARE(actual, expected);
}

void RepositoryWatcherTest::reportsWhatDecidesTheFigures_data() {
    // A row has three steps: setup before the watcher exists, change after it, and then a second
    // change that shows whether the watches moved along with the first.
    QTest::addColumn<SceneStep>("setup");
    QTest::addColumn<SceneStep>("change");
    // Done after the change's report; reported when the watches followed the change.
    QTest::addColumn<SceneStep>("then");
    QTest::addColumn<bool>("isThenReported");
    const SceneStep nothing = [](Scene&) { return true; };
    const SceneStep twoCommits = [](Scene& scene) {
        return makeRepository(scene) && commitInG(scene);
    };
    const auto git = [](const QStringList& arguments) {
        // The arguments are captured by copy, since the step runs long after this function has
        // returned.
        return SceneStep([=](Scene& scene) { return gitInG(scene, arguments); });
    };
    // Stored as a SceneStep because a plain function name would not match the type of the column.
    const SceneStep commit = commitInG;

    QTest::newRow("a commit") << SceneStep(makeRepository) << commit << commit << true;
    // A soft reset moves the branch back and leaves the files alone, so a change of the refs is
    // all there is to see.
    QTest::newRow("a reset") << twoCommits
                             << git({QStringLiteral("reset"), QStringLiteral("--soft"),
                                     QStringLiteral("HEAD~1")})
                             << commit << true;
    // The branch is moved directly, without a commit or a checkout.
    QTest::newRow("a branch moved by update-ref")
        << twoCommits
        << git({QStringLiteral("update-ref"), QStringLiteral("refs/heads/main"),
                QStringLiteral("HEAD~1")})
        << commit << true;
    // The second commit checks that a ref that went from a loose file into packed-refs is still
    // followed when it becomes a loose file again.
    QTest::newRow("refs packed") << SceneStep(makeRepository)
                                 << git({QStringLiteral("pack-refs"), QStringLiteral("--all")})
                                 << commit << true;
    QTest::newRow("a commit on a branch in a subfolder") << SceneStep([](Scene& scene) {
        GitRepository g = scene.at(QStringLiteral("g"));
        return makeRepository(scene) && g.createBranch(QStringLiteral("release/2.x")) &&
               g.switchTo(QStringLiteral("release/2.x"));
    }) << commit << commit << true;
    // main names team/trunk, which a linked worktree has checked out.
    const SceneStep commitInWorktree = [](Scene& scene) {
        GitRepository worktree = scene.at(QStringLiteral("wt"));
        return commitNow(worktree);
    };
    // The commit is made in the folder wt, which is not tracked. It moves team/trunk and thereby
    // what main of g stands for, so the report has to name g.
    QTest::newRow("a commit from a linked worktree on the branch main names")
        << SceneStep([](Scene& scene) {
               GitRepository g = scene.at(QStringLiteral("g"));
               return makeRepository(scene) && g.createBranch(QStringLiteral("team/trunk")) &&
                      gitInG(scene, {QStringLiteral("worktree"), QStringLiteral("add"),
                                     QStringLiteral("--quiet"), scene.folder(QStringLiteral("wt")),
                                     QStringLiteral("team/trunk")}) &&
                      gitInG(scene,
                             {QStringLiteral("symbolic-ref"), QStringLiteral("refs/heads/main"),
                              QStringLiteral("refs/heads/team/trunk")});
           })
        << commitInWorktree << commitInWorktree << true;
    // With a detached HEAD a commit moves no branch: the new id goes into HEAD itself, and
    // refs/heads stays as it was.
    QTest::newRow("a commit on a detached HEAD") << SceneStep([](Scene& scene) {
        return makeRepository(scene) &&
               gitInG(scene, {QStringLiteral("checkout"), QStringLiteral("--quiet"),
                              QStringLiteral("--detach")});
    }) << commit << commit << true;
    QTest::newRow("a folder becomes a repository")
        << SceneStep([](Scene& scene) { return QDir().mkpath(scene.folder(QStringLiteral("g"))); })
        << SceneStep(makeRepository) << commit << true;
    QTest::newRow("a repository made where nothing was")
        << nothing << SceneStep(makeRepository) << commit << true;
    // Reported as gone (the refresh drops it), and seen again when it comes back.
    QTest::newRow("deleted, then cloned again in place") << SceneStep([](Scene& scene) {
        GitRepository source = scene.at(QStringLiteral("source"));
        return makeRepository(scene) && source.init() && commitNow(source);
    }) << SceneStep(removeG) << SceneStep([](Scene& scene) {
        // Runs in the parent folder, because g was removed by the step before. The new g has the
        // same path but is a new folder on disk, so the old watches cannot see into it.
        return GitRepository(scene.dir.path())
            .git({QStringLiteral("clone"), QStringLiteral("--quiet"),
                  scene.folder(QStringLiteral("source")), scene.folder(QStringLiteral("g"))})
            .has_value();
    }) << true;
    // The vanished repository is reported, so that the refresh drops its figures; and the
    // watches no longer follow it.
    QTest::newRow("renamed away") << SceneStep(makeRepository) << SceneStep([](Scene& scene) {
        return QDir(scene.dir.path()).rename(QStringLiteral("g"), QStringLiteral("g-renamed"));
    }) << SceneStep([](Scene& scene) {
        GitRepository renamed = scene.at(QStringLiteral("g-renamed"));
        return commitNow(renamed);
    }) << false;
    QTest::newRow("the default branch switched by git remote set-head, no packed-refs")
        << SceneStep([](Scene& scene) {
               // The remote is never contacted: update-ref writes its branches by hand. The last
               // condition makes sure that no packed-refs file exists, so that
               // refs/remotes/origin/HEAD is the one file whose change can give the switch away.
               return makeRepository(scene) &&
                      gitInG(scene, {QStringLiteral("remote"), QStringLiteral("add"),
                                     QStringLiteral("origin"),
                                     QStringLiteral("https://example.invalid/g.git")}) &&
                      gitInG(scene, {QStringLiteral("update-ref"),
                                     QStringLiteral("refs/remotes/origin/main"),
                                     QStringLiteral("HEAD")}) &&
                      gitInG(scene, {QStringLiteral("update-ref"),
                                     QStringLiteral("refs/remotes/origin/other"),
                                     QStringLiteral("HEAD")}) &&
                      gitInG(scene, {QStringLiteral("remote"), QStringLiteral("set-head"),
                                     QStringLiteral("origin"), QStringLiteral("main")}) &&
                      !QFileInfo::exists(scene.folder(QStringLiteral("g/.git/packed-refs")));
           })
        << git({QStringLiteral("remote"), QStringLiteral("set-head"), QStringLiteral("origin"),
                QStringLiteral("other")})
        << commit << true;
    // refs/remotes does not exist when the watcher starts, so this depends on the watch that waits
    // for the name "remotes".
    QTest::newRow("the remote's HEAD set where there was no remote")
        << SceneStep(makeRepository) << SceneStep([](Scene& scene) {
               GitRepository g = scene.at(QStringLiteral("g"));
               return g.setRemoteHead(QStringLiteral("main"));
           })
        << commit << true;
    QTest::newRow("no main or master, no reflog: another branch checked out")
        << SceneStep([](Scene& scene) {
               GitRepository g = scene.at(QStringLiteral("g"));
               // With the reflog off there is no logs folder, and both branches stand at the same
               // commit. A checkout then leaves HEAD as the only sign of the change.
               return g.init(QStringLiteral("trunk")) &&
                      gitInG(scene,
                             {QStringLiteral("config"), QStringLiteral("core.logAllRefUpdates"),
                              QStringLiteral("false")}) &&
                      commitNow(g) && g.createBranch(QStringLiteral("side")) &&
                      !QFileInfo::exists(scene.folder(QStringLiteral("g/.git/logs")));
           })
        << git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("side")})
        << git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("trunk")})
        << true;
}

void RepositoryWatcherTest::reportsWhatDecidesTheFigures() {
    QFETCH(SceneStep, setup);
    QFETCH(SceneStep, change);
    QFETCH(SceneStep, then);
    QFETCH(bool, isThenReported);
    Scene scene;
    QVERIFY(setup(scene));
    // Tracked after the setup, and in one row while the folder does not exist yet.
    scene.track(QStringLiteral("g"));
    const QList<QStringList> namingG{{scene.folder(QStringLiteral("g"))}};
    RepositoryWatcher watcher(scene.settings, heldQuietPeriod);
    Reports reports(watcher);
    QVERIFY(settled(watcher));
    // What the setup did came before the watcher and must not be reported; a report here would
    // also hide whether the change was noticed.
    QCOMPARE(reports.now(), QList<QStringList>());

    QVERIFY(change(scene));
    // Exactly one report with exactly one path, even when the change touched several files.
    QCOMPARE(reports.now(), namingG);

    // The watches follow the change at once, without waiting for a refresh.
    QVERIFY(settled(watcher));
    // Takes and drops whatever was noticed while the watches were being renewed, so the last
    // comparison sees the second change alone.
    reports.now();
    QVERIFY(then(scene));
    // False for the renamed repository: its new path is not tracked, so a commit there must leave
    // no report under the old name.
    QCOMPARE(reports.now(), isThenReported ? namingG : QList<QStringList>());
}

void RepositoryWatcherTest::reportNamesTheRepositoriesThatChanged_data() {
    QTest::addColumn<SceneStep>("setup");
    QTest::addColumn<QStringList>("commits");
    QTest::addColumn<QStringList>("reported");
    const SceneStep nothing = [](Scene&) { return true; };
    QTest::newRow("one of them") << nothing << QStringList{"second"} << QStringList{"second"};
    // Four commits in a row still give one report that names the repository once.
    QTest::newRow("a burst in one of them")
        << nothing << QStringList{"second", "second", "second", "second"} << QStringList{"second"};
    // The commits are made in the other order than expected in the report, so the order of the
    // report does not come from the order of the changes.
    QTest::newRow("two in one burst")
        << nothing << QStringList{"second", "first"} << QStringList{"first", "second"};
    // A worktree's branch lives among the refs it shares with its repository.
    QTest::newRow("a linked worktree") << SceneStep([](Scene& scene) {
        // The commit in the worktree writes to the refs folder of "first", so both tracked paths
        // are reported for it.
        const bool isAdded =
            scene.at(QStringLiteral("first"))
                .git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-b"),
                      QStringLiteral("side"), scene.folder(QStringLiteral("worktree"))})
                .has_value();
        scene.track(QStringLiteral("worktree"));
        return isAdded;
    }) << QStringList{"worktree"} << QStringList{"first", "worktree"};
}

void RepositoryWatcherTest::reportNamesTheRepositoriesThatChanged() {
    QFETCH(SceneStep, setup);
    QFETCH(QStringList, commits);
    QFETCH(QStringList, reported);
    Scene scene;
    // All three are tracked in every row, so that one left untouched would show up if reports
    // named too much.
    for (const char* name : {"first", "second", "third"})
        scene.repository(QString::fromLatin1(name));
    QVERIFY(setup(scene));
    RepositoryWatcher watcher(scene.settings, heldQuietPeriod);
    Reports reports(watcher);
    QVERIFY(settled(watcher));

    for (const QString& name : commits) {
        GitRepository repo = scene.at(name);
        QVERIFY(commitNow(repo));
    }
    QStringList expected;
    for (const QString& name : reported)
        expected.append(scene.folder(name));
    // One list inside the outer list: the whole burst has to come as a single report.
    QCOMPARE(reports.now(), QList<QStringList>{expected});
    // Each report names what changed since the one before.
    GitRepository third = scene.at(QStringLiteral("third"));
    QVERIFY(commitNow(third));
    // Names the third repository alone, so the earlier names were forgotten once they had been
    // reported.
    QCOMPARE(reports.now(), QList<QStringList>{{third.path()}});
}

// Neither the refresh's git work nor the watcher's own looks at the folders count as a change.
void RepositoryWatcherTest::aRefreshIsNoChange() {
    World world;
    GitRepository repo = world.repository(QStringLiteral("repo"));
    QVERIFY(commitNow(repo));
    // A watcher of the test's own, with the quiet period held, so that its reports can be read
    // without a refresh answering them.
    RepositoryWatcher watcher(world.settings, heldQuietPeriod);
    Reports reports(watcher);
    QVERIFY(settled(watcher));

    world.refreshOnce();
    // Proves that the refresh did run git on the repository; otherwise the empty report below
    // would mean nothing.
    QCOMPARE(world.manager.hasCommittedToday(), true);
    // Renewing the watches reads the same folders again, and that must not count as a change
    // either.
    watcher.updateWatches();
    QVERIFY(settled(watcher));
    QCOMPARE(reports.now(), QList<QStringList>());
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
    world.manager.enableLiveUpdates(shortQuietPeriod);
    // The first refresh asks both repositories and fills the figures that the later one has to
    // keep.
    world.refreshOnce();
    QVERIFY(world.isQuiet());
    QVERIFY(QFile::remove(runs));
    QSignalSpy refreshes(&world.manager, &StreakManager::lastRefreshChanged);

    // The quiet period ends by itself.
    QVERIFY(commitNow(busy));
    QVERIFY(refreshes.wait(waitMs));

    QFile log(runs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    // One refresh may start git several times in the same folder; the set keeps each folder once.
    const QSet<QByteArray> folders(lines.cbegin(), lines.cend());
    // Compared by canonical path, because the script wrote the resolved one and the temporary
    // folder may lie behind a symbolic link.
    QCOMPARE(folders,
             QSet<QByteArray>{QFile::encodeName(QFileInfo(busy.path()).canonicalFilePath())});
    QCOMPARE(world.manager.hasCommittedToday(), true);
    // One commit from quiet, and yesterday's and today's from busy. The one from quiet has to be
    // carried over from the first refresh, since git was not asked about it again.
    QCOMPARE(world.manager.totalCommitsThisWeek(), 3);
    QCOMPARE(world.manager.repositoryStats().size(), 2);
    // busy comes first although it was tracked second.
    QCOMPARE(world.manager.repositoryStats().constFirst().path, busy.path());
}

void RepositoryWatcherTest::changesAfterReplacedFilesAreSeen() {
    World world;
    GitRepository repo = world.repository(QStringLiteral("repo"));
    QVERIFY(repo.createBranch(QStringLiteral("other")));
    // Puts the branches into packed-refs before watching starts, so that the steps below have a
    // file to replace.
    QVERIFY(repo.git({QStringLiteral("pack-refs"), QStringLiteral("--all")}));
    world.manager.enableLiveUpdates(shortQuietPeriod);
    QVERIFY(world.isQuiet());
    QSignalSpy refreshes(&world.manager, &StreakManager::lastRefreshChanged);

    // Each rewrites packed-refs alone, by a new file renamed over the old one.
    const QList<QStringList> steps{
        {QStringLiteral("update-ref"), QStringLiteral("refs/heads/third"), QStringLiteral("HEAD")},
        {QStringLiteral("pack-refs"), QStringLiteral("--all")},
        {QStringLiteral("update-ref"), QStringLiteral("-d"), QStringLiteral("refs/heads/other")},
        {QStringLiteral("update-ref"), QStringLiteral("-d"), QStringLiteral("refs/heads/third")}};
    // On Linux a watch on a file belongs to that file and not to its name, so it is lost when
    // another file is renamed over it. Several steps in a row show that changes are still seen
    // after the first replacement.
    for (const QStringList& step : steps) {
        // The previous step may still have a look or a refresh under way. Clearing the spy before
        // that has ended could let its signal count for this step.
        QVERIFY(world.isQuiet());
        refreshes.clear();
        QVERIFY(repo.git(step));
        // wait() accepts only a signal that arrives during the wait. On failure the message names
        // the git command that went unseen.
        QVERIFY2(refreshes.wait(waitMs), qPrintable(step.join(u' ')));
    }

    // The figures follow: a commit now starts today's count.
    QVERIFY(world.isQuiet());
    // Still only yesterday's commit: the refreshes so far changed refs and added no commit.
    QCOMPARE(world.manager.hasCommittedToday(), false);
    refreshes.clear();
    QVERIFY(commitNow(repo));
    QVERIFY(refreshes.wait(waitMs));
    QCOMPARE(world.manager.hasCommittedToday(), true);
}

void RepositoryWatcherTest::aRepositoryRenamedAwayLosesItsFigures() {
    World world;
    GitRepository repo = world.repository(QStringLiteral("g"));
    QVERIFY(commitNow(repo));
    world.manager.enableLiveUpdates(shortQuietPeriod);
    world.refreshOnce();
    // The figures have to be there first, or their absence at the end would prove nothing.
    QCOMPARE(world.manager.hasCommittedToday(), true);
    QVERIFY(world.isQuiet());
    QSignalSpy refreshes(&world.manager, &StreakManager::lastRefreshChanged);

    QVERIFY(QDir(world.dir.path()).rename(QStringLiteral("g"), QStringLiteral("g-renamed")));
    QVERIFY(refreshes.wait(waitMs));
    QCOMPARE(world.manager.hasCommittedToday(), false);
    // Both commits are gone from the count, yesterday's as well as today's: a repository that
    // cannot be found gives no figures at all.
    QCOMPARE(world.manager.totalCommitsThisWeek(), 0);
}

// A burst that goes on (a rebase, a gc) is reported on the way, and again once it ends; one
// that stops is reported a quiet period after its last change.
void RepositoryWatcherTest::aLongBurstIsReportedOnTheWay() {
    Scene scene;
    GitRepository repo = scene.repository(QStringLiteral("g"));
    // Written as a plain file and not through git, because starting a process every 10 ms would be
    // too slow and uneven.
    const QString ref = repo.path() + QStringLiteral("/.git/refs/heads/moving");
    RepositoryWatcher watcher(scene.settings, 50ms);
    QVERIFY(settled(watcher));
    QSignalSpy reports(&watcher, &RepositoryWatcher::repositoriesChanged);

    // A ref made and removed every 10 ms: never a quiet period, for many of them.
    const QByteArray head = repo.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")})
                                .value_or(QString())
                                .toUtf8();
    // An empty id would write empty ref files, so the test stops here if rev-parse failed.
    QVERIFY(!head.isEmpty());
    int moves = 0;
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, [&] {
        // Odd moves create the file and even moves remove it, so every tick is a real change.
        if (++moves % 2 == 1) {
            QFile file(ref);
            if (file.open(QIODevice::WriteOnly))
                file.write(head);
        } else {
            QFile::remove(ref);
        }
    });
    // A change every 10 ms keeps starting the 50 ms quiet period over again, so a watcher that
    // waited only for quiet would not report while this runs.
    mover.start(10);
    QVERIFY(reports.wait(waitMs));
    const int movesBeforeReport = moves;
    // At least three more moves after the first report, so that there is something left to report
    // when the burst stops.
    QTRY_VERIFY(moves > movesBeforeReport + 2);
    mover.stop();
    QCOMPARE(reports.first().first().toStringList(), QStringList{repo.path()});
    // A new signal is needed here; the report made during the burst does not satisfy this wait.
    QVERIFY(reports.wait(waitMs));
    QCOMPARE(reports.last().first().toStringList(), QStringList{repo.path()});
}

void RepositoryWatcherTest::watchesFollowTrackedRepositories() {
    Scene scene;
    GitRepository kept = scene.repository(QStringLiteral("kept"));
    GitRepository removed = scene.repository(QStringLiteral("removed"));
    GitRepository disabled = scene.repository(QStringLiteral("disabled"));
    RepositoryWatcher watcher(scene.settings, heldQuietPeriod);
    Reports reports(watcher);
    const auto watches = [&](const GitRepository& repo) {
        // The refs/heads folder stands for the repository as a whole: it is watched in every kind
        // of repository used here.
        return watcher.watchedPaths().contains(repo.path() + QStringLiteral("/.git/refs/heads"));
    };
    QVERIFY(settled(watcher));
    QVERIFY(watches(kept) && watches(removed) && watches(disabled));

    QList<TrackedRepository> repositories = scene.settings.trackedRepositories();
    scene.settings.removeRepository(repositories[1]);
    // Read again after the removal, because the places have shifted: of kept, removed and
    // disabled, index 1 is now disabled.
    repositories = scene.settings.trackedRepositories();
    repositories[1].isEnabled = false;
    scene.settings.setTrackedRepositories(repositories);
    QVERIFY(settled(watcher));
    QVERIFY(watches(kept));
    QVERIFY(!watches(removed));
    QVERIFY(!watches(disabled));
    // Both folders are still on disk and can be committed to, so the empty report shows that the
    // watches are gone and not the repositories.
    QVERIFY(commitNow(removed));
    QVERIFY(commitNow(disabled));
    QCOMPARE(reports.now(), QList<QStringList>());

    // One added later is watched from then on.
    GitRepository added = scene.repository(QStringLiteral("added"));
    // Adding to the settings is enough; the test does not call updateWatches() itself.
    QVERIFY(settled(watcher));
    QVERIFY(watches(added));
    QVERIFY(commitNow(added));
    QCOMPARE(reports.now(), QList<QStringList>{{added.path()}});
}

// The limit is the system's; a user namespace of the test's own gets a small one, room for the
// first repository's watches and a few more.
void RepositoryWatcherTest::watchLimitIsReportedOnce() {
    // The test runs in two processes. The first has no marker: it works out the limit, starts this
    // program again inside a new user namespace and takes over its result. The second has the
    // marker and goes straight to the checks below.
    if (!qEnvironmentVariableIsSet(limitChildVariable)) {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            QSKIP("unshare is not installed");
        // Containers often refuse user namespaces (unshare then fails with 1, as for any error).
        QProcess probe;
        // Tries the same options on a command that does nothing, to tell a refusal by the system,
        // which skips the test, from a failure of the child, which fails it.
        probe.start(unshare, {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                              QStringLiteral("true")});
        QVERIFY(probe.waitForFinished(30'000));
        if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
            const QByteArray reason = probe.readAllStandardError().trimmed();
            QSKIP(qPrintable(QStringLiteral("user namespaces are refused here: %1")
                                 .arg(QString::fromLocal8Bit(reason))));
        }
        QTemporaryDir dir;
        GitRepository sample(dir.filePath(QStringLiteral("first")));
        QVERIFY(sample.init());
        QVERIFY(commitNow(sample));
        // Taken from a sample repository made like the real one, so the number fits whatever set
        // of paths is watched. If a repository needs 6 watches the limit is 9, enough for the
        // first but not for the three added later.
        const qsizetype limit = RepositoryWatcher::watchPaths(sample.path()).size() + 3;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(limitChildVariable), QStringLiteral("1"));
        env.insert(QString::fromLatin1(limitVariable), QString::number(limit));
        child.setProcessEnvironment(env);
        // sh gets the path of this program as $0. It writes the limit for the new namespace, then
        // replaces itself with the program, which runs this one test. Being mapped to root is what
        // allows the write, and if that is refused the exit code 77 says so.
        child.start(unshare, {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                              QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("echo \"$%1\" > /proc/sys/user/max_inotify_watches || "
                                             "exit 77; exec \"$0\" watchLimitIsReportedOnce")
                                  .arg(QString::fromLatin1(limitVariable)),
                              QCoreApplication::applicationFilePath()});
        QVERIFY(child.waitForFinished(120'000));
        // Only the agreed code 77 or a child that did not end normally is a reason to skip; any
        // other code is a failed check, and the child's output is shown with it.
        if (child.exitCode() == 77 || child.exitStatus() != QProcess::NormalExit)
            QSKIP("no user namespace with its own watch limit here");
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
        // The checks below are for the child alone; here the system's own limit applies, and it
        // may be too high to reach.
        return;
    }

    Scene scene;
    GitRepository first = scene.repository(QStringLiteral("first"));
    RepositoryWatcher watcher(scene.settings, heldQuietPeriod);
    Reports reports(watcher);
    QVERIFY(settled(watcher));
    // Below the limit there must be neither the flag nor a line in the log, so that both can be
    // put down to the repositories added next.
    QVERIFY(!watcher.isAtWatchLimit());
    QVERIFY(scene.log.lines().isEmpty());

    for (const char* name : {"second", "third", "fourth"})
        scene.repository(QString::fromLatin1(name));
    QVERIFY(settled(watcher));
    QVERIFY(watcher.isAtWatchLimit());
    // Many watches are refused across the three repositories, but a single line is written.
    QCOMPARE(scene.log.lines().size(), 1);
    QVERIFY2(scene.log.lines()[0].contains(QStringLiteral("limit of file watches")),
             qPrintable(scene.log.lines()[0]));

    // Watched repositories are still reported, and the refusal is not said again.
    QVERIFY(commitNow(first));
    QCOMPARE(reports.now(), QList<QStringList>{{first.path()}});
    scene.repository(QStringLiteral("fifth"));
    QVERIFY(settled(watcher));
    // A fifth repository runs into the same limit, and the count of lines stays at 1.
    QCOMPARE(scene.log.lines().size(), 1);
}

void RepositoryWatcherTest::aHungMountFreezesNothing_data() {
    QTest::addColumn<HangingMount::Start>("start");
    // Hung from the beginning, the repository never gets its watches before the mount is released;
    // in the other row they are in place when the mount stops answering.
    QTest::newRow("hung at start") << HangingMount::Start::Hung;
    QTest::newRow("hung later") << HangingMount::Start::Answering;
}

// A repository on a mount whose calls block (a network mount whose server went away), beside a
// healthy one. The test itself never looks at the mount while it is hung.
void RepositoryWatcherTest::aHungMountFreezesNothing() {
    QFETCH(HangingMount::Start, start);
    Scene scene;
    GitRepository healthy = scene.repository(QStringLiteral("healthy"));
    QTemporaryDir source;
    // Made in the source folder before it is mounted, so that no git command of the setup has to
    // go through the mount.
    GitRepository original(source.filePath(QStringLiteral("h")));
    QVERIFY(original.init());
    QVERIFY(commitNow(original));
    HangingMount mount(source.path(), start);
    if (!mount.isAvailable())
        QSKIP(qPrintable(mount.problem()));
    // The path is put together as text. Asking the file system about it would block the test
    // itself.
    const QString hung = mount.path() + QStringLiteral("/h");
    scene.settings.addRepository(hung, false);
    const QString hungRefs = hung + QStringLiteral("/.git/refs/heads");
    const QString healthyRefs = healthy.path() + QStringLiteral("/.git/refs/heads");
    // Made before the watcher, so its timer is already running when the first look begins.
    const Heartbeat heartbeat;
    // Generous bounds: the calls return at once, or never.
    constexpr qint64 returnsAtOnceMs = 2'000;

    QElapsedTimer call;
    call.start();
    // The last argument keeps the deadline for an unanswered look short, so the test does not have
    // to wait long for the mount to be given up.
    RepositoryWatcher watcher(scene.settings, heldQuietPeriod, 300ms);
    // The constructor has to return before the mount answers, which in the first row it does not
    // do at all.
    QVERIFY(call.elapsed() < returnsAtOnceMs);
    Reports reports(watcher);
    if (start == HangingMount::Start::Answering) {
        // The mount still answers here, so its folder gets a watch, and only then is it hung.
        QVERIFY(settled(watcher));
        QVERIFY(watcher.watchedPaths().contains(hungRefs));
        mount.hang();
        // As after every refresh.
        call.restart();
        watcher.updateWatches();
        QVERIFY(call.elapsed() < returnsAtOnceMs);
    }

    // The GUI thread goes on while a look at the mount waits in the kernel, and the healthy
    // repository is watched and reported.
    const int beats = heartbeat.beats();
    // At a beat every 10 ms, five more take about 50 ms; a thread stuck on the mount would add
    // none.
    QTRY_VERIFY(heartbeat.beats() >= beats + 5);
    QTRY_VERIFY(watcher.watchedPaths().contains(healthyRefs));
    QVERIFY(commitNow(healthy));
    // The hung repository is not named: nothing has been learned about it yet.
    QCOMPARE(reports.now(), QList<QStringList>{{healthy.path()}});

    // The hung one is given up at its deadline; nothing waits for it, and it is not looked at
    // again while its look is stuck.
    QTRY_COMPARE(watcher.unansweredRepositories(), QStringList{hung});
    const auto givingUps = [&] {
        // Counts the log lines that give up on this path, so that a second attempt would show as a
        // second line.
        return scene.log.lines().filter(QStringLiteral("Not watching ") + hung).size();
    };
    QCOMPARE(givingUps(), 1);
    watcher.updateWatches();
    // If the stuck repository were looked at once more, the watcher would have to run into the
    // deadline again and log it.
    QVERIFY(settled(watcher));
    QCOMPARE(givingUps(), 1);
    QVERIFY(commitNow(healthy));
    QCOMPARE(reports.now(), QList<QStringList>{{healthy.path()}});

    // Once it answers it is looked at again, reported (it may have changed unseen) and watched.
    mount.release();
    // The look that was stuck ends by itself once the mount answers, and the path then leaves the
    // unanswered list.
    QTRY_VERIFY(watcher.unansweredRepositories().isEmpty());
    QVERIFY(settled(watcher));
    QVERIFY(watcher.watchedPaths().contains(hungRefs));
    // Reported although nothing was committed to it: changes made while it could not be watched
    // would otherwise go unnoticed.
    QCOMPARE(reports.now(), QList<QStringList>{{hung}});
    GitRepository throughMount(hung);
    // A commit through the mounted path proves that the new watches work, and not only that the
    // path is in the list.
    QVERIFY(commitNow(throughMount));
    QCOMPARE(reports.now(), QList<QStringList>{{hung}});
}

QTEST_GUILESS_MAIN(RepositoryWatcherTest)
#include "tst_repositorywatcher.moc"
