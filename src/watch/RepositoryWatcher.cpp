/*
 * Two paths meet here. A look goes from requestProbe() to probe() on a worker and comes back
 * through apply(), applyLate() or giveUp(), which all end in finishProbe(). An event goes from
 * noteEvents() through the watch table to noteChange(), which starts the quiet timer, and settle()
 * reports; it also asks for a new look, as the folders to watch may have changed. Events that
 * arrive during a look are held, because the table learns of that look's watches only in apply().
 */
#include "watch/RepositoryWatcher.h"

#include "models/AppSettings.h"
#include "platform/DeadlineWorkers.h"
#include "watch/FolderWatches.h"
#include "watch/Logging.h"

#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <variant>

namespace {

// Looks at different repositories run side by side, so that one that does not answer holds
// back none of the others until its deadline.
constexpr int probeThreads = 3;
// Past this many events held while looks are under way, every repository a look brings back
// counts as changed.
constexpr qsizetype heldEventLimit = 10'000;

} // namespace

// What a look brings back from its worker thread. It holds values only, so it stays usable
// whatever happened to the repository list meanwhile.
struct RepositoryWatcher::Probe {
    QString repository;
    // Every target, with no watch (-1) where the system refused one.
    QList<WatchTable::Armed> armed;
    QStringList limitRefused;
    // A folder went between the look and its watch: look again.
    bool isUnsettled = false;
};

RepositoryWatcher::RepositoryWatcher(AppSettings& settings, std::chrono::milliseconds quietPeriod,
                                     QObject* parent)
    : RepositoryWatcher(settings, quietPeriod, defaultProbeDeadline, parent) {}

RepositoryWatcher::RepositoryWatcher(AppSettings& settings, std::chrono::milliseconds quietPeriod,
                                     std::chrono::milliseconds probeDeadline, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_folderWatches(new FolderWatches(this))
    , m_workers(new DeadlineWorkers(probeThreads, probeDeadline, this))
    , m_quietTimer(new QTimer(this))
    , m_quietPeriod(quietPeriod) {
    m_quietTimer->setSingleShot(true);
    connect(m_quietTimer, &QTimer::timeout, this, &RepositoryWatcher::settle);
    connect(m_folderWatches, &FolderWatches::eventsRead, this, &RepositoryWatcher::noteEvents);
    connect(m_folderWatches, &FolderWatches::overflowed, this, &RepositoryWatcher::noteOverflow);
    // A changed list may have freed watches, so folders refused earlier get another try.
    connect(&m_settings, &AppSettings::trackedRepositoriesChanged, this, [this] {
        m_refusedFolders.clear();
        updateWatches();
    });
    if (!m_folderWatches->descriptor()->isValid()) {
        m_isAtWatchLimit = true;
        qCWarning(lcWatcher) << "Cannot watch repositories for new commits: the system's limit "
                                "of file watchers is reached; repositories update at the timed "
                                "refresh";
    }
    // Comes after the connections, since requestProbe() reads queued events and their signals must
    // find their slots.
    updateWatches();
}

RepositoryWatcher::~RepositoryWatcher() = default;

QStringList RepositoryWatcher::watchPaths(const QString& repositoryPath) {
    QStringList folders;
    for (const WatchTarget& target : watchTargets(repositoryPath))
        folders.append(target.folder);
    return folders;
}

// Runs on a worker thread, so it is static and works from its arguments alone. A folder without a
// watch still goes into armed with -1: apply() compares the full target list with the last one,
// and a refusal must not look like a change on disk. Of the refusals, a missing folder asks for
// another look, a reached limit is remembered, and anything else just leaves the folder unwatched.
RepositoryWatcher::Probe RepositoryWatcher::probe(const QString& repositoryPath,
                                                  const UniqueFd& descriptor,
                                                  const QSet<QString>& refusedFolders) {
    Probe found{repositoryPath, {}, {}, false};
    for (const WatchTarget& target : watchTargets(repositoryPath)) {
        int watch = -1;
        if (!refusedFolders.contains(target.folder)) {
            const std::variant<int, FolderWatches::Refusal> added =
                FolderWatches::add(descriptor, target.folder);
            if (const int* number = std::get_if<int>(&added))
                watch = *number;
            else if (std::get<FolderWatches::Refusal>(added) == FolderWatches::Refusal::Limit)
                found.limitRefused.append(target.folder);
            else if (std::get<FolderWatches::Refusal>(added) == FolderWatches::Refusal::Missing)
                found.isUnsettled = true;
        }
        found.armed.append(WatchTable::Armed{target, watch});
    }
    return found;
}

// Keeps list order and names a path once, even where the settings list it twice.
QStringList RepositoryWatcher::enabledRepositories() const {
    QStringList paths;
    QSet<QString> seen;
    for (const TrackedRepository& repository : m_settings.trackedRepositories()) {
        if (repository.isEnabled && !seen.contains(repository.path)) {
            seen.insert(repository.path);
            paths.append(repository.path);
        }
    }
    return paths;
}

void RepositoryWatcher::updateWatches() {
    const QStringList wanted = enabledRepositories();
    const QSet<QString> wantedSet(wanted.cbegin(), wanted.cend());
    for (auto it = m_repositories.begin(); it != m_repositories.end();) {
        if (wantedSet.contains(it.key())) {
            ++it;
            continue;
        }
        // A look still running for this repository is not called off; apply() finds no entry for
        // it and gives its watches back.
        removeWatches(m_table.release(it.key()));
        it = m_repositories.erase(it);
    }
    for (const QString& path : wanted)
        requestProbe(path);
}

QStringList RepositoryWatcher::watchedPaths() const {
    return m_table.watchedFolders();
}

bool RepositoryWatcher::isUpdatingWatches() const {
    return m_workers->pendingCount() > 0;
}

bool RepositoryWatcher::isIdle() const {
    return !isUpdatingWatches() && !m_quietTimer->isActive();
}

// Goes through the enabled list because m_unanswered may still hold repositories that were dropped
// while their look was stuck.
QStringList RepositoryWatcher::unansweredRepositories() const {
    QStringList paths;
    for (const QString& path : enabledRepositories()) {
        if (m_unanswered.contains(path))
            paths.append(path);
    }
    return paths;
}

void RepositoryWatcher::requestProbe(const QString& repositoryPath) {
    // One that did not answer is looked at again when its last look returns, not before: each
    // look would leave one more thread stuck.
    if (!m_folderWatches->descriptor()->isValid() || m_unanswered.contains(repositoryPath))
        return;
    // What happened before the look is told apart from what happens during it by the events
    // read before it; those the system holds are read first (which may ask for looks itself).
    if (!m_isReadingEvents)
        m_folderWatches->readPending();
    // Taken only after readPending(): the looks that may ask for can insert into the hash, which
    // would leave an earlier reference dangling.
    Repository& repository = m_repositories[repositoryPath];
    // Requests made during a look merge into one: three of them still give a single further look,
    // started by apply().
    if (repository.isProbing) {
        repository.isProbeAgain = true;
        return;
    }
    repository.isProbing = true;
    // Marks the line between before and during: with 40 events read so far, event 41 is the first
    // that counts as happening during this look.
    repository.probeAskedAfter = m_eventsRead;
    // The job holds copies only: it may outlive this object, stuck in the kernel.
    const FolderWatches::Descriptor descriptor = m_folderWatches->descriptor();
    const QSet<QString> refused = m_refusedFolders;
    m_workers->run<Probe>(
        repositoryPath,
        [repositoryPath, descriptor, refused] {
            return probe(repositoryPath, *descriptor, refused);
        },
        [this](Probe found, bool isLate) {
            if (isLate)
                applyLate(std::move(found));
            else
                apply(std::move(found));
        },
        [this, repositoryPath] { giveUp(repositoryPath); });
}

void RepositoryWatcher::apply(Probe found) {
    // No entry means that the repository was dropped while the look ran.
    const auto entry = m_repositories.find(found.repository);
    if (entry == m_repositories.end()) {
        removeUnused(found);
        finishProbe();
        return;
    }
    Repository& repository = *entry;
    repository.isProbing = false;
    // The exchange stands first so that the flag is cleared even when isUnsettled alone would ask
    // for another look.
    bool isProbeAgain = std::exchange(repository.isProbeAgain, false) || found.isUnsettled;
    QList<WatchTarget> targets;
    for (WatchTable::Armed& item : found.armed) {
        targets.append(item.target);
        // The system handed out a watch that was removed since: its folder needs a new one.
        if (item.watch >= 0 && m_removedWatches.contains(item.watch)) {
            item.watch = -1;
            isProbeAgain = true;
        }
    }
    // What decides the figures moved (a folder became a repository, a branch folder came) while
    // no watch was there to see it.
    const bool hasMoved = (repository.isApplied && targets != repository.targets) ||
                          std::exchange(repository.mayHaveMoved, false);
    repository.targets = targets;
    repository.isApplied = true;
    // Must come before heldEventsConcern(), which matches events through the table. Say the look
    // was asked for after event 40, and event 41 came on a watch it had just added: noteEvents()
    // found no repository for that watch then, but the table knows it from here on and the change
    // is noted.
    removeWatches(m_table.assign(found.repository, found.armed));
    noteRefusals(found.limitRefused);
    if (hasMoved || heldEventsConcern(found.repository, repository.probeAskedAfter))
        noteChange(found.repository);
    // Left until the repository reference is no longer used, since requestProbe() may insert into
    // the hash.
    if (isProbeAgain)
        requestProbe(found.repository);
    finishProbe();
}

// The result is not applied, as it may be long out of date: its spare watches go back and a fresh
// look is asked for. The repository must leave m_unanswered first, or requestProbe() would turn it
// away. mayHaveMoved makes the fresh look count as a change, because events may have been missed
// in between.
void RepositoryWatcher::applyLate(Probe found) {
    m_unanswered.remove(found.repository);
    removeUnused(found);
    const auto entry = m_repositories.find(found.repository);
    if (entry != m_repositories.end()) {
        qCInfo(lcWatcher).noquote()
            << found.repository + QStringLiteral(" answers again; watching it for new commits");
        entry->mayHaveMoved = true;
        requestProbe(found.repository);
    }
    finishProbe();
}

// The stuck call goes on, so m_unanswered now blocks new looks until applyLate() runs, even if the
// repository is dropped and tracked again meanwhile. Watches from an earlier look stay in the
// table, and their events still count.
void RepositoryWatcher::giveUp(const QString& repositoryPath) {
    m_unanswered.insert(repositoryPath);
    const auto entry = m_repositories.find(repositoryPath);
    if (entry != m_repositories.end()) {
        entry->isProbing = false;
        entry->isProbeAgain = false;
        qCWarning(lcWatcher).noquote()
            << QStringLiteral("Not watching ") + repositoryPath +
                   QStringLiteral(" for new commits: its folders do not answer; it updates at the "
                                  "timed refresh until they do");
    }
    finishProbe();
}

// Held events and removed watch numbers serve all looks under way, so they are cleared only when
// the last one is done. Clearing them sooner would hide changes from a look that has yet to be
// applied.
void RepositoryWatcher::finishProbe() {
    if (isUpdatingWatches())
        return;
    m_heldEvents.clear();
    m_isHeldOverflowed = false;
    m_removedWatches.clear();
}

// The watches a look handed out that nothing uses.
void RepositoryWatcher::removeUnused(const Probe& found) {
    QList<int> unused;
    for (const WatchTable::Armed& item : found.armed) {
        // A folder that is already watched gives the same number again, so a watch found here may
        // belong to a neighbour and must stay. Two targets may also share one number, which is
        // removed once.
        if (item.watch >= 0 && !m_table.isWatched(item.watch) && !unused.contains(item.watch))
            unused.append(item.watch);
    }
    removeWatches(unused);
}

void RepositoryWatcher::removeWatches(const QList<int>& watches) {
    for (const int watch : watches) {
        m_folderWatches->remove(watch);
        // A look under way may have been handed this same number; apply() checks the set and asks
        // for a new watch.
        if (isUpdatingWatches())
            m_removedWatches.insert(watch);
    }
}

// Remembers each refused folder, so that later looks skip it, but warns only for the first.
void RepositoryWatcher::noteRefusals(const QStringList& folders) {
    for (const QString& folder : folders) {
        m_refusedFolders.insert(folder);
        if (m_isAtWatchLimit)
            continue;
        m_isAtWatchLimit = true;
        qCWarning(lcWatcher).noquote()
            << QStringLiteral("Cannot watch ") + folder +
                   QStringLiteral(" for new commits: the system's limit of file watches is "
                                  "reached; such repositories update at the timed refresh");
    }
}

void RepositoryWatcher::noteEvents(const QList<FolderWatches::Event>& events) {
    // Keeps requestProbe() below from calling readPending(), which would emit more events and
    // enter this method again.
    const QScopedValueRollback reading(m_isReadingEvents, true);
    const bool isLooking = isUpdatingWatches();
    QSet<QString> touched;
    for (const FolderWatches::Event& event : events) {
        ++m_eventsRead;
        if (event.isWatchGone) {
            // The table drops the watch and names the repositories it served, which then count as
            // changed. For a watch removed by this class the table has usually let go already, and
            // no repository is touched.
            for (const QString& path : m_table.forget(event.watch))
                touched.insert(path);
            if (isLooking)
                m_removedWatches.insert(event.watch);
        } else {
            touched.unite(m_table.repositoriesFor(event));
        }
        if (!isLooking)
            continue;
        if (m_heldEvents.size() < heldEventLimit)
            m_heldEvents.append(HeldEvent{event, m_eventsRead});
        else
            m_isHeldOverflowed = true;
    }
    // A change may have moved what is to be watched (a folder made, removed or renamed): the
    // watches follow at once, not at the next refresh.
    for (const QString& path : touched) {
        // requestProbe() creates an entry for a path it does not know, so a dropped repository has
        // to stop here.
        if (!m_repositories.contains(path))
            continue;
        noteChange(path);
        requestProbe(path);
    }
}

// The dropped events may have concerned any repository, so all enabled ones count as changed and
// are looked at again. Looks already under way are marked too, as their held events are no longer
// complete.
void RepositoryWatcher::noteOverflow() {
    if (isUpdatingWatches())
        m_isHeldOverflowed = true;
    for (const QString& path : enabledRepositories()) {
        noteChange(path);
        requestProbe(path);
    }
}

bool RepositoryWatcher::heldEventsConcern(const QString& repositoryPath, quint64 after) const {
    if (m_isHeldOverflowed)
        return true;
    return std::any_of(m_heldEvents.cbegin(), m_heldEvents.cend(), [&](const HeldEvent& held) {
        return held.number > after && m_table.concerns(held.event, repositoryPath);
    });
}

// Each change restarts the quiet period, but never past the end of the burst. With 300 ms and 7
// periods, a burst that starts at 0 is due by 2100 ms: a change at 2000 ms sets the timer to 100
// ms, not 300.
void RepositoryWatcher::noteChange(const QString& repositoryPath) {
    m_changed.insert(repositoryPath);
    if (!m_quietTimer->isActive())
        m_burstEnd = QDeadlineTimer(m_quietPeriod * longestBurst);
    // Rounded up, so that a remaining 0.4 ms becomes 1 ms and the timer does not fire ahead of the
    // burst's end.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(m_burstEnd.remainingTimeAsDuration());
    m_quietTimer->start(std::min(m_quietPeriod, left));
}

void RepositoryWatcher::reportPendingChanges() {
    // Reading comes first, as it may add changes and start the timer; the timer is then stopped
    // because settle() reports them right here.
    m_folderWatches->readPending();
    m_quietTimer->stop();
    settle();
}

void RepositoryWatcher::settle() {
    QStringList changed;
    for (const QString& path : enabledRepositories()) {
        if (m_changed.contains(path))
            changed.append(path);
    }
    // Cleared before the signal, so that a change noted by a slot is kept for the next report.
    m_changed.clear();
    // Changes only in repositories no longer tracked need no refresh.
    if (!changed.isEmpty())
        Q_EMIT repositoriesChanged(changed);
}
