#include "services/GitCommands.h"

#include "platform/Calendar.h"
#include "platform/Utf8.h"

#include <algorithm>

namespace {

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

void ignoreLines(QByteArrayView) {}

QByteArrayView wholeLine(QByteArrayView line) {
    return line;
}

QByteArrayView afterAuthor(QByteArrayView line) {
    return line.sliced(line.lastIndexOf('\0') + 1);
}

// git's limits: from since to a day after until.
QStringList window(const QDateTime& since, const QDateTime& until, const QTimeZone& zone) {
    const Calendar calendar(zone);
    QDateTime untilEnd = until.toTimeZone(zone).addDays(1);
    if (!untilEnd.isValid())
        untilEnd = until;
    return {QStringLiteral("--since=") + calendar.isoDateTimeWithOffset(since),
            QStringLiteral("--until=") + calendar.isoDateTimeWithOffset(untilEnd)};
}

bool endsTheQuery(const ProcessResult& result) {
    return result.status == ProcessResult::Status::TimedOut ||
           result.status == ProcessResult::Status::Cancelled;
}

} // namespace

GitCommands::GitCommands(QString executable, std::chrono::milliseconds timeout,
                         const CancelSignal* cancel, QByteArrayList environment)
    : m_git(std::move(executable), timeout, cancel, std::move(environment))
    , m_timeout(timeout) {}

Result<QString> GitCommands::gitDirectory(const QString& path, const QString& option) const {
    const Answer answer = firstLine({QStringLiteral("rev-parse"), option}, path);
    if (endsTheQuery(answer.result))
        return toError(answer.result);
    return answer.result.succeeded() ? answer.text : QString();
}

bool GitCommands::isRepository(const QString& path) const {
    const Result<QString> directory = gitDirectory(path, QStringLiteral("--git-dir"));
    return directory.ok() && !directory.value().isEmpty();
}

Result<Branch> GitCommands::defaultBranch(const QString& path) const {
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

Result<QList<QDate>> GitCommands::commits(const QString& path, const QDateTime& since,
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

Result<DayCounts> GitCommands::dayCounts(const QString& path, const QDateTime& since,
                                         const QDateTime& until, const QTimeZone& zone,
                                         const AuthorFilter& authors,
                                         std::optional<QDateTime>* newest) const {
    DayCounts counts;
    const auto add = [&](QDate day) { ++counts[day]; };
    const Result<bool> counted = authors.countsEveryone()
                                     ? commitDays(path, since, until, zone, add)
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

Result<DayCounts> GitCommands::history(const QString& path, int days, const QDateTime& now,
                                       const QTimeZone& zone, const AuthorFilter& authors) const {
    const Calendar calendar(zone);
    const QDate first = calendar.dayOf(now).addDays(1 - days);
    if (!first.isValid())
        return DayCounts();
    return dayCounts(path, calendar.startOfDay(first), now, zone, authors);
}

RepositoryActivity GitCommands::activity(const QString& path, int historyDays,
                                         const QDateTime& since, const QDateTime& now,
                                         const QTimeZone& zone, const AuthorFilter& authors) const {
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

Result<std::optional<QDateTime>> GitCommands::lastCommitDate(const QString& path) const {
    const Result<Branch> branch = defaultBranch(path);
    if (!branch)
        return branch.error();
    QString text;
    const Result<bool> logged = log({QStringLiteral("-1"), QStringLiteral("--format=%aI")}, path,
                                    branch.value().revisions(), [&](QByteArrayView line) {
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

QString GitCommands::globalUserEmail() const {
    const Answer answer = firstLine({QStringLiteral("config"), QStringLiteral("--global"),
                                     QStringLiteral("--includes"), QStringLiteral("--get"),
                                     QStringLiteral("user.email")},
                                    QStringLiteral("/"));
    return answer.result.succeeded() ? answer.text : QString();
}

// The days of the commits in the window, one call of add per commit as git prints them (each
// commit's own day, in the author's offset). False when the output is not valid UTF-8: it counts
// as empty then, and the caller drops what add was given.
template <typename Add>
Result<bool> GitCommands::commitDays(const QString& path, const QDateTime& since,
                                     const QDateTime& until, const QTimeZone& zone, Add add) const {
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

// As commitDays, for the commits whose author email authors accepts. Each line is the email, a
// NUL (which no email in a commit holds before its end) and the author date with time and
// offset, whose first ten characters are the day commitDays reads. The email is only ever
// compared: a commit's email that is not UTF-8 does not spoil the rest of the output.
template <typename Add>
Result<bool> GitCommands::authoredDays(const QString& path, const QDateTime& since,
                                       const QDateTime& until, const QTimeZone& zone,
                                       const AuthorFilter& authors, Add add,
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

// One git log of the first of revisions that names something, its lines handed to onLine as
// they arrive. A repository's configuration does not get to run its signature program, nor to
// choose an encoding we cannot read. The revision comes from the repository: after
// --end-of-options it can only be a revision, and after it "--" keeps it from being read as a
// path.
//
// A log that fails because its revision names nothing (an unborn HEAD, a branch with no local
// copy) had nothing to show, and the next revision is tried; when none names anything the
// answer is false, as for output that is not UTF-8. Any other failure of git (a missing object,
// a truncated pack) fails the step.
Result<bool> GitCommands::log(const QStringList& options, const QString& path,
                              const QStringList& revisions,
                              const ProcessRunner::LineHandler& onLine,
                              QByteArrayView (*checkedPart)(QByteArrayView)) const {
    if (!checkedPart)
        checkedPart = wholeLine;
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

GitCommands::Answer GitCommands::firstLine(const QStringList& arguments,
                                           const QString& path) const {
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

Error GitCommands::toError(const ProcessResult& result) const {
    switch (result.status) {
    case ProcessResult::Status::Finished:
    case ProcessResult::Status::Stopped:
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
