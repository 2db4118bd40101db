/*
 * Turns a StatusSnapshot into the two reports of the status command: lines of text for a person,
 * and one line of JSON for a program. Neither function keeps state or changes the snapshot; the
 * text also depends on the clock and on the default locale, which names the days. Small helpers
 * build the nested parts of the JSON. Names of folders and other machines are escaped explicitly
 * in the text, while the JSON leaves that to Qt's writer.
 */
#include "cli/StatusReport.h"

#include "platform/Clock.h"
#include "platform/PrintableText.h"
#include "streak/StatusSnapshot.h"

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

// A missing instant and an invalid one both give null, so a reader has one case to test.
// StatusFollower blanks lastRefresh to an invalid QDateTime before it makes its change key, so a
// JSON report used as that key holds null there. Other times are converted first: 01:30 at UTC+2
// is written as 23:30 of the day before.
QJsonValue isoUtc(const std::optional<QDateTime>& instant) {
    if (!instant || !instant->isValid())
        return QJsonValue::Null;
    return instant->toUTC().toString(Qt::ISODateWithMs);
}

// Only exactly 1 takes the singular: 0 gives "0 days", 1 gives "1 day".
QString count(qint64 n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Keeps the order of the list, whose last entry plainText() takes as today.
QJsonArray weekStrip(const QList<CommitDay>& days) {
    QJsonArray week;
    for (const CommitDay& day : days)
        week.append(QJsonObject{{"date", dayKey(day.date)}, {"commitCount", day.commitCount}});
    return week;
}

// QJsonObject keeps its keys sorted, and ISO days sort as text in the order of time, so the oldest
// day comes first.
QJsonObject year(const DayCounts& days) {
    QJsonObject year;
    for (auto it = days.cbegin(); it != days.cend(); ++it)
        year.insert(dayKey(it.key()), it.value());
    return year;
}

// Path and names go in as they are: QJsonDocument escapes control characters when it writes, so a
// line feed in a folder's name cannot split the report's line.
QJsonArray repositoryRows(const QList<RepositoryStats>& rows) {
    QJsonArray repositories;
    for (const RepositoryStats& row : rows) {
        repositories.append(QJsonObject{{"path", row.path},
                                        {"name", row.name},
                                        {"displayName", row.displayName()},
                                        {"todayCommits", row.todayCommits},
                                        {"weekCommits", row.weekCommits},
                                        {"lastCommitDate", isoUtc(row.lastCommitDate)}});
    }
    return repositories;
}

QJsonArray machineList(const QList<MachineSummary>& machines) {
    QJsonArray list;
    for (const MachineSummary& machine : machines)
        list.append(QJsonObject{{"displayName", machine.displayName},
                                {"lastWritten", isoUtc(machine.writtenAt)},
                                {"todayCommits", machine.commitsToday},
                                {"weekCommits", machine.commitsThisWeek}});
    return list;
}

} // namespace

QString StatusReport::plainText(const StatusSnapshot& figures, const Clock& clock) {
    QString text;
    QTextStream out(&text);
    out << "Current streak: " << count(figures.currentStreak, "day", "days") << '\n'
        << "Longest streak: " << count(figures.longestStreak, "day", "days") << '\n'
        << "Today: "
        << count(figures.commitHistory.isEmpty() ? 0
                                                 : figures.commitHistory.constLast().commitCount,
                 "commit", "commits")
        << '\n'
        << "This week: " << count(figures.totalCommitsThisWeek, "commit", "commits") << '\n';

    const QLocale locale;
    QString days;
    QString counts;
    for (const CommitDay& day : figures.commitHistory) {
        const QString label = locale.dayName(day.date.dayOfWeek(), QLocale::ShortFormat);
        // A column is as wide as its label, at least three, plus two blanks: "Mon" gives 5, and a
        // count of 12 below it is padded to 5 as well. Both rows must use this one width, or the
        // counts drift away from their days.
        const int width = std::max<int>(label.size(), 3) + 2;
        days += label.leftJustified(width);
        counts += QString::number(day.commitCount).leftJustified(width);
    }
    // Trimming takes off the padding after the last column. With an empty history both rows are
    // empty, and two blank lines are printed.
    out << days.trimmed() << '\n' << counts.trimmed() << '\n';
    if (!figures.machines.isEmpty()) {
        // A machine's name is another machine's text: shown escaped.
        QStringList machines;
        for (const MachineSummary& machine : figures.machines)
            machines.append(QStringLiteral("%1 (%2 today, %3 this week)")
                                .arg(printableText(machine.displayName))
                                .arg(machine.commitsToday)
                                .arg(machine.commitsThisWeek));
        out << "Other machines: " << machines.join(QStringLiteral(", ")) << '\n';
    }

    // A folder's name could hold a terminal's escape sequences or a line feed.
    const QList<RepositoryStats>& rows = figures.repositories;
    QStringList names;
    qsizetype nameWidth = 0;
    // Names are escaped before they are measured, because the column has to fit the text that is
    // printed. They stay in the order of rows, as the loop below uses one index for both.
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
    out.flush();
    return text;
}

QByteArray StatusReport::json(const StatusSnapshot& figures, QLatin1String source) {
    // The keys are printed in sorted order, not in the order written here.
    const QJsonObject report{{"source", source},
                             {"currentStreak", figures.currentStreak},
                             {"longestStreak", figures.longestStreak},
                             {"restDays", QJsonArray::fromStringList(figures.restDays.names())},
                             {"hasCommittedToday", figures.hasCommittedToday},
                             {"totalCommitsThisWeek", figures.totalCommitsThisWeek},
                             {"commitHistory", weekStrip(figures.commitHistory)},
                             {"yearHistory", year(figures.yearHistory)},
                             {"repositoryStats", repositoryRows(figures.repositories)},
                             {"repositoryCount", figures.repositoryCount()},
                             {"machines", machineList(figures.machines)},
                             {"lastRefresh", isoUtc(figures.lastRefresh)}};
    // Compact output has no line breaks of its own, so the line feed added here ends the report,
    // and a reader can take one line as one object.
    return QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n';
}
