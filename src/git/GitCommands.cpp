#include "git/GitCommands.h"

#include "platform/Calendar.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <utility>

namespace {

using Status = ProcessResult::Status;

// An author's day can begin up to 26 hours before the user's (UTC+14 against UTC-12).
constexpr qint64 widestOffsetGap = 26 * 3600;

void ignoreLines(QByteArrayView) {}

QString seconds(std::chrono::milliseconds duration) {
    return QString::number(double(duration.count()) / 1000.0);
}

// A day after until: a commit from a clock that runs a little fast still counts.
QDateTime windowEnd(const QDateTime& until, const QTimeZone& zone) {
    const QDateTime end = until.toTimeZone(zone).addDays(1);
    return end.isValid() ? end : until;
}

// Counts commits per day. They come newest first, mostly several to a day, so the day before
// is at hand without a look in the map.
class DayTally {
public:
    void add(QDate day) {
        if (!m_count || day != m_day) {
            m_day = day;
            m_count = &m_counts[day];
        }
        ++*m_count;
    }
    DayCounts take() {
        m_count = nullptr;
        return std::exchange(m_counts, DayCounts());
    }

private:
    DayCounts m_counts;
    QDate m_day;
    qint64* m_count = nullptr;
};

DayCounts daysBetween(const DayCounts& counts, QDate first, QDate last) {
    DayCounts between;
    for (auto it = counts.lowerBound(first); it != counts.cend() && it.key() <= last; ++it)
        between.insert(it.key(), it.value());
    return between;
}

std::optional<QDateTime> instant(std::optional<std::int64_t> secondsSince1970) {
    if (!secondsSince1970)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(*secondsSince1970, Qt::UTC);
}

// The refs that name the default branch and the git directory, in one process. Each ref is a
// glob that matches one name, because a glob that matches nothing prints nothing, where a name
// that matches nothing fails the whole command. Printed in this order, each ref as a full name:
// the target of the remote's HEAD (nothing when it is not there or dangles; the name itself when
// it is no symbolic ref), main and master where they exist, then the git directory, last
// because a folder's name may hold a line break and a ref's cannot.
const QStringList repositoryQuestion{
    QStringLiteral("rev-parse"),
    QStringLiteral("--symbolic-full-name"),
    QStringLiteral("--glob=refs/remotes/origin/HEA[D]"),
    QStringLiteral("--glob=refs/heads/mai[n]"),
    QStringLiteral("--glob=refs/heads/maste[r]"),
    QStringLiteral("--absolute-git-dir"),
};

// The name git would shorten a full ref name to, as a branch of that name is looked for.
QString shortName(const QString& ref) {
    for (const QLatin1StringView prefix :
         {QLatin1StringView("refs/remotes/origin/"), QLatin1StringView("refs/heads/"),
          QLatin1StringView("refs/tags/"), QLatin1StringView("refs/remotes/"),
          QLatin1StringView("refs/")}) {
        if (ref.startsWith(prefix) && ref.size() > prefix.size())
            return ref.sliced(prefix.size());
    }
    return ref;
}

// The remote's HEAD first, then main, then master, then HEAD.
Branch branchFrom(QStringList refs) {
    const auto takeLast = [&](QLatin1StringView ref) {
        if (refs.isEmpty() || refs.constLast() != ref)
            return false;
        refs.removeLast();
        return true;
    };
    const bool master = takeLast(QLatin1StringView("refs/heads/master"));
    const bool main = takeLast(QLatin1StringView("refs/heads/main"));
    const QString remoteHead = refs.value(0);
    if (!remoteHead.isEmpty() && remoteHead != QLatin1StringView("refs/remotes/origin/HEAD"))
        return Branch{shortName(remoteHead), Branch::Kind::RemoteHead};
    if (main)
        return Branch{QStringLiteral("main"), Branch::Kind::Local};
    if (master)
        return Branch{QStringLiteral("master"), Branch::Kind::Local};
    return Branch{};
}

} // namespace

QStringList Branch::revisions() const {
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

GitCommands::GitCommands(QString executable, std::chrono::milliseconds timeout,
                         std::chrono::milliseconds responseTimeout, const CancelSignal* cancel,
                         QByteArrayList environment)
    : m_git(executable, timeout, cancel, environment)
    , m_firstAnswer(std::move(executable), std::min(timeout, responseTimeout), cancel,
                    std::move(environment))
    , m_timeout(timeout)
    , m_responseTimeout(std::min(timeout, responseTimeout)) {}

bool GitCommands::isRepository(const QString& path) const {
    QString directory;
    const ProcessResult result = m_git.run(
        {QStringLiteral("rev-parse"), QStringLiteral("--git-dir")}, path, [&](QByteArrayView line) {
            if (directory.isEmpty())
                directory = decodeUtf8(line).trimmed();
        });
    return result.succeeded() && !directory.isEmpty();
}

Result<Repository> GitCommands::repository(const QString& path, Status* status) const {
    QStringList refs;
    QByteArray gitDirectory;
    const auto read = [&](QByteArrayView line) {
        if (gitDirectory.isEmpty() && line.startsWith("refs/"))
            refs.append(QString::fromLatin1(line));
        else
            gitDirectory.append(gitDirectory.isEmpty() ? "" : "\n").append(line);
    };
    ProcessResult result = m_firstAnswer.run(repositoryQuestion, path, read);
    // A repository whose refs git cannot read fails the whole question; asked for its git
    // directory alone, it is still a repository (and its log then says what is wrong).
    if (result.finished() && result.exitCode != 0) {
        refs.clear();
        gitDirectory.clear();
        result = m_firstAnswer.run(
            {QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")}, path, read);
    }
    if (status)
        *status = result.status;
    if (result.status == Status::TimedOut) {
        return Error{QStringLiteral("not responding: git gave no answer in %1 s")
                         .arg(seconds(m_responseTimeout))};
    }
    if (!result.finished())
        return toError(result, m_responseTimeout);
    Repository repository;
    if (result.exitCode == 0 && gitDirectory.startsWith('/')) {
        repository.gitDirectory = decodeUtf8(gitDirectory);
        repository.branch = branchFrom(refs);
    }
    return repository;
}

Result<QList<QDate>> GitCommands::commits(const QString& path, const QDateTime& since,
                                          const QDateTime& until, const QTimeZone& zone) const {
    const Result<Repository> repository = this->repository(path);
    if (!repository)
        return repository.error();
    QList<QDate> days;
    if (repository.value().gitDirectory.isEmpty())
        return days;
    const Result<Walked> walked =
        walk(path, repository.value().branch, since, windowEnd(until, zone), AuthorFilter(),
             [&](const CommitWalk::Commit& commit) { days.append(commit.authorDay); });
    if (!walked)
        return walked.error();
    if (!walked.value().read)
        days.clear();
    return days;
}

Result<DayCounts> GitCommands::history(const QString& path, int days, const QDateTime& now,
                                       const QTimeZone& zone) const {
    const Result<Repository> repository = this->repository(path);
    if (!repository)
        return repository.error();
    const Calendar calendar(zone);
    const QDate today = calendar.dayOf(now);
    const QDate first = today.addDays(1 - days);
    DayCounts counts;
    if (repository.value().gitDirectory.isEmpty() || !first.isValid())
        return counts;
    const Result<Walked> walked =
        walk(path, repository.value().branch, calendar.startOfDay(first).addSecs(-widestOffsetGap),
             windowEnd(now, zone), AuthorFilter(),
             [&](const CommitWalk::Commit& commit) { ++counts[commit.authorDay]; });
    if (!walked)
        return walked.error();
    if (!walked.value().read)
        return DayCounts();
    return daysBetween(counts, first, today);
}

Result<std::optional<QDateTime>> GitCommands::lastCommitDate(const QString& path) const {
    const Result<Repository> repository = this->repository(path);
    if (!repository)
        return repository.error();
    if (repository.value().gitDirectory.isEmpty())
        return std::optional<QDateTime>();
    const Result<Walked> walked = walk(path, repository.value().branch, QDateTime(), QDateTime(),
                                       AuthorFilter(), nullptr, true);
    if (!walked)
        return walked.error();
    return walked.value().tipAuthorDate;
}

RepositoryActivity GitCommands::activity(const QString& path, int historyDays,
                                         const QDateTime& since, const QDateTime& now,
                                         const QTimeZone& zone, const AuthorFilter& authors) const {
    RepositoryActivity activity;
    Status asked = Status::Finished;
    const Result<Repository> repository = this->repository(path, &asked);
    if (!repository) {
        // A folder git cannot even start in is no repository: it is skipped, as one that is not.
        if (asked == Status::Failed)
            return activity;
        activity.notResponding = asked == Status::TimedOut;
        activity.error = repository.error();
        return activity;
    }
    activity.gitDirectory = repository.value().gitDirectory;
    activity.isRepository = !activity.gitDirectory.isEmpty();
    if (!activity.isRepository)
        return activity;

    DayTally tally;
    std::optional<QDateTime> newestCounted;
    const Result<Walked> walked = walk(path, repository.value().branch, since, windowEnd(now, zone),
                                       authors, [&](const CommitWalk::Commit& commit) {
                                           tally.add(commit.authorDay);
                                           if (!newestCounted)
                                               newestCounted = instant(commit.authorTime);
                                       });
    if (!walked) {
        activity.error = walked.error();
        return activity;
    }
    DayCounts days = tally.take();
    if (!walked.value().read) {
        days.clear();
        newestCounted.reset();
    }
    const QDate today = Calendar(zone).dayOf(now);
    activity.history = daysBetween(days, today.addDays(1 - historyDays), today);
    activity.commitDays = std::move(days);
    // Finding the newest of some authors' commits could mean reading the whole history on every
    // refresh; the window read holds it for anyone who committed in it.
    activity.lastCommitDate =
        authors.countsEveryone() ? walked.value().tipAuthorDate : newestCounted;
    return activity;
}

QString GitCommands::globalUserEmail() const {
    QString email;
    const ProcessResult result = m_git.run({QStringLiteral("config"), QStringLiteral("--global"),
                                            QStringLiteral("--includes"), QStringLiteral("--get"),
                                            QStringLiteral("user.email")},
                                           QStringLiteral("/"), [&](QByteArrayView line) {
                                               if (email.isEmpty())
                                                   email = decodeUtf8(line).trimmed();
                                           });
    return result.succeeded() ? email : QString();
}

// The branch's history from its tip, read by a CommitWalk in as many passes as it asks for.
// counted receives the commits whose author date lies in [since, until] that authors accepts;
// tipOnly reads the tip alone.
Result<GitCommands::Walked> GitCommands::walk(const QString& path, const Branch& branch,
                                              const QDateTime& since, const QDateTime& until,
                                              const AuthorFilter& authors,
                                              const CommitWalk::Counted& counted,
                                              bool tipOnly) const {
    const bool everyone = authors.countsEveryone();
    CommitWalk commits(
        since.isValid() ? since.toSecsSinceEpoch() : 0,
        until.isValid() ? until.toSecsSinceEpoch() : -1,
        [&](const CommitWalk::Commit& commit) {
            if (counted && (everyone || authors.accepts(commit.authorEmail)))
                counted(commit);
        },
        CommitWalk::Limits());
    QStringList options{CommitWalk::format(!everyone), CommitWalk::dateOption()};
    if (tipOnly)
        options.prepend(QStringLiteral("-1"));
    const auto read = [&](QByteArrayView line) { return commits.read(line); };
    bool readable = true;

    bool named = false;
    for (const QString& revision : branch.revisions()) {
        const Result<bool> logged = log(options, path, {revision}, read, readable);
        if (!logged)
            return logged.error();
        named = logged.value();
        if (named)
            break;
    }
    if (!named)
        return Walked();
    for (QStringList starts = tipOnly ? QStringList() : commits.nextPass(); !starts.isEmpty();
         starts = commits.nextPass()) {
        const Result<bool> logged = log(options, path, starts, read, readable);
        if (!logged)
            return logged.error();
    }
    if (!readable)
        return Walked();
    return Walked{true, instant(commits.tipAuthorTime())};
}

// One git log of revisions, its lines handed to onLine as they arrive, which may end it early.
// A repository's configuration does not get to run its signature program, nor to choose an
// encoding we cannot read. The revisions come from the repository: after --end-of-options they
// can only be revisions, and after them "--" keeps them from being read as paths.
//
// A log that fails because its one revision names nothing (an unborn HEAD, a branch with no
// local copy) had nothing to show: the answer is false. Any other failure of git (a missing
// object, a truncated pack) fails the step. readable is cleared by a line whose own part (all
// but an author's email, which is only ever compared) is not UTF-8.
Result<bool> GitCommands::log(const QStringList& options, const QString& path,
                              const QStringList& revisions, const ProcessRunner::LineReader& onLine,
                              bool& readable) const {
    const QStringList arguments =
        QStringList{QStringLiteral("log"), QStringLiteral("--no-show-signature"),
                    QStringLiteral("--encoding=UTF-8")} +
        options + QStringList{QStringLiteral("--end-of-options")} + revisions +
        QStringList{QStringLiteral("--")};
    const ProcessResult result = m_git.runWhile(arguments, path, [&](QByteArrayView line) {
        const qsizetype nul = line.indexOf('\0');
        readable = readable && isValidUtf8(nul < 0 ? line : line.first(nul));
        return onLine(line);
    });
    if (result.status == Status::Stopped)
        return true;
    if (!result.finished())
        return toError(result, m_timeout);
    if (result.exitCode == 0)
        return true;
    if (revisions.size() == 1) {
        const ProcessResult named = m_git.run(
            {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
             QStringLiteral("--end-of-options"), revisions.first()},
            path, ignoreLines);
        if (!named.finished())
            return toError(named, m_timeout);
        if (!named.succeeded())
            return false;
    }
    if (result.exitCode < 0)
        return Error{QStringLiteral("git log was ended by a signal")};
    return Error{QStringLiteral("git log failed with exit status %1").arg(result.exitCode)};
}

Error GitCommands::toError(const ProcessResult& result, std::chrono::milliseconds timeout) const {
    switch (result.status) {
    case Status::Finished:
    case Status::Stopped:
    case Status::Failed:
        break;
    case Status::TimedOut:
        return Error{QStringLiteral("git timed out after %1 s").arg(seconds(timeout))};
    case Status::Cancelled:
        return Error{QStringLiteral("git was stopped")};
    }
    return Error{result.error};
}
