#include "cli/StatusReport.h"

#include "platform/PrintableText.h"
#include "services/StreakManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTextStream>

#include <algorithm>

namespace {

QString dayKey(QDate day) {
    return day.toString(Qt::ISODate);
}

QJsonValue isoUtc(const std::optional<QDateTime>& instant) {
    if (!instant || !instant->isValid())
        return QJsonValue::Null;
    return instant->toUTC().toString(Qt::ISODateWithMs);
}

QString count(qint64 n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

QString StatusReport::plainText(const StreakManager& manager, const Clock& clock) {
    QString text;
    QTextStream out(&text);
    out << "Current streak: " << count(manager.currentStreak(), "day", "days") << '\n'
        << "Longest streak: " << count(manager.longestStreak(), "day", "days") << '\n'
        << "Today: "
        << count(manager.commitHistory().isEmpty()
                     ? 0
                     : manager.commitHistory().constLast().commitCount,
                 "commit", "commits")
        << '\n'
        << "This week: " << count(manager.totalCommitsThisWeek(), "commit", "commits") << '\n';

    const QLocale locale;
    QString days;
    QString counts;
    for (const CommitDay& day : manager.commitHistory()) {
        const QString label = locale.dayName(day.date.dayOfWeek(), QLocale::ShortFormat);
        const int width = std::max<int>(label.size(), 3) + 2;
        days += label.leftJustified(width);
        counts += QString::number(day.commitCount).leftJustified(width);
    }
    out << days.trimmed() << '\n' << counts.trimmed() << '\n';

    // A folder's name could hold a terminal's escape sequences or a line feed.
    const QList<RepositoryStats> rows = manager.repositoryStats();
    QStringList names;
    qsizetype nameWidth = 0;
    for (const RepositoryStats& row : rows) {
        names.append(printableText(row.displayName()));
        nameWidth = std::max(nameWidth, names.constLast().size());
    }
    if (!rows.isEmpty())
        out << '\n';
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const RepositoryStats& row = rows[i];
        out << names[i].leftJustified(nameWidth) << "  " << row.todayCommits << " today, "
            << row.weekCommits << " this week, "
            << row.lastCommitRelative(clock.now(), clock.timeZone()) << '\n';
    }
    return text;
}

QByteArray StatusReport::json(const StreakManager& manager) {
    QJsonArray week;
    for (const CommitDay& day : manager.commitHistory())
        week.append(QJsonObject{{"date", dayKey(day.date)}, {"commitCount", day.commitCount}});

    QJsonObject year;
    const DayCounts yearHistory = manager.yearHistory();
    for (auto it = yearHistory.cbegin(); it != yearHistory.cend(); ++it)
        year.insert(dayKey(it.key()), it.value());

    QJsonArray repositories;
    for (const RepositoryStats& row : manager.repositoryStats()) {
        repositories.append(QJsonObject{{"path", row.path},
                                        {"name", row.name},
                                        {"displayName", row.displayName()},
                                        {"todayCommits", row.todayCommits},
                                        {"weekCommits", row.weekCommits},
                                        {"lastCommitDate", isoUtc(row.lastCommitDate)}});
    }

    const QJsonObject report{{"currentStreak", manager.currentStreak()},
                             {"longestStreak", manager.longestStreak()},
                             {"restDays", QJsonArray::fromStringList(manager.restDays().names())},
                             {"hasCommittedToday", manager.hasCommittedToday()},
                             {"totalCommitsThisWeek", manager.totalCommitsThisWeek()},
                             {"commitHistory", week},
                             {"yearHistory", year},
                             {"repositoryStats", repositories},
                             {"lastRefresh", isoUtc(manager.lastRefresh())}};
    return QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n';
}
