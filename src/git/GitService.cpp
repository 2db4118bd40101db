#include "git/GitService.h"

#include "git/GitCommands.h"
#include "git/Logging.h"
#include "git/RepositoryWalk.h"
#include "platform/BlockingCall.h"
#include "platform/DeadlineWorkers.h"

#include <QCoroFuture>
#include <QPromise>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <memory>

extern char** environ;

// How long a repository's state may take before git is asked all the same.
constexpr std::chrono::milliseconds stateHeadStart{200};

struct GitService::Executor {
    // Declared first so that they outlive the pool's jobs.
    CancelSignal cancel;
    // Jobs submitted and not yet started, for a long job to see that it holds others up.
    std::atomic<int> waiting = 0;
    // The git folder git last named for each folder asked about, so that a folder whose `.git`
    // is elsewhere has its state read before git runs as well. The jobs' alone: one at a time.
    QHash<QString, QString> gitDirectories;
    QThreadPool pool;

    Executor() { pool.setMaxThreadCount(1); }

    template <typename Job> auto submit(Job job) {
        ++waiting;
        return QtConcurrent::run(&pool, [this, job = std::move(job)] {
            --waiting;
            return job();
        });
    }
};

// Walks run side by side, so that a watched folder that does not answer holds back no other.
constexpr int searchThreads = 2;

struct GitService::FolderSearch {
    // Shared with the walks, which may outlive the service.
    std::shared_ptr<CancelSignal> cancel = std::make_shared<CancelSignal>();
    DeadlineWorkers workers;

    explicit FolderSearch(std::chrono::milliseconds deadline)
        : workers(searchThreads, deadline) {}
    ~FolderSearch() { cancel->cancel(); }
};

namespace {

// A search's one answer: the first given, or none when the search is dropped unanswered (its
// workers destroyed), so that an awaiting caller always resumes.
class SearchAnswer {
public:
    SearchAnswer() { m_promise.start(); }
    ~SearchAnswer() { give(std::nullopt); }
    SearchAnswer(const SearchAnswer&) = delete;
    SearchAnswer& operator=(const SearchAnswer&) = delete;

    QFuture<std::optional<QStringList>> future() { return m_promise.future(); }
    void give(std::optional<QStringList> found) {
        if (std::exchange(m_isGiven, true))
            return;
        m_promise.addResult(std::move(found));
        m_promise.finish();
    }

private:
    QPromise<std::optional<QStringList>> m_promise;
    bool m_isGiven = false;
};

// What git must not take from our environment: the variables that choose another repository,
// object store, index, configuration or ref namespace than the folder's own (the list
// "git rev-parse --local-env-vars" prints, and the configuration given by pairs).
bool isRepositorySelecting(QByteArrayView name) {
    static const QByteArrayView selecting[] = {
        "GIT_ALTERNATE_OBJECT_DIRECTORIES",
        "GIT_CONFIG",
        "GIT_CONFIG_PARAMETERS",
        "GIT_CONFIG_COUNT",
        "GIT_OBJECT_DIRECTORY",
        "GIT_DIR",
        "GIT_WORK_TREE",
        "GIT_IMPLICIT_WORK_TREE",
        "GIT_GRAFT_FILE",
        "GIT_INDEX_FILE",
        "GIT_NO_REPLACE_OBJECTS",
        "GIT_REPLACE_REF_BASE",
        "GIT_PREFIX",
        "GIT_INTERNAL_SUPER_PREFIX",
        "GIT_SHALLOW_FILE",
        "GIT_COMMON_DIR",
        "GIT_NAMESPACE",
    };
    return std::find(std::begin(selecting), std::end(selecting), name) != std::end(selecting) ||
           name.startsWith("GIT_CONFIG_KEY_") || name.startsWith("GIT_CONFIG_VALUE_");
}

// The environment of every git child: ours without the repository-selecting variables, with no
// transport allowed (a partial clone's missing object would otherwise be fetched, running the
// repository's own ssh command), no prompt, and output written in blocks rather than flushed
// after every commit. Read on the GUI thread, where the environment may change; the children
// get a copy.
QByteArrayList childEnvironment() {
    QByteArrayList environment;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArrayView variable(*entry);
        const qsizetype equals = variable.indexOf('=');
        const QByteArrayView name = equals < 0 ? variable : variable.first(equals);
        if (isRepositorySelecting(name) || name == "GIT_ALLOW_PROTOCOL" ||
            name == "GIT_TERMINAL_PROMPT" || name == "GIT_FLUSH")
            continue;
        environment.append(variable.toByteArray());
    }
    // A list that names no real protocol allows none.
    environment.append("GIT_ALLOW_PROTOCOL=none");
    environment.append("GIT_TERMINAL_PROMPT=0");
    environment.append("GIT_FLUSH=0");
    return environment;
}

} // namespace

GitService::GitService(const Clock& clock)
    : m_clock(clock)
    , m_executor(std::make_unique<Executor>()) {}

GitService::~GitService() {
    m_folderSearch.reset();
    m_executor->cancel.cancel();
    m_executor->pool.waitForDone();
}

GitService& GitService::shared() {
    static GitService service;
    return service;
}

void GitService::setGitExecutable(const QString& path) {
    m_gitExecutable = path;
}

QString GitService::gitExecutable() const {
    return m_gitExecutable;
}

void GitService::setTimeout(std::chrono::milliseconds timeout) {
    m_timeout = timeout;
}

void GitService::setResponseTimeout(std::chrono::milliseconds timeout) {
    m_responseTimeout = timeout;
}

GitCommands GitService::commands() const {
    return GitCommands(m_gitExecutable, m_timeout, m_responseTimeout, &m_executor->cancel,
                       childEnvironment());
}

// Each query copies what it needs into one job before its only co_await and touches nothing of
// the service after it: the service may be gone by the time the job's answer arrives.

QCoro::Task<bool> GitService::isGitRepository(QString path) {
    const GitCommands git = commands();
    auto future = m_executor->submit([git, path] { return git.isRepository(path); });
    co_return co_await future;
}

QCoro::Task<QString> GitService::getDefaultBranch(QString path) {
    const GitCommands git = commands();
    auto future = m_executor->submit([git, path] {
        const Result<Repository> repository = git.repository(path);
        return repository ? repository.value().branch.name : QStringLiteral("HEAD");
    });
    co_return co_await future;
}

QCoro::Task<Result<QList<QDate>>> GitService::getCommits(QString path, QDateTime since,
                                                         QDateTime until) {
    const GitCommands git = commands();
    const QTimeZone zone = m_clock.timeZone();
    auto future = m_executor->submit(
        [git, path, since, until, zone] { return git.commits(path, since, until, zone); });
    co_return co_await future;
}

QCoro::Task<Result<DayCounts>> GitService::getCommitHistory(QString path, int days) {
    const GitCommands git = commands();
    const QDateTime now = m_clock.now();
    const QTimeZone zone = m_clock.timeZone();
    auto future = m_executor->submit(
        [git, path, days, now, zone] { return git.history(path, days, now, zone); });
    co_return co_await future;
}

QCoro::Task<Result<std::optional<QDateTime>>> GitService::getLastCommitDate(QString path) {
    const GitCommands git = commands();
    auto future = m_executor->submit([git, path] { return git.lastCommitDate(path); });
    co_return co_await future;
}

QCoro::Task<QList<RepositoryActivity>>
GitService::getRepositoriesActivity(QStringList paths, int historyDays, QDateTime since,
                                    QDateTime now, QTimeZone zone, AuthorFilter authors) {
    const GitCommands git = commands();
    Executor* executor = m_executor.get();
    const std::chrono::milliseconds deadline = std::min(m_timeout, m_responseTimeout);
    auto future = m_executor->submit(
        [git, paths, historyDays, since, now, zone, authors, executor, deadline] {
            RepositoryStateReader states(deadline, &executor->cancel);
            QList<RepositoryActivity> activities;
            for (const QString& path : paths) {
                if (executor->cancel.isCancelled() ||
                    (!activities.isEmpty() && executor->waiting.load() > 0))
                    break;
                // Read before git asks, so that a ref that moves while git reads is seen by the
                // next check; a folder that does not answer soon is left to git's own time limit,
                // so that it costs one response time-out, not two.
                const QString known = executor->gitDirectories.value(path);
                states.start({path, known});
                states.waitFor(stateHeadStart);
                RepositoryActivity activity =
                    git.activity(path, historyDays, since, now, zone, authors);
                std::optional<RepositoryState> state = states.finish();
                if (activity.isRepository && !activity.error) {
                    // A state read after git ran could be newer than its answer: none then, and
                    // the next check asks again, reading from the git folder git named.
                    if (state && state->gitDirectory() == activity.gitDirectory)
                        activity.state = std::move(state);
                    executor->gitDirectories.insert(path, activity.gitDirectory);
                } else if (!activity.notResponding) {
                    executor->gitDirectories.remove(path);
                }
                activities.append(std::move(activity));
            }
            return activities;
        });
    co_return co_await future;
}

QCoro::Task<QList<std::optional<RepositoryState>>>
GitService::getRepositoryStates(QList<RepositoryState::Location> locations) {
    const std::chrono::milliseconds deadline = std::min(m_timeout, m_responseTimeout);
    const CancelSignal* cancel = &m_executor->cancel;
    auto future = m_executor->submit([locations, deadline, cancel] {
        RepositoryStateReader reader(deadline, cancel);
        QList<std::optional<RepositoryState>> states;
        for (const RepositoryState::Location& location : locations) {
            if (cancel->isCancelled())
                break;
            states.append(reader.read(location));
        }
        return states;
    });
    co_return co_await future;
}

QCoro::Task<QString> GitService::getGlobalUserEmail() {
    const GitCommands git = commands();
    auto future = m_executor->submit([git] { return git.globalUserEmail(); });
    co_return co_await future;
}

QCoro::Task<std::optional<QStringList>> GitService::scanForRepositories(QString path,
                                                                        int maxDepth) {
    if (!m_folderSearch)
        m_folderSearch = std::make_unique<FolderSearch>(m_timeout);
    FolderSearch* search = m_folderSearch.get();
    // A walk still stuck in this folder gets no company.
    if (BlockingCall::isStranded(path))
        co_return std::nullopt;
    auto answer = std::make_shared<SearchAnswer>();
    auto future = answer->future();
    // The callbacks run on this thread, and only while the workers (part of *search) live.
    search->workers.run<QStringList>(
        path,
        [path, maxDepth, cancel = search->cancel] {
            return RepositoryWalk(maxDepth, cancel.get()).run(path);
        },
        [answer](QStringList found, bool isLate) {
            if (!isLate)
                answer->give(std::move(found));
        },
        [answer, path] {
            qCWarning(lcDiscovery).noquote()
                << QStringLiteral("Giving up the search of a folder that does not answer: ") + path;
            answer->give(std::nullopt);
        });
    // Only the job holds it now: dropped with the workers unanswered, it answers none.
    answer.reset();
    co_return co_await future;
}
