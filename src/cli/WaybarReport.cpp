/*
 * Reduces a snapshot to the few figures a status bar shows and turns them into one line of JSON,
 * with a state word chosen from the same figures.
 */
#include "cli/WaybarReport.h"

#include "streak/StatusSnapshot.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

WaybarReport::Figures WaybarReport::Figures::of(const StatusSnapshot& figures) {
    // Filled by position: the first four members are all qint64, so a changed order here or in the
    // struct would still compile and show wrong numbers.
    return {figures.currentStreak, figures.longestStreak, figures.totalCommitsThisWeek,
            figures.repositoryCount(), figures.hasCommittedToday};
}

// A commit today decides before the streak is looked at. Without one, a streak of 5 is "at-risk"
// and a streak of 0 is "none".
QByteArray WaybarReport::state(const Figures& figures) {
    if (figures.hasCommittedToday)
        return "committed";
    return figures.currentStreak > 0 ? "at-risk" : "none";
}

QByteArray WaybarReport::json(const Figures& figures, bool showIcon) {
    const QString streak = QString::number(figures.currentStreak);
    // The popup header's figures, worded as it words them.
    const QStringList tooltip{
        QStringLiteral("Longest: %1 days").arg(figures.longestStreak),
        QStringLiteral("This week: %1 commits").arg(figures.totalCommitsThisWeek),
        QStringLiteral("Repos: %1 tracked").arg(figures.repositoryCount),
        QStringLiteral("Today: ") +
            QLatin1String(figures.hasCommittedToday ? "Committed!" : "No commits yet")};
    const QString name = QString::fromLatin1(state(figures));
    const QJsonObject report{
        {"text", showIcon ? QStringLiteral("🔥 ") + streak : streak},
        {"tooltip", tooltip.join(u'\n')},
        {"class", name},
        {"alt", name},
    };
    return QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n';
}
