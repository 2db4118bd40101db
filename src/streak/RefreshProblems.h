#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class StreakManager;

// Why repositories were left out of the latest refresh, by path: skipped because the folder is
// no longer a repository, or failed (timed out, unreadable). A refresh replaces the whole set
// when it ends, so a repository that recovered loses its note.
class RefreshProblems : public QObject {
    Q_OBJECT

public:
    // Make it at start-up, before the first refresh, so that the first refresh is already seen.
    explicit RefreshProblems(StreakManager& manager, QObject* parent = nullptr);

    // The text for a repository's row, or empty when it had no problem.
    QString problemFor(const QString& path) const { return m_shown.value(path); }
    // The folders the latest refresh skipped as no longer repositories, sorted.
    QStringList skippedPaths() const;

Q_SIGNALS:
    void changed();

private:
    void note(const QString& path, const QString& text, bool skipped);
    void refreshingChanged();

    StreakManager& m_manager;
    bool m_collecting = false;
    QHash<QString, QString> m_pending;
    QHash<QString, QString> m_shown;
    QSet<QString> m_pendingSkipped;
    QSet<QString> m_skipped;
};
