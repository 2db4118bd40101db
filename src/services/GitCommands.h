#pragma once

#include "models/AuthorFilter.h"
#include "models/DayCounts.h"
#include "platform/ProcessRunner.h"
#include "platform/Result.h"
#include "services/GitService.h"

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

// The queries as blocking steps on the executor thread. A copy carries everything one query
// needs, so that nothing of the service is touched off the GUI thread.
class GitCommands {
public:
    GitCommands(QString executable, std::chrono::milliseconds timeout, const CancelSignal* cancel,
                QByteArrayList environment);

    // The git directory of the repository that holds path, as rev-parse prints it with option;
    // empty text for a folder that is not in one (git fails, or cannot start there).
    Result<QString> gitDirectory(const QString& path, const QString& option) const;
    bool isRepository(const QString& path) const;

    // A step that fails or cannot start gives no answer and the next one is tried; a step that
    // timed out or was cancelled ends the query, as every further step would wait as long.
    Result<Branch> defaultBranch(const QString& path) const;

    Result<QList<QDate>> commits(const QString& path, const QDateTime& since,
                                 const QDateTime& until, const QTimeZone& zone) const;
    // newest, when given, receives the author date of the first commit counted (git's newest).
    Result<DayCounts> dayCounts(const QString& path, const QDateTime& since, const QDateTime& until,
                                const QTimeZone& zone, const AuthorFilter& authors = {},
                                std::optional<QDateTime>* newest = nullptr) const;
    Result<DayCounts> history(const QString& path, int days, const QDateTime& now,
                              const QTimeZone& zone, const AuthorFilter& authors = {}) const;
    RepositoryActivity activity(const QString& path, int historyDays, const QDateTime& since,
                                const QDateTime& now, const QTimeZone& zone,
                                const AuthorFilter& authors) const;
    Result<std::optional<QDateTime>> lastCommitDate(const QString& path) const;

    // Run at the root, so that no repository's configuration takes part; includes followed, as
    // a global file often keeps the identity in a file of its own.
    QString globalUserEmail() const;

private:
    struct Answer {
        ProcessResult result;
        // The first line that is not blank, trimmed; empty when the output is not UTF-8.
        QString text;
    };

    template <typename Add>
    Result<bool> commitDays(const QString& path, const QDateTime& since, const QDateTime& until,
                            const QTimeZone& zone, Add add) const;
    template <typename Add>
    Result<bool> authoredDays(const QString& path, const QDateTime& since, const QDateTime& until,
                              const QTimeZone& zone, const AuthorFilter& authors, Add add,
                              std::optional<QDateTime>* newest) const;
    Result<bool> log(const QStringList& options, const QString& path, const QStringList& revisions,
                     const ProcessRunner::LineHandler& onLine,
                     QByteArrayView (*checkedPart)(QByteArrayView) = nullptr) const;
    Answer firstLine(const QStringList& arguments, const QString& path) const;
    Error toError(const ProcessResult& result) const;

    ProcessRunner m_git;
    std::chrono::milliseconds m_timeout;
};
