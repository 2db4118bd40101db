#include "services/GitService.h"

#include "platform/Calendar.h"
#include "platform/ProcessRunner.h"
#include "platform/Utf8.h"
#include "services/RepositoryWalk.h"

#include <QCoroFuture>
#include <QStringTokenizer>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>

extern char** environ;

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

namespace {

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
// repository's own ssh command) and no prompt. Read on the GUI thread, where the environment
// may change; the children get a copy.
QByteArrayList childEnvironment() {
    QByteArrayList environment;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArrayView variable(*entry);
        const qsizetype equals = variable.indexOf('=');
        const QByteArrayView name = equals < 0 ? variable : variable.first(equals);
        if (isRepositorySelecting(name) || name == "GIT_ALLOW_PROTOCOL" ||
            name == "GIT_TERMINAL_PROMPT")
            continue;
        environment.append(variable.toByteArray());
    }
    // A list that names no real protocol allows none.
    environment.append("GIT_ALLOW_PROTOCOL=none");
    environment.append("GIT_TERMINAL_PROMPT=0");
    return environment;
}

// A full date, "yyyy-MM-dd" and nothing else, or an invalid date.
QDate parseDay(QByteArrayView line) {
    if (line.size() != 10 || line[4] != '-' || line[7] != '-')
        return {};
    const auto number = [&](qsizetype from, qsizetype count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            if (line[i] < '0' || line[i] > '9')
                return -1;
            value = value * 10 + (line[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    if (year <= 0 || month < 0 || day < 0)
        return {};
    return QDate(year, month, day);
}

// The default branch and how a query names it to git: a local branch by its full ref, so that a
// tag or another ref of the same name cannot stand in for it. A name read from the remote's HEAD
// is most often a local branch too; where it is not, the name as it stands comes second.
struct Branch {
    enum class Kind { Local, RemoteHead, Head };

    QString name;
    Kind kind = Kind::Head;

    QStringList revisions() const {
        const QString ref = QStringLiteral("refs/heads/") + name;
        switch (kind) {
        case Kind::Local:
            return {ref};
        case Kind::RemoteHead:
            return {ref, name};
        case Kind::Head:
            break;
        }
        return {name};
    }
};

} // namespace

// The queries as blocking steps on the executor thread. A copy carries everything one query
// needs, so that nothing of the service is touched off the GUI thread.
class GitService::Commands {
public:
    Commands(QString executable, std::chrono::milliseconds timeout, const CancelSignal* cancel,
             QByteArrayList environment)
        : m_git(std::move(executable), timeout, cancel, std::move(environment))
        , m_timeout(timeout) {}

    // The git directory of the repository that holds path, as rev-parse prints it with option;
    // empty text for a folder that is not in one (git fails, or cannot start there).
    Result<QString> gitDirectory(const QString& path, const QString& option) const {
        const Answer answer = firstLine({QStringLiteral("rev-parse"), option}, path);
        if (endsTheQuery(answer.result))
            return toError(answer.result);
        return answer.result.succeeded() ? answer.text : QString();
    }

    bool isRepository(const QString& path) const {
        const Result<QString> directory = gitDirectory(path, QStringLiteral("--git-dir"));
        return directory.ok() && !directory.value().isEmpty();
    }

    // A step that fails or cannot start gives no answer and the next one is tried; a step that
    // timed out or was cancelled ends the query, as every further step would wait as long.
    Result<Branch> defaultBranch(const QString& path) const {
        const auto answer = [&](const QStringList& arguments) -> std::optional<Result<QString>> {
            const Answer found = firstLine(arguments, path);
            if (endsTheQuery(found.result))
                return toError(found.result);
            if (!found.result.succeeded() || found.text.isEmpty())
                return std::nullopt;
            return Result<QString>(found.text);
        };

        auto remoteHead =
            answer({QStringLiteral("symbolic-ref"), QStringLiteral("refs/remotes/origin/HEAD"),
                    QStringLiteral("--short")});
        if (remoteHead) {
            if (!remoteHead->ok())
                return remoteHead->error();
            return Branch{remoteHead->value().remove(QStringLiteral("origin/")),
                          Branch::Kind::RemoteHead};
        }
        for (const QString& name : {QStringLiteral("main"), QStringLiteral("master")}) {
            auto listed = answer({QStringLiteral("branch"), QStringLiteral("--list"), name});
            if (listed) {
                if (!listed->ok())
                    return listed->error();
                return Branch{name, Branch::Kind::Local};
            }
        }
        return Branch{QStringLiteral("HEAD")};
    }

    Result<QList<QDate>> commits(const QString& path, const QDateTime& since,
                                 const QDateTime& until, const QTimeZone& zone) const {
        QList<QDate> days;
        const Result<bool> counted =
            commitDays(path, since, until, zone, [&](QDate day) { days.append(day); });
        if (!counted)
            return counted.error();
        if (!counted.value())
            days.clear();
        return days;
    }

    // newest, when given, receives the author date of the first commit counted (git's newest).
    Result<DayCounts> dayCounts(const QString& path, const QDateTime& since, const QDateTime& until,
                                const QTimeZone& zone, const AuthorFilter& authors = {},
                                std::optional<QDateTime>* newest = nullptr) const {
        DayCounts counts;
        const auto add = [&](QDate day) { ++counts[day]; };
        const Result<bool> counted =
            authors.countsEveryone() ? commitDays(path, since, until, zone, add)
                                     : authoredDays(path, since, until, zone, authors, add, newest);
        if (!counted)
            return counted.error();
        if (!counted.value()) {
            counts.clear();
            if (newest)
                newest->reset();
        }
        return counts;
    }

    Result<DayCounts> history(const QString& path, int days, const QDateTime& now,
                              const QTimeZone& zone, const AuthorFilter& authors = {}) const {
        const Calendar calendar(zone);
        const QDate first = calendar.dayOf(now).addDays(1 - days);
        if (!first.isValid())
            return DayCounts();
        return dayCounts(path, calendar.startOfDay(first), now, zone, authors);
    }

    RepositoryActivity activity(const QString& path, int historyDays, const QDateTime& since,
                                const QDateTime& now, const QTimeZone& zone,
                                const AuthorFilter& authors) const {
        RepositoryActivity activity;
        // The absolute form names one repository however the path leads to it.
        const Result<QString> directory = gitDirectory(path, QStringLiteral("--absolute-git-dir"));
        if (!directory) {
            activity.error = directory.error();
            return activity;
        }
        activity.gitDirectory = directory.value();
        activity.isRepository = !activity.gitDirectory.isEmpty();
        if (!activity.isRepository)
            return activity;
        Result<DayCounts> week = history(path, historyDays, now, zone, authors);
        if (!week) {
            activity.error = week.error();
            return activity;
        }
        activity.history = std::move(week).value();
        std::optional<QDateTime> newestCounted;
        Result<DayCounts> days = dayCounts(path, since, now, zone, authors, &newestCounted);
        if (!days) {
            activity.error = days.error();
            return activity;
        }
        activity.commitDays = std::move(days).value();
        // Finding the newest of some authors' commits could mean reading the whole history on
        // every refresh; the window already read holds it for anyone who committed in it.
        if (!authors.countsEveryone()) {
            activity.lastCommitDate = newestCounted;
            return activity;
        }
        const Result<std::optional<QDateTime>> last = lastCommitDate(path);
        if (!last)
            activity.error = last.error();
        else
            activity.lastCommitDate = last.value();
        return activity;
    }

    Result<std::optional<QDateTime>> lastCommitDate(const QString& path) const {
        const Result<Branch> branch = defaultBranch(path);
        if (!branch)
            return branch.error();
        QString text;
        const Result<bool> logged = log({QStringLiteral("-1"), QStringLiteral("--format=%aI")},
                                        path, branch.value().revisions(), [&](QByteArrayView line) {
                                            if (text.isEmpty())
                                                text = decodeUtf8(line).trimmed();
                                        });
        if (!logged)
            return logged.error();
        if (!logged.value() || text.isEmpty())
            return std::optional<QDateTime>();
        const QDateTime instant = QDateTime::fromString(text, Qt::ISODate);
        if (!instant.isValid())
            return std::optional<QDateTime>();
        return std::optional<QDateTime>(instant.toUTC());
    }

    // Run at the root, so that no repository's configuration takes part; includes followed, as
    // a global file often keeps the identity in a file of its own.
    QString globalUserEmail() const {
        const Answer answer = firstLine({QStringLiteral("config"), QStringLiteral("--global"),
                                         QStringLiteral("--includes"), QStringLiteral("--get"),
                                         QStringLiteral("user.email")},
                                        QStringLiteral("/"));
        return answer.result.succeeded() ? answer.text : QString();
    }

private:
    struct Answer {
        ProcessResult result;
        // The first line that is not blank, trimmed; empty when the output is not UTF-8.
        QString text;
    };

    static void ignoreLines(QByteArrayView) {}

    // git's limits: from since to a day after until.
    static QStringList window(const QDateTime& since, const QDateTime& until,
                              const QTimeZone& zone) {
        const Calendar calendar(zone);
        QDateTime untilEnd = until.toTimeZone(zone).addDays(1);
        if (!untilEnd.isValid())
            untilEnd = until;
        return {QStringLiteral("--since=") + calendar.isoDateTimeWithOffset(since),
                QStringLiteral("--until=") + calendar.isoDateTimeWithOffset(untilEnd)};
    }

    // The days of the commits in the window, one call of add per commit as git prints them
    // (each commit's own day, in the author's offset). False when the output is not valid UTF-8:
    // it counts as empty then, and the caller drops what add was given.
    template <typename Add>
    Result<bool> commitDays(const QString& path, const QDateTime& since, const QDateTime& until,
                            const QTimeZone& zone, Add add) const {
        const Result<Branch> branch = defaultBranch(path);
        if (!branch)
            return branch.error();
        return log(QStringList{QStringLiteral("--format=%ad"), QStringLiteral("--date=short")} +
                       window(since, until, zone),
                   path, branch.value().revisions(), [&](QByteArrayView line) {
                       const QDate day = parseDay(line);
                       if (day.isValid())
                           add(day);
                   });
    }

    // As commitDays, for the commits whose author email authors accepts. Each line is the email,
    // a NUL (which no email in a commit holds before its end) and the author date with time and
    // offset, whose first ten characters are the day commitDays reads. The email is only ever
    // compared: a commit's email that is not UTF-8 does not spoil the rest of the output.
    template <typename Add>
    Result<bool> authoredDays(const QString& path, const QDateTime& since, const QDateTime& until,
                              const QTimeZone& zone, const AuthorFilter& authors, Add add,
                              std::optional<QDateTime>* newest) const {
        const Result<Branch> branch = defaultBranch(path);
        if (!branch)
            return branch.error();
        return log(
            QStringList{QStringLiteral("--format=%ae%x00%aI")} + window(since, until, zone), path,
            branch.value().revisions(),
            [&](QByteArrayView line) {
                const qsizetype separator = line.lastIndexOf('\0');
                if (separator < 0 || !authors.accepts(line.first(separator)))
                    return;
                const QByteArrayView date = line.sliced(separator + 1);
                const QDate day = parseDay(date.first(std::min<qsizetype>(date.size(), 10)));
                if (!day.isValid())
                    return;
                add(day);
                if (newest && !*newest) {
                    const QDateTime instant =
                        QDateTime::fromString(QString::fromLatin1(date), Qt::ISODate);
                    if (instant.isValid())
                        *newest = instant.toUTC();
                }
            },
            afterAuthor);
    }

    static QByteArrayView wholeLine(QByteArrayView line) { return line; }
    static QByteArrayView afterAuthor(QByteArrayView line) {
        return line.sliced(line.lastIndexOf('\0') + 1);
    }

    // One git log of the first of revisions that names something, its lines handed to onLine as
    // they arrive. A repository's configuration does not get to run its signature program, nor
    // to choose an encoding we cannot read. The revision comes from the repository: after
    // --end-of-options it can only be a revision, and after it "--" keeps it from being read as
    // a path.
    //
    // A log that fails because its revision names nothing (an unborn HEAD, a branch with no
    // local copy) had nothing to show, and the next revision is tried; when none names anything
    // the answer is false, as for output that is not UTF-8. Any other failure of git (a missing
    // object, a truncated pack) fails the step.
    Result<bool> log(const QStringList& options, const QString& path, const QStringList& revisions,
                     const ProcessRunner::LineHandler& onLine,
                     QByteArrayView (*checkedPart)(QByteArrayView) = wholeLine) const {
        for (const QString& revision : revisions) {
            const QStringList arguments =
                QStringList{QStringLiteral("log"), QStringLiteral("--no-show-signature"),
                            QStringLiteral("--encoding=UTF-8")} +
                options +
                QStringList{QStringLiteral("--end-of-options"), revision, QStringLiteral("--")};
            bool utf8 = true;
            const ProcessResult result = m_git.run(arguments, path, [&](QByteArrayView line) {
                utf8 = utf8 && isValidUtf8(checkedPart(line));
                onLine(line);
            });
            if (!result.finished())
                return toError(result);
            if (result.exitCode == 0)
                return utf8;
            const ProcessResult named =
                m_git.run({QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                           QStringLiteral("--quiet"), QStringLiteral("--end-of-options"), revision},
                          path, ignoreLines);
            if (!named.finished())
                return toError(named);
            if (!named.succeeded())
                continue;
            if (result.exitCode < 0)
                return Error{QStringLiteral("git log was ended by a signal")};
            return Error{QStringLiteral("git log failed with exit status %1").arg(result.exitCode)};
        }
        return false;
    }

    Answer firstLine(const QStringList& arguments, const QString& path) const {
        Answer answer;
        bool utf8 = true;
        answer.result = m_git.run(arguments, path, [&](QByteArrayView line) {
            utf8 = utf8 && isValidUtf8(line);
            if (answer.text.isEmpty())
                answer.text = decodeUtf8(line).trimmed();
        });
        if (!utf8)
            answer.text.clear();
        return answer;
    }

    static bool endsTheQuery(const ProcessResult& result) {
        return result.status == ProcessResult::Status::TimedOut ||
               result.status == ProcessResult::Status::Cancelled;
    }

    Error toError(const ProcessResult& result) const {
        switch (result.status) {
        case ProcessResult::Status::Finished:
        case ProcessResult::Status::Failed:
            break;
        case ProcessResult::Status::TimedOut:
            return Error{QStringLiteral("git timed out after %1 s")
                             .arg(QString::number(m_timeout.count() / 1000.0))};
        case ProcessResult::Status::Cancelled:
            return Error{QStringLiteral("git was stopped")};
        }
        return Error{result.error};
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
    return Commands(m_gitExecutable, m_timeout, &m_executor->cancel, childEnvironment());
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
        const auto branch = git.defaultBranch(path);
        return branch ? branch.value().name : QStringLiteral("HEAD");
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
GitService::getRepositoriesActivity(QStringList paths, int historyDays, QDateTime since,
                                    QDateTime now, QTimeZone zone, AuthorFilter authors) {
    const Commands git = commands();
    const std::atomic<int>* waiting = &m_executor->waiting;
    auto future = m_executor->submit([git, paths, historyDays, since, now, zone, authors, waiting] {
        QList<RepositoryActivity> activities;
        for (const QString& path : paths) {
            if (!activities.isEmpty() && waiting->load() > 0)
                break;
            activities.append(git.activity(path, historyDays, since, now, zone, authors));
        }
        return activities;
    });
    co_return co_await future;
}

QCoro::Task<QString> GitService::getGlobalUserEmail() {
    const Commands git = commands();
    auto future = m_executor->submit([git] { return git.globalUserEmail(); });
    co_return co_await future;
}

QCoro::Task<QStringList> GitService::scanForRepositories(QString path, int maxDepth) {
    const CancelSignal* cancel = &m_executor->cancel;
    auto future = m_executor->submit(
        [path, maxDepth, cancel] { return RepositoryWalk(maxDepth, cancel).run(path); });
    co_return co_await future;
}
