/*
 * Gathers the manager's reports of skipped and failed repositories. While a refresh runs, note()
 * fills a pending set and the shown one stays as it was; when the refresh ends,
 * refreshingChanged() puts the pending set in its place and emits changed().
 */
#include "streak/RefreshProblems.h"

#include "streak/StreakManager.h"

RefreshProblems::RefreshProblems(StreakManager& manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_collecting(manager.isRefreshing()) {
    connect(&manager, &StreakManager::isRefreshingChanged, this,
            &RefreshProblems::refreshingChanged);
    connect(&manager, &StreakManager::repositorySkipped, this, [this](const QString& path) {
        note(path, tr("Skipped: no longer a git repository"), true);
    });
    connect(&manager, &StreakManager::repositoryFailed, this,
            [this](const QString& path, const QString& message) {
                note(path, tr("Last refresh failed: %1").arg(message), false);
            });
}

QStringList RefreshProblems::skippedPaths() const {
    QStringList paths(m_skipped.cbegin(), m_skipped.cend());
    paths.sort();
    return paths;
}

void RefreshProblems::note(const QString& path, const QString& text, bool skipped) {
    if (m_collecting) {
        m_pending.insert(path, text);
        if (skipped)
            m_pendingSkipped.insert(path);
        return;
    }
    // Outside a refresh nothing would move a pending note across, so it is shown at once.
    m_shown.insert(path, text);
    if (skipped)
        m_skipped.insert(path);
    Q_EMIT changed();
}

void RefreshProblems::refreshingChanged() {
    const bool refreshing = m_manager.isRefreshing();
    // A repeated signal must not pass: a second end would replace the shown notes with the emptied
    // pending set.
    if (refreshing == m_collecting)
        return;
    m_collecting = refreshing;
    if (refreshing) {
        m_pending.clear();
        m_pendingSkipped.clear();
        return;
    }
    m_shown = m_pending;
    m_skipped = m_pendingSkipped;
    m_pending.clear();
    m_pendingSkipped.clear();
    Q_EMIT changed();
}
