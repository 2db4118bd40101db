#pragma once

#include "git/CommitWalk.h"
#include "git/GitService.h"
#include "models/AuthorFilter.h"
#include "models/DayCounts.h"
#include "platform/ProcessRunner.h"
#include "platform/Result.h"

#include <QByteArrayList>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <chrono>
#include <optional>

// The default branch and how a query names it to git: a local branch by its full ref, so that a
// tag or another ref of the same name cannot stand in for it. A name read from the remote's HEAD
// is most often a local branch too; where it is not, the name as it stands comes second.
struct Branch {
    enum class Kind { Local, RemoteHead, Head };

    QString name = QStringLiteral("HEAD");
    Kind kind = Kind::Head;

    QStringList revisions() const;
};

// What the first question to a folder answers: the repository that holds it and its branch.
struct Repository {
    // Absolute; empty for a folder that is in no repository.
    QString gitDirectory;
    Branch branch;
};

// git's command lines and the reading of their answers, as blocking steps on the executor
// thread. A copy carries everything one query needs, so that nothing of the service is touched
// off the GUI thread.
class GitCommands {
public:
    GitCommands(QString executable, std::chrono::milliseconds timeout,
                std::chrono::milliseconds responseTimeout, const CancelSignal* cancel,
                QByteArrayList environment);

    bool isRepository(const QString& path) const;
    // One rev-parse, within the response time-out: a folder that does not answer in it is on a
    // mount that hangs, or as good as (status TimedOut). status, when given, receives how the
    // rev-parse ended.
    Result<Repository> repository(const QString& path,
                                  ProcessResult::Status* status = nullptr) const;

    Result<QList<QDate>> commits(const QString& path, const QDateTime& since,
                                 const QDateTime& until, const QTimeZone& zone) const;
    Result<DayCounts> history(const QString& path, int days, const QDateTime& now,
                              const QTimeZone& zone) const;
    Result<std::optional<QDateTime>> lastCommitDate(const QString& path) const;
    RepositoryActivity activity(const QString& path, int historyDays, const QDateTime& since,
                                const QDateTime& now, const QTimeZone& zone,
                                const AuthorFilter& authors) const;

    // Run at the root, so that no repository's configuration takes part; includes followed, as
    // a global file often keeps the identity in a file of its own.
    QString globalUserEmail() const;

private:
    struct Walked {
        // False when no revision named anything, or the output was unreadable: nothing counts.
        bool read = false;
        std::optional<QDateTime> tipAuthorDate;
    };

    Result<Walked> walk(const QString& path, const Branch& branch, const QDateTime& since,
                        const QDateTime& until, const AuthorFilter& authors,
                        const CommitWalk::Counted& counted, bool tipOnly = false) const;
    Result<bool> log(const QStringList& options, const QString& path, const QStringList& revisions,
                     const ProcessRunner::LineReader& onLine, bool& readable) const;
    Error toError(const ProcessResult& result, std::chrono::milliseconds timeout) const;

    ProcessRunner m_git;
    ProcessRunner m_firstAnswer;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_responseTimeout;
};
