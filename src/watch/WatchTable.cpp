/*
 * Keeps two indexes in step: from a watch to its uses, and from a repository to its watch numbers.
 * assign() and forget() change both; the queries go from an event's watch to its uses and compare
 * names. A watch stays in the table as long as some repository uses it.
 */
#include "watch/WatchTable.h"

#include <algorithm>

// Old uses go first, then the new ones are added, and only then are the old watches checked for
// being unused. Going from watches 3 and 4 to 4 and 5 answers 3, unless another repository still
// uses 3; 4 is kept throughout.
QList<int> WatchTable::assign(const QString& repository, const QList<Armed>& armed) {
    const QList<int> previous = m_byRepository.take(repository);
    for (const int watch : previous) {
        const auto found = m_watches.find(watch);
        if (found != m_watches.end())
            found->uses.removeIf([&](const Use& use) { return use.repository == repository; });
    }
    QList<int> watches;
    for (const Armed& item : armed) {
        if (item.watch < 0)
            continue;
        Watch& watch = m_watches[item.watch];
        watch.folder = item.target.folder;
        watch.uses.append(Use{repository, item.target.names});
        // Targets may share a watch: each adds its own use, but the number is listed once.
        if (!watches.contains(item.watch))
            watches.append(item.watch);
    }
    if (!watches.isEmpty())
        m_byRepository.insert(repository, watches);

    QList<int> unused;
    for (const int watch : previous) {
        const auto found = m_watches.find(watch);
        if (found != m_watches.end() && found->uses.isEmpty()) {
            m_watches.erase(found);
            unused.append(watch);
        }
    }
    return unused;
}

QStringList WatchTable::forget(int watch) {
    QStringList repositories;
    const Watch gone = m_watches.take(watch);
    for (const Use& use : gone.uses) {
        if (repositories.contains(use.repository))
            continue;
        repositories.append(use.repository);
        const auto found = m_byRepository.find(use.repository);
        if (found != m_byRepository.end()) {
            found->removeAll(watch);
            if (found->isEmpty())
                m_byRepository.erase(found);
        }
    }
    return repositories;
}

// Without names, any entry matches. With the name HEAD alone, an event for HEAD matches and one
// for HEAD.lock does not, unless the event is about the folder itself.
bool WatchTable::matches(const Use& use, const FolderWatches::Event& event) {
    return event.isAboutFolder || use.names.isEmpty() || use.names.contains(event.name);
}

QSet<QString> WatchTable::repositoriesFor(const FolderWatches::Event& event) const {
    QSet<QString> repositories;
    const auto found = m_watches.constFind(event.watch);
    if (found == m_watches.cend())
        return repositories;
    for (const Use& use : found->uses) {
        if (matches(use, event))
            repositories.insert(use.repository);
    }
    return repositories;
}

bool WatchTable::concerns(const FolderWatches::Event& event, const QString& repository) const {
    const auto found = m_watches.constFind(event.watch);
    if (found == m_watches.cend())
        return false;
    return std::any_of(found->uses.cbegin(), found->uses.cend(), [&](const Use& use) {
        return use.repository == repository && matches(use, event);
    });
}

QStringList WatchTable::watchedFolders() const {
    QSet<QString> unique;
    for (const Watch& watch : m_watches)
        unique.insert(watch.folder);
    QStringList folders(unique.cbegin(), unique.cend());
    // Sorted because the order of a hash set is not stable.
    folders.sort();
    return folders;
}
