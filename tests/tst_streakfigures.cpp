/*
 * Checks computeStreakFigures against a fixed date, so the results do not depend on the clock.
 * Small builders turn pairs of days ago and commit count into repositories with their activities,
 * and figures_data() combines these into cases with the expected figures. figures() splits each
 * case into the two parallel lists the function takes and flattens rows and left-out folders to
 * text, which keeps the expectations short. Two separate tests cover the dates of the week strip
 * and the joining of days across rest days.
 */
#include "streak/StreakFigures.h"

#include <QTest>

namespace {

// A Wednesday, which the rest day test relies on: five days back must be a Friday.
const QDate today(2026, 6, 10);

// One tracked folder and what git said about it, days counted back from today.
struct Tracked {
    TrackedRepository repository;
    RepositoryActivity activity;
};

// With today as 10 June, {{0, 2}, {1, 1}} gives two commits on 10 June and one on 9 June. A
// negative number of days lies in the future, and a day given twice keeps its last count.
DayCounts days(std::initializer_list<std::pair<int, qint64>> countsDaysAgo) {
    DayCounts counts;
    for (const auto& [ago, count] : countsDaysAgo)
        counts[today.addDays(-ago)] = count;
    return counts;
}

// Equal arguments give equal times, which is how the ordering case makes a tie.
QDateTime noonDaysAgo(int ago) {
    return QDateTime(today.addDays(-ago), QTime(12, 0), QTimeZone::utc());
}

// A repository whose history is its commit days of the strip's week, as git answers.
Tracked repository(const QString& path, const DayCounts& commitDays,
                   std::optional<QDateTime> lastCommit = std::nullopt,
                   const QString& gitDirectory = {}) {
    Tracked tracked;
    tracked.repository = TrackedRepository::create(path, false);
    tracked.activity.isRepository = true;
    // By default each path gets a git directory of its own, "/a/.git" for "/a", so two paths count
    // as separate repositories unless a case passes both the same directory.
    tracked.activity.gitDirectory =
        gitDirectory.isEmpty() ? path + QStringLiteral("/.git") : gitDirectory;
    DayCounts history;
    for (auto it = commitDays.cbegin(); it != commitDays.cend(); ++it) {
        // The first condition is needed for future days: tomorrow is -1 days from today and would
        // pass the second. Of commits 6, 7 and 300 days ago only the first enters the history,
        // while commitDays below keeps all three.
        if (it.key() <= today && it.key().daysTo(today) < StreakFigures::historyDays)
            history[it.key()] = it.value();
    }
    tracked.activity.history = history;
    tracked.activity.commitDays = commitDays;
    tracked.activity.lastCommitDate = lastCommit;
    return tracked;
}

// The activity keeps its default values, with no error set, so the folder is expected among those
// left out by its path alone.
Tracked notARepository(const QString& path) {
    Tracked tracked;
    tracked.repository = TrackedRepository::create(path, false);
    return tracked;
}

// git failed after reading part of the history.
Tracked failing(const QString& path, const DayCounts& commitDays, const QString& message) {
    // The days stay in place beside the error, so a case can tell whether they are still counted.
    Tracked tracked = repository(path, commitDays);
    tracked.activity.error = Error{message};
    return tracked;
}

struct Input {
    QList<Tracked> tracked;
    // How many of them git answered for; all when negative.
    qsizetype answered = -1;
};

// "/a 2/3" stands for two commits today and three in the week. The order of the rows is kept, so
// comparing the texts checks the sorting too.
QStringList rowTexts(const QList<RepositoryStats>& rows) {
    QStringList texts;
    for (const RepositoryStats& row : rows)
        texts.append(
            QStringLiteral("%1 %2/%3").arg(row.path).arg(row.todayCommits).arg(row.weekCommits));
    return texts;
}

QStringList leftOutTexts(const QList<StreakFigures::LeftOut>& leftOut) {
    QStringList texts;
    for (const StreakFigures::LeftOut& left : leftOut)
        texts.append(left.error ? left.path + QStringLiteral(": ") + left.error->message
                                : left.path);
    return texts;
}

// The order is that of the strip, oldest day first and today last, so a commit five days ago shows
// at index 1 of 7.
QList<qint64> stripCounts(const QList<CommitDay>& strip) {
    QList<qint64> counts;
    for (const CommitDay& day : strip)
        counts.append(day.commitCount);
    return counts;
}

// The parentheses matter: they make a list of historyDays zeros, where braces would make one of
// two elements.
const QList<qint64> emptyWeek(StreakFigures::historyDays, 0);

} // namespace

// Lets a test column hold an Input. The macro specialises a Qt template, so it has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Input)

class StreakFiguresTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest pairs this with figures() by the _data suffix and runs figures() once for each row
    // added here.
    void figures_data();
    void figures();
    void weekStripEndsToday();
    void restDaysJoinTheRepositoriesDays();
};

// Values in a row go to the columns in the order these are added, and their types must match
// exactly, hence qint64(0) and not a plain 0. The column names are the ones figures() fetches by.
void StreakFiguresTest::figures_data() {
    QTest::addColumn<Input>("input");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("longest");
    QTest::addColumn<bool>("committedToday");
    QTest::addColumn<qint64>("weekTotal");
    QTest::addColumn<QList<qint64>>("strip");
    QTest::addColumn<DayCounts>("year");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("leftOut");

    // With no folder tracked the strip is expected to be empty, not a week of zeros as in the case
    // with only plain folders.
    QTest::newRow("nothing tracked")
        << Input{} << qint64(0) << qint64(0) << false << qint64(0) << QList<qint64>() << DayCounts()
        << QStringList() << QStringList();
    QTest::newRow("today and yesterday")
        << Input{{repository("/a", days({{0, 2}, {1, 1}}))}} << qint64(2) << qint64(2) << true
        << qint64(3) << QList<qint64>{0, 0, 0, 0, 0, 1, 2} << days({{0, 2}, {1, 1}})
        << QStringList{"/a 2/3"} << QStringList();
    // Today has no commit, so the current streak is counted back from yesterday: two days.
    QTest::newRow("yesterday keeps the streak until today ends")
        << Input{{repository("/a", days({{1, 1}, {2, 1}}))}} << qint64(2) << qint64(2) << false
        << qint64(2) << QList<qint64>{0, 0, 0, 0, 1, 1, 0} << days({{1, 1}, {2, 1}})
        << QStringList{"/a 0/2"} << QStringList();
    // Days 20 to 22 make the longest run of three, while today alone makes the current one. The
    // four commits on day 21 count as one day.
    QTest::newRow("a longer run long ago")
        << Input{{repository("/a", days({{0, 1}, {20, 1}, {21, 4}, {22, 1}}))}} << qint64(1)
        << qint64(3) << true << qint64(1) << QList<qint64>{0, 0, 0, 0, 0, 0, 1}
        << days({{0, 1}, {20, 1}, {21, 4}, {22, 1}}) << QStringList{"/a 1/1"} << QStringList();
    // Today is 1 + 4 = 5, yesterday 1 and three days ago 2, so the week totals 8. The empty day
    // between ends the streak at two.
    QTest::newRow("repositories add up day by day")
        << Input{{repository("/a", days({{0, 1}, {3, 2}})),
                  repository("/b", days({{0, 4}, {1, 1}}))}}
        << qint64(2) << qint64(2) << true << qint64(8) << QList<qint64>{0, 0, 0, 2, 0, 1, 5}
        << days({{0, 5}, {1, 1}, {3, 2}}) << QStringList{"/a 1/3", "/b 4/5"} << QStringList();
    // A folder inside a repository, or a link to it, is the same repository: its commits once,
    // but a row for each path the user tracks.
    QTest::newRow("two paths to one repository")
        << Input{{repository("/a", days({{0, 3}}), std::nullopt, "/a/.git"),
                  repository("/a/src", days({{0, 3}}), std::nullopt, "/a/.git")}}
        << qint64(1) << qint64(1) << true << qint64(3) << QList<qint64>{0, 0, 0, 0, 0, 0, 3}
        << days({{0, 3}}) << QStringList{"/a 3/3", "/a/src 3/3"} << QStringList();
    QTest::newRow("not a repository")
        << Input{{notARepository("/plain"), repository("/a", days({{0, 1}}))}} << qint64(1)
        << qint64(1) << true << qint64(1) << QList<qint64>{0, 0, 0, 0, 0, 0, 1} << days({{0, 1}})
        << QStringList{"/a 1/1"} << QStringList{"/plain"};
    QTest::newRow("only folders that are not repositories")
        << Input{{notARepository("/plain")}} << qint64(0) << qint64(0) << false << qint64(0)
        << emptyWeek << DayCounts() << QStringList() << QStringList{"/plain"};
    // The streak of two needs both folders: today's commits come from the failed one and
    // yesterday's from "/a".
    QTest::newRow("a failure keeps what it gathered, without a row")
        << Input{{failing("/broken", days({{0, 2}}), "git timed out"),
                  repository("/a", days({{1, 1}}))}}
        << qint64(2) << qint64(2) << true << qint64(3) << QList<qint64>{0, 0, 0, 0, 0, 1, 2}
        << days({{0, 2}, {1, 1}}) << QStringList{"/a 0/1"} << QStringList{"/broken: git timed out"};
    // Only the first of the two activities is passed on, so the nine commits of "/b" must show in
    // no figure, and "/b" is not listed as left out either.
    QTest::newRow("repositories git did not answer for count nowhere")
        << Input{{repository("/a", days({{0, 1}})), repository("/b", days({{0, 9}}))}, 1}
        << qint64(1) << qint64(1) << true << qint64(1) << QList<qint64>{0, 0, 0, 0, 0, 0, 1}
        << days({{0, 1}}) << QStringList{"/a 1/1"} << QStringList();
    // "/old" and "/tie" share a last commit time and keep their list order. Their commits five
    // days ago add up to 1 + 2 = 3.
    QTest::newRow("rows newest first, undated last, ties in list order")
        << Input{{repository("/undated", days({})),
                  repository("/old", days({{5, 1}}), noonDaysAgo(5)),
                  repository("/new", days({{0, 1}}), noonDaysAgo(0)),
                  repository("/tie", days({{5, 2}}), noonDaysAgo(5))}}
        << qint64(1) << qint64(1) << true << qint64(4) << QList<qint64>{0, 3, 0, 0, 0, 0, 1}
        << days({{0, 1}, {5, 3}}) << QStringList{"/new 1/1", "/old 0/1", "/tie 0/2", "/undated 0/0"}
        << QStringList();
    // A clock that runs fast: the commit dated tomorrow stays in the year's days (the grid ends
    // today) and out of both streaks.
    QTest::newRow("a commit dated tomorrow counts for no streak")
        << Input{{repository("/a", days({{-1, 1}, {0, 1}, {1, 1}}))}} << qint64(2) << qint64(2)
        << true << qint64(2) << QList<qint64>{0, 0, 0, 0, 0, 1, 1}
        << days({{-1, 1}, {0, 1}, {1, 1}}) << QStringList{"/a 1/2"} << QStringList();
    // Day 6 is the oldest in the strip and day 7 just outside it, yet together they make a longest
    // streak of two, so that streak must come from the year's days.
    QTest::newRow("the week strip holds seven days, the year all of them")
        << Input{{repository("/a", days({{6, 1}, {7, 1}, {300, 1}}))}} << qint64(0) << qint64(2)
        << false << qint64(1) << QList<qint64>{1, 0, 0, 0, 0, 0, 0}
        << days({{6, 1}, {7, 1}, {300, 1}}) << QStringList{"/a 0/1"} << QStringList();
}

void StreakFiguresTest::figures() {
    QFETCH(Input, input);
    QFETCH(qint64, current);
    QFETCH(qint64, longest);
    QFETCH(bool, committedToday);
    QFETCH(qint64, weekTotal);
    QFETCH(QList<qint64>, strip);
    QFETCH(DayCounts, year);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, leftOut);

    QList<TrackedRepository> repositories;
    QList<RepositoryActivity> activities;
    for (const Tracked& tracked : input.tracked) {
        repositories.append(tracked.repository);
        // Activities belong to repositories by position, so cutting the list short leaves the last
        // repositories without an answer. With answered at 1, only the first activity is added.
        if (input.answered < 0 || activities.size() < input.answered)
            activities.append(tracked.activity);
    }
    const StreakFigures figures = computeStreakFigures(repositories, activities, today);

    QCOMPARE(figures.currentStreak, current);
    QCOMPARE(figures.longestStreak, longest);
    QCOMPARE(figures.hasCommittedToday, committedToday);
    QCOMPARE(figures.totalCommitsThisWeek, weekTotal);
    QCOMPARE(stripCounts(figures.commitHistory), strip);
    QCOMPARE(figures.yearHistory, year);
    QCOMPARE(rowTexts(figures.repositoryStats), rows);
    QCOMPARE(leftOutTexts(figures.leftOut), leftOut);
}

void StreakFiguresTest::weekStripEndsToday() {
    const Tracked tracked = repository("/a", days({{0, 1}}));
    const StreakFigures figures =
        computeStreakFigures({tracked.repository}, {tracked.activity}, today);
    QCOMPARE(figures.commitHistory.size(), StreakFigures::historyDays);
    // The strip includes today, so it starts six days back, not seven: 4 June to 10 June.
    QCOMPARE(figures.commitHistory.first().date, today.addDays(1 - StreakFigures::historyDays));
    QCOMPARE(figures.commitHistory.last().date, today);
}

// Wednesday: Friday's commit in one repository and Monday's and Tuesday's in another make one run
// over the weekend, and the figures say what they were counted with.
void StreakFiguresTest::restDaysJoinTheRepositoriesDays() {
    const Tracked friday = repository("/a", days({{5, 1}}));
    const Tracked monday = repository("/b", days({{2, 1}, {1, 3}}));
    const RestDays weekend{Qt::Saturday, Qt::Sunday};
    const StreakFigures figures = computeStreakFigures(
        {friday.repository, monday.repository}, {friday.activity, monday.activity}, today, weekend);
    // Friday, Monday and Tuesday count, giving 3. Saturday and Sunday only bridge the gap; counted
    // as well, they would give 5. The strip below still shows them as zeros.
    QCOMPARE(figures.currentStreak, 3);
    QCOMPARE(figures.longestStreak, 3);
    QCOMPARE(figures.restDays, weekend);
    QCOMPARE(stripCounts(figures.commitHistory), (QList<qint64>{0, 1, 0, 0, 1, 3, 0}));

    // The same commits without rest days: the weekend now breaks the run and only Monday and
    // Tuesday remain.
    const StreakFigures plain = computeStreakFigures({friday.repository, monday.repository},
                                                     {friday.activity, monday.activity}, today);
    QCOMPARE(plain.currentStreak, 2);
    QVERIFY(plain.restDays.isEmpty());
}

QTEST_GUILESS_MAIN(StreakFiguresTest)
#include "tst_streakfigures.moc"
