#pragma once

#include "watch/WatchTable.h"
#include "watch/WatchTargets.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <chrono>

class AppSettings;
class DeadlineWorkers;
class FolderWatches;
class QTimer;

// Watches what decides the enabled tracked repositories' figures (the folder and its parent,
// HEAD and its log, the branch refs, packed-refs, the remote's HEAD) and reports once the
// changes have been quiet for a while, so that a burst gives one report naming every repository
// it touched. The watches follow the tracked repositories and what happens on disk: a folder
// that becomes a repository, a repository deleted and cloned again, or renamed away.
//
// The file system is only ever looked at on worker threads, one repository at a time and each
// look with a deadline; the GUI thread applies what they found. So a mount that does not answer
// freezes nothing, and a repository on it, given up at the deadline, holds back no other; it is
// looked at again once its call returns. Reads the git folders directly and never starts git.
class RepositoryWatcher : public QObject {
    Q_OBJECT

public:
    // git writes a commit's ref, log and HEAD within milliseconds; a short wait after the last
    // of them sees a burst whole and keeps a commit in the figures well within a second.
    static constexpr std::chrono::milliseconds defaultQuietPeriod{300};
    // A burst that goes on for this many quiet periods (a rebase, a gc) is reported on the way,
    // and again once it ends.
    static constexpr int longestBurst = 7;
    // How long a repository's folders may take to answer before the repository is given up.
    static constexpr std::chrono::milliseconds defaultProbeDeadline{3000};

    explicit RepositoryWatcher(AppSettings& settings,
                               std::chrono::milliseconds quietPeriod = defaultQuietPeriod,
                               QObject* parent = nullptr);
    RepositoryWatcher(AppSettings& settings, std::chrono::milliseconds quietPeriod,
                      std::chrono::milliseconds probeDeadline, QObject* parent = nullptr);
    ~RepositoryWatcher() override;

    // The folders watched for one repository folder, as things are on disk now; see
    // watchTargets(). Reads the file system: not for the GUI thread.
    static QStringList watchPaths(const QString& repositoryPath);

    // Looks again at every enabled tracked repository's folders and brings the watches in line
    // (a folder made since, a repository gone). Returns at once; the watches follow.
    void updateWatches();
    // Folders watched now.
    QStringList watchedPaths() const;
    // Whether the system refused a watch (its limit of watches is reached); those repositories
    // are left to the refresh timer.
    bool isAtWatchLimit() const { return m_isAtWatchLimit; }
    // Whether a look at some repository's folders is waiting or running within its deadline.
    bool isUpdatingWatches() const;
    // No look at folders under way and no change waiting for the end of its quiet period, as far
    // as the events read so far go.
    bool isIdle() const;
    // The enabled tracked repositories whose folders did not answer within the deadline, in
    // list order; their changes are left to the refresh timer until they answer again.
    QStringList unansweredRepositories() const;
    // Reads the changes the system has queued and reports them now, without waiting for the
    // quiet period: for a caller that knows a burst has ended.
    void reportPendingChanges();

Q_SIGNALS:
    // The quiet period has passed since the last change seen; paths are the tracked repositories
    // whose watched files changed since the last report, in list order.
    void repositoriesChanged(const QStringList& paths);

private:
    struct Probe;
    struct Repository {
        // As the last look found them.
        QList<WatchTarget> targets;
        bool isApplied = false;
        bool isProbing = false;
        bool isProbeAgain = false;
        // The number of events read before the look under way was asked for.
        quint64 probeAskedAfter = 0;
        // Changes may have gone unseen (it did not answer for a while).
        bool mayHaveMoved = false;
    };

    static Probe probe(const QString& repositoryPath, const UniqueFd& descriptor,
                       const QSet<QString>& refusedFolders);
    QStringList enabledRepositories() const;
    void requestProbe(const QString& repositoryPath);
    void apply(Probe found);
    void applyLate(Probe found);
    void giveUp(const QString& repositoryPath);
    void finishProbe();
    void removeUnused(const Probe& found);
    void removeWatches(const QList<int>& watches);
    void noteRefusals(const QStringList& folders);
    void noteEvents(const QList<FolderWatches::Event>& events);
    void noteOverflow();
    bool heldEventsConcern(const QString& repositoryPath, quint64 after) const;
    void noteChange(const QString& repositoryPath);
    void settle();

    AppSettings& m_settings;
    FolderWatches* m_folderWatches;
    DeadlineWorkers* m_workers;
    QTimer* m_quietTimer;
    const std::chrono::milliseconds m_quietPeriod;
    // When the burst that started the quiet timer is reported, however much goes on.
    QDeadlineTimer m_burstEnd;
    WatchTable m_table;
    QHash<QString, Repository> m_repositories;
    QSet<QString> m_unanswered;
    // Refused folders are not asked for again until the repository list changes, so a full watch
    // table costs no repeated system calls or warnings.
    QSet<QString> m_refusedFolders;
    // Watches removed while a look was under way that may have been handed the same watch.
    QSet<int> m_removedWatches;
    struct HeldEvent {
        FolderWatches::Event event;
        quint64 number = 0;
    };
    // Events read while looks are under way: a look asked for before may bring the use they
    // matter to.
    QList<HeldEvent> m_heldEvents;
    quint64 m_eventsRead = 0;
    bool m_isReadingEvents = false;
    bool m_isHeldOverflowed = false;
    QSet<QString> m_changed;
    bool m_isAtWatchLimit = false;
};
