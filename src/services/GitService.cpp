#include "services/GitService.h"

#include "platform/Calendar.h"
#include "platform/ProcessRunner.h"
#include "services/RepositoryWalk.h"

#include <QCoroFuture>
#include <QStringTokenizer>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>

struct GitService::Executor {
    // Declared first so that they outlive the pool's jobs.
    CancelSignal cancel;
    // Jobs submitted and not yet started, for a long job to see that it holds others up.
    std::atomic<int> waiting = 0;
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

// The queries as blocking steps on the executor thread. A copy carries everything one query
// needs, so that nothing of the service is touched off the GUI thread.
class GitService::Commands {
public:
    Commands(QString executable, std::chrono::milliseconds timeout, const CancelSignal* cancel)
        : m_git(std::move(executable), timeout, cancel)
        , m_timeout(timeout) {}

    bool isRepository(const QString& path) const {
        const Result<QString> output =
            run({QStringLiteral("rev-parse"), QStringLiteral("--git-dir")}, path);
        return output.ok() && !output.value().trimmed().isEmpty();
    }

    // A step that cannot start gives no answer and the next one is tried; a step that timed out
    // or was cancelled ends the query, as every further step would wait as long.
    Result<QString> defaultBranch(const QString& path) const {
        const auto answer = [&](const QStringList& arguments) -> std::optional<Result<QString>> {
            const ProcessResult result = m_git.run(arguments, path);
            if (result.status != ProcessResult::Status::Finished &&
                result.status != ProcessResult::Status::Failed)
                return toResult(result);
            const QString text = result.output.trimmed();
            if (!result.finished() || text.isEmpty())
                return std::nullopt;
            return Result<QString>(text);
        };

        auto remoteHead =
            answer({QStringLiteral("symbolic-ref"), QStringLiteral("refs/remotes/origin/HEAD"),
                    QStringLiteral("--short")});
        if (remoteHead) {
            if (!remoteHead->ok())
                return *remoteHead;
            return remoteHead->value().remove(QStringLiteral("origin/"));
        }
        for (const QString& branch : {QStringLiteral("main"), QStringLiteral("master")}) {
            auto local = answer({QStringLiteral("branch"), QStringLiteral("--list"), branch});
            if (local) {
                if (!local->ok())
                    return *local;
                return branch;
            }
        }
        return QStringLiteral("HEAD");
    }

    Result<QList<QDate>> commits(const QString& path, const QDateTime& since,
                                 const QDateTime& until, const QTimeZone& zone) const {
        const Calendar calendar(zone);
        QDateTime untilEnd = until.toTimeZone(zone).addDays(1);
        if (!untilEnd.isValid())
            untilEnd = until;
        const Result<QString> branch = defaultBranch(path);
        if (!branch)
            return branch.error();
        // The branch comes from the repository: after --end-of-options it can only be a
        // revision, and after it "--" keeps it from being read as a path.
        const Result<QString> output = run(
            {QStringLiteral("log"), QStringLiteral("--format=%ad"), QStringLiteral("--date=short"),
             QStringLiteral("--since=") + calendar.isoDateTimeWithOffset(since),
             QStringLiteral("--until=") + calendar.isoDateTimeWithOffset(untilEnd),
             QStringLiteral("--end-of-options"), branch.value(), QStringLiteral("--")},
            path);
        if (!output)
            return output.error();
        return parseDays(output.value());
    }

    Result<DayCounts> history(const QString& path, int days, const QDateTime& now,
                              const QTimeZone& zone) const {
        const Calendar calendar(zone);
        const QDate first = calendar.dayOf(now).addDays(1 - days);
        if (!first.isValid())
            return DayCounts();
        const Result<QList<QDate>> found = commits(path, calendar.startOfDay(first), now, zone);
        if (!found)
            return found.error();
        DayCounts counts;
        for (const QDate day : found.value())
            ++counts[day];
        return counts;
    }

    RepositoryActivity activity(const QString& path, int historyDays, const QDateTime& since,
                                const QDateTime& now, const QTimeZone& zone) const {
        RepositoryActivity activity;
        activity.isRepository = isRepository(path);
        if (!activity.isRepository)
            return activity;
        Result<DayCounts> week = history(path, historyDays, now, zone);
        if (!week) {
            activity.error = week.error();
            return activity;
        }
        activity.history = std::move(week).value();
        Result<QList<QDate>> days = commits(path, since, now, zone);
        if (!days) {
            activity.error = days.error();
            return activity;
        }
        activity.commits = std::move(days).value();
        const Result<std::optional<QDateTime>> last = lastCommitDate(path);
        if (!last)
            activity.error = last.error();
        else
            activity.lastCommitDate = last.value();
        return activity;
    }

    Result<std::optional<QDateTime>> lastCommitDate(const QString& path) const {
        const Result<QString> branch = defaultBranch(path);
        if (!branch)
            return branch.error();
        const Result<QString> output =
            run({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%aI"),
                 QStringLiteral("--end-of-options"), branch.value(), QStringLiteral("--")},
                path);
        if (!output)
            return output.error();
        const QString text = output.value().trimmed();
        if (text.isEmpty())
            return std::optional<QDateTime>();
        const QDateTime instant = QDateTime::fromString(text, Qt::ISODate);
        if (!instant.isValid())
            return std::optional<QDateTime>();
        return std::optional<QDateTime>(instant.toUTC());
    }

private:
    // git prints each commit's own day (in the author's offset): that day is the value.
    static QList<QDate> parseDays(const QString& output) {
        QList<QDate> days;
        for (const QStringView line : qTokenize(output, u'\n')) {
            if (line.size() != 10)
                continue;
            const QDate day = QDate::fromString(line, Qt::ISODate);
            if (day.isValid())
                days.append(day);
        }
        return days;
    }

    Result<QString> toResult(const ProcessResult& result) const {
        switch (result.status) {
        case ProcessResult::Status::Finished:
            return result.output;
        case ProcessResult::Status::Failed:
            return Error{result.error};
        case ProcessResult::Status::TimedOut:
            return Error{QStringLiteral("git timed out after %1 s")
                             .arg(QString::number(m_timeout.count() / 1000.0))};
        case ProcessResult::Status::Cancelled:
            break;
        }
        return Error{QStringLiteral("git was stopped")};
    }

    Result<QString> run(const QStringList& arguments, const QString& path) const {
        return toResult(m_git.run(arguments, path));
    }

    ProcessRunner m_git;
    std::chrono::milliseconds m_timeout;
};

GitService::GitService(const Clock& clock)
    : m_clock(clock)
    , m_executor(std::make_unique<Executor>()) {}

GitService::~GitService() {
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

GitService::Commands GitService::commands() const {
    return Commands(m_gitExecutable, m_timeout, &m_executor->cancel);
}

// Each query copies what it needs into one job before its only co_await and touches nothing of
// the service after it: the service may be gone by the time the job's answer arrives.

QCoro::Task<bool> GitService::isGitRepository(QString path) {
    const Commands git = commands();
    auto future = m_executor->submit([git, path] { return git.isRepository(path); });
    co_return co_await future;
}

QCoro::Task<QString> GitService::getDefaultBranch(QString path) {
    const Commands git = commands();
    auto future = m_executor->submit([git, path] {
        const Result<QString> branch = git.defaultBranch(path);
        return branch ? branch.value() : QStringLiteral("HEAD");
    });
    co_return co_await future;
}

QCoro::Task<Result<QList<QDate>>> GitService::getCommits(QString path, QDateTime since,
                                                         QDateTime until) {
    const Commands git = commands();
    const QTimeZone zone = m_clock.timeZone();
    auto future = m_executor->submit(
        [git, path, since, until, zone] { return git.commits(path, since, until, zone); });
    co_return co_await future;
}

QCoro::Task<Result<DayCounts>> GitService::getCommitHistory(QString path, int days) {
    const Commands git = commands();
    const QDateTime now = m_clock.now();
    const QTimeZone zone = m_clock.timeZone();
    auto future = m_executor->submit(
        [git, path, days, now, zone] { return git.history(path, days, now, zone); });
    co_return co_await future;
}

QCoro::Task<Result<std::optional<QDateTime>>> GitService::getLastCommitDate(QString path) {
    const Commands git = commands();
    auto future = m_executor->submit([git, path] { return git.lastCommitDate(path); });
    co_return co_await future;
}

QCoro::Task<QList<RepositoryActivity>>
GitService::getRepositoriesActivity(QStringList paths, int historyDays, QDateTime since) {
    const Commands git = commands();
    const QDateTime now = m_clock.now();
    const QTimeZone zone = m_clock.timeZone();
    const std::atomic<int>* waiting = &m_executor->waiting;
    auto future = m_executor->submit([git, paths, historyDays, since, now, zone, waiting] {
        QList<RepositoryActivity> activities;
        for (const QString& path : paths) {
            if (!activities.isEmpty() && waiting->load() > 0)
                break;
            activities.append(git.activity(path, historyDays, since, now, zone));
        }
        return activities;
    });
    co_return co_await future;
}

QCoro::Task<QStringList> GitService::scanForRepositories(QString path, int maxDepth) {
    const CancelSignal* cancel = &m_executor->cancel;
    auto future = m_executor->submit(
        [path, maxDepth, cancel] { return RepositoryWalk(maxDepth, cancel).run(path); });
    co_return co_await future;
}
