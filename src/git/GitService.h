#pragma once

#include "git/RepositoryState.h"
#include "models/AuthorFilter.h"
#include "models/DayCounts.h"
#include "platform/Clock.h"
#include "platform/Result.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <chrono>
#include <memory>
#include <optional>

class GitCommands;

// What a refresh asks of one repository, gathered in one executor job: whether it is a
// repository (and which: its absolute git directory), its commits per day since an instant,
// those of them in the last days, and its newest commit. A commit counts by its author date,
// on the day of the author's own offset. The figures come from one walk of the history: when
// it fails, none of them is there.
struct RepositoryActivity {
    bool isRepository = false;
    QString gitDirectory;
    // The days of commitDays from historyDays - 1 days ago to today.
    std::optional<DayCounts> history;
    std::optional<DayCounts> commitDays;
    // The tip's author date; with an author filter, that of the newest commit counted.
    std::optional<QDateTime> lastCommitDate;
    std::optional<Error> error;
    // The first question got no answer within the response time-out (a hung mount, say); error
    // says so. Asking again before the next timed refresh would only wait as long.
    bool notResponding = false;
    // What decided a sound answer, read just before git was asked: while it reads the same, the
    // answer stands. None where it could not be read.
    std::optional<RepositoryState> state;
};

// The only component that starts git. Every git process runs on one private serial executor, so
// at most one git process runs at any moment (besides killed ones that a dead mount holds in the
// kernel); callers co_await on the GUI thread and resume there. The folder search runs beside
// it, on threads that may be given up: a walk stuck on a mount holds up no git question.
class GitService {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{60'000};
    // The first question to a folder (is it a repository, which branch) answers in milliseconds;
    // one that takes longer than this is on a mount that does not answer, or as good as.
    static constexpr std::chrono::milliseconds defaultResponseTimeout{5'000};

    explicit GitService(const Clock& clock = Clock::system());
    // Kills and reaps a running child and waits for the executor to drain; a folder search
    // stuck on a mount is left behind.
    ~GitService();

    GitService(const GitService&) = delete;
    GitService& operator=(const GitService&) = delete;

    static GitService& shared();

    // Set before starting queries; a query reads them when it starts.
    void setGitExecutable(const QString& path);
    QString gitExecutable() const;
    void setTimeout(std::chrono::milliseconds timeout);
    void setResponseTimeout(std::chrono::milliseconds timeout);

    QCoro::Task<bool> isGitRepository(QString path);
    QCoro::Task<QString> getDefaultBranch(QString path);
    // The single questions, each a walk of its own, answered as getRepositoriesActivity answers
    // them. One day per commit whose author date lies between since and a day after until, in
    // git's order (newest first).
    QCoro::Task<Result<QList<QDate>>> getCommits(QString path, QDateTime since, QDateTime until);
    // The commits of today and the days - 1 days before, by the author's day.
    QCoro::Task<Result<DayCounts>> getCommitHistory(QString path, int days);
    // The tip's author date.
    QCoro::Task<Result<std::optional<QDateTime>>> getLastCommitDate(QString path);

    // What a refresh asks of each repository in turn (a repository check, then one walk of its
    // history), in one job: every round trip to the executor wakes the GUI thread, and those
    // wake-ups slow the git children around them far more than the trip itself costs. The job gives
    // way to any query that is waiting: it then answers for the repositories done so far (at least
    // one; none only for no paths), and the caller asks again for the rest. The windows end at now,
    // and days are those of zone: one refresh reads one clock for all its jobs. Only the commits
    // authors accepts count; when that is not everyone's, the newest commit is the newest one
    // counted since since.
    QCoro::Task<QList<RepositoryActivity>>
    getRepositoriesActivity(QStringList paths, int historyDays, QDateTime since, QDateTime now,
                            QTimeZone zone, AuthorFilter authors = AuthorFilter());

    // The states of repositories whose git folders a refresh learned, in one job, each read
    // within the response time-out: one that misses it (a mount that does not answer) reads as
    // none, as does a git folder that is gone.
    QCoro::Task<QList<std::optional<RepositoryState>>>
    getRepositoryStates(QList<RepositoryState::Location> locations);

    // user.email of the user's global git configuration; empty when it has none or git fails.
    QCoro::Task<QString> getGlobalUserEmail();

    // Repository folders at or below path, in pre-order. None when the search did not end
    // within git's time limit (a mount below path that does not answer), or while an earlier
    // search of path is still stuck: another would only strand one more thread. Call on the
    // thread that made the service.
    QCoro::Task<std::optional<QStringList>> scanForRepositories(QString path, int maxDepth);

private:
    struct Executor;
    struct FolderSearch;

    // What one query copies into its job.
    GitCommands commands() const;

    const Clock& m_clock;
    QString m_gitExecutable = QStringLiteral("/usr/bin/git");
    std::chrono::milliseconds m_timeout = defaultTimeout;
    std::chrono::milliseconds m_responseTimeout = defaultResponseTimeout;
    std::unique_ptr<Executor> m_executor;
    // Made by the first search, with the time limit then set.
    std::unique_ptr<FolderSearch> m_folderSearch;
};
