// Live updates, measured on the manager the tray reads: from `git commit` to the refreshed
// figures, and what watching costs while nothing happens.
//
// Usage: tallowick_bench_live [--commits N] [--idle SECONDS] CORPUS
//
// 1. latency, one repository: a scratch repository alone is tracked; N times, `git commit` in
//    it, and the time until the manager publishes the new week total (the tray's tooltip reads
//    it within its 200 ms redraw delay).
// 2. latency, beside the corpus: the same with the corpus repositories tracked and watched too;
//    the refresh after a commit asks git only about the scratch repository and reuses what the
//    first refresh learned about the others. Once without the corpus's four largest (20 000 to
//    100 000 commits), once whole.
// 3. idle: the corpus repositories alone, watched, with the timer set to an hour; no commits
//    for SECONDS; counts the refreshes and the CPU time of the process meanwhile.
//
// Run it with the isolated git environment bench/run uses (HOME, GIT_CONFIG_GLOBAL,
// GIT_CONFIG_NOSYSTEM), or any: the scratch commits name their author themselves.

#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "streak/StreakManager.h"
#include "watch/RepositoryWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

[[noreturn]] void fail(const QString& text) {
    std::fprintf(stderr, "tallowick_bench_live: %s\n", qPrintable(text));
    std::exit(1);
}

bool git(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Bench"),
                              QStringLiteral("-c"), QStringLiteral("user.email=bench@invalid")} +
                      arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The corpus repositories, or only those of at most maxCommits commits.
QStringList corpusRepositories(const QString& corpus, qint64 maxCommits = -1) {
    QFile file(corpus + QStringLiteral("/corpus.json"));
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("no corpus.json in %1 (bench/make-corpus makes one)").arg(corpus));
    QStringList paths;
    const QJsonArray repositories =
        QJsonDocument::fromJson(file.readAll()).object().value("repositories").toArray();
    for (const QJsonValue& repository : repositories) {
        const QJsonObject entry = repository.toObject();
        if (maxCommits < 0 || entry.value("commits").toInteger() <= maxCommits)
            paths.append(corpus + u'/' + entry.value("name").toString());
    }
    return paths;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop, and nothing else, for the time given.
void sleepMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds (looked at every 5 ms) or the time is up;
// answers whether it held.
template <typename Condition> bool waitUntil(Condition condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || timer.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return condition();
}

struct Live {
    DefaultsStore store{QString(), DefaultsStore::Mode::ReadOnly};
    AppSettings settings{store};
    GitService git;
    StreakManager manager{git, settings, nullptr};

    explicit Live(const QStringList& paths) {
        settings.setAutoDiscoveryEnabled(false);
        settings.setRefreshInterval(3600);
        manager.updateRefreshInterval();
        settings.addRepositories(paths, false);
        QCoro::waitFor(manager.refresh());
        manager.enableLiveUpdates();
    }
};

void latency(const QString& title, const QString& scratch, const QStringList& others, int commits) {
    Live live(QStringList{scratch} + others);
    QList<double> seconds;
    for (int i = 0; i < commits; ++i) {
        const qint64 before = live.manager.totalCommitsThisWeek();
        QElapsedTimer timer;
        timer.start();
        if (!git(scratch,
                 {QStringLiteral("commit"), QStringLiteral("--quiet"),
                  QStringLiteral("--allow-empty"), QStringLiteral("-m"), QStringLiteral("bench")}))
            fail(QStringLiteral("git commit failed in %1").arg(scratch));
        const qint64 commitMs = timer.elapsed();
        if (!waitUntil([&] { return live.manager.totalCommitsThisWeek() > before; }, 60'000))
            fail(QStringLiteral("no refresh within a minute of a commit"));
        seconds.append(double(timer.elapsed()) / 1000);
        std::printf("  %s: commit %d took %lld ms, figures after %.3f s\n", qPrintable(title),
                    i + 1, commitMs, seconds.constLast());
        // Let the next commit start a new quiet period.
        sleepMs(500);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%s: median %.3f s, worst %.3f s (%d commits, %lld repositories)\n",
                qPrintable(title), seconds[seconds.size() / 2], seconds.constLast(), commits,
                qsizetype(others.size() + 1));
}

void idle(const QStringList& repositories, int idleSeconds) {
    Live live(repositories);
    int refreshes = 0;
    QObject::connect(&live.manager, &StreakManager::lastRefreshChanged, [&] { ++refreshes; });
    const double cpuBefore = cpuSeconds();
    sleepMs(idleSeconds * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("idle: %lld repositories, %lld paths watched%s, %d s without commits: "
                "%d refreshes, %.3f s CPU\n",
                qsizetype(repositories.size()),
                qsizetype(live.manager.repositoryWatcher()->watchedPaths().size()),
                live.manager.repositoryWatcher()->isAtWatchLimit() ? " (watch limit reached)" : "",
                idleSeconds, refreshes, cpu);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    int commits = 5;
    int idleSeconds = 60;
    while (arguments.size() > 1 && arguments.first().startsWith(QStringLiteral("--"))) {
        const QString option = arguments.takeFirst();
        const int value = arguments.takeFirst().toInt();
        if (option == QStringLiteral("--commits"))
            commits = std::max(1, value);
        else if (option == QStringLiteral("--idle"))
            idleSeconds = std::max(1, value);
        else
            fail(QStringLiteral("unknown option %1").arg(option));
    }
    if (arguments.size() != 1)
        fail(QStringLiteral("usage: tallowick_bench_live [--commits N] [--idle SECONDS] CORPUS"));
    const QString corpusDir = QDir(arguments.first()).absolutePath();
    const QStringList corpus = corpusRepositories(corpusDir);
    // The corpus without its four repositories of 20 000 commits and more.
    const QStringList ordinary = corpusRepositories(corpusDir, 19'999);

    QTemporaryDir dir;
    const QString scratch = dir.filePath(QStringLiteral("scratch"));
    if (!QDir().mkpath(scratch) || !git(scratch, {QStringLiteral("init"), QStringLiteral("-q")}) ||
        !git(scratch,
             {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
              QStringLiteral("-m"), QStringLiteral("start")}))
        fail(QStringLiteral("cannot make a scratch repository"));

    latency(QStringLiteral("latency, one repository"), scratch, {}, commits);
    latency(QStringLiteral("latency, beside the ordinary corpus repositories"), scratch, ordinary,
            std::min(commits, 3));
    latency(QStringLiteral("latency, beside the whole corpus"), scratch, corpus,
            std::min(commits, 3));
    idle(corpus, idleSeconds);
    return 0;
}
