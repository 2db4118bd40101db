/*
 * Table-driven checks of calculateStreakFromDates, which works out the current and the longest
 * streak from a set of commit dates and a given day. The first table leaves rest days out, and the
 * second passes them, including none and all seven. Each _data function fills rows that the test
 * of the same name fetches one at a time. The day counted as today is part of the row, so results
 * do not depend on when the tests run.
 */
#include "streak/StreakRule.h"

#include <QTest>

Q_DECLARE_METATYPE(Streaks)

class StreakRuleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streaks_data();
    void streaks();
    void restDays_data();
    void restDays();
};

namespace {

// Inside the test functions the fetched column of the same name hides this constant.
const QDate today(2026, 12, 18);

QSet<QDate> daysAgo(std::initializer_list<int> offsets) {
    QSet<QDate> days;
    for (int offset : offsets)
        days.insert(today.addDays(-offset));
    return days;
}

// Both ends are included and the smaller offset is the newer day: range(10, 20) is eleven days,
// from 8 December back to 28 November.
QSet<QDate> range(int newest, int oldest) {
    QSet<QDate> days;
    for (int offset = newest; offset <= oldest; ++offset)
        days.insert(today.addDays(-offset));
    return days;
}

} // namespace

// The values streamed into a row must follow the order and types of these columns, and QFETCH
// finds them by name.
void StreakRuleTest::streaks_data() {
    QTest::addColumn<QSet<QDate>>("days");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("longest");

    QTest::newRow("none") << QSet<QDate>() << today << 0LL << 0LL;
    QTest::newRow("today") << daysAgo({0}) << today << 1LL << 1LL;
    QTest::newRow("yesterday keeps the streak alive") << daysAgo({1}) << today << 1LL << 1LL;
    // Neither today nor yesterday has a commit, so the current streak is 0, while the single old
    // day still counts as the longest.
    QTest::newRow("day before yesterday") << daysAgo({2}) << today << 0LL << 1LL;
    QTest::newRow("three days to today") << daysAgo({0, 1, 2}) << today << 3LL << 3LL;
    QTest::newRow("three days to yesterday") << daysAgo({1, 2, 3}) << today << 3LL << 3LL;
    // Yesterday is missing, so today stands alone with 1, and the three days before the gap remain
    // the longest run.
    QTest::newRow("gap after today") << daysAgo({0, 2, 3, 4}) << today << 1LL << 3LL;
    QTest::newRow("two, then a gap, then five")
        << daysAgo({0, 1, 3, 4, 5, 6, 7}) << today << 2LL << 5LL;
    QTest::newRow("a full week") << range(0, 6) << today << 7LL << 7LL;
    QTest::newRow("past run of eleven") << (range(10, 20) + daysAgo({0})) << today << 1LL << 11LL;
    QTest::newRow("today and yesterday only") << daysAgo({0, 1}) << today << 2LL << 2LL;
    // A clock that runs fast dates a commit after today: that day has not come for either figure.
    QTest::newRow("only in the future") << QSet<QDate>{today.addDays(3)} << today << 0LL << 0LL;
    QTest::newRow("yesterday, today and tomorrow")
        << (daysAgo({0, 1}) + QSet<QDate>{today.addDays(1)}) << today << 2LL << 2LL;
    QTest::newRow("four to today and tomorrow")
        << (range(0, 3) + QSet<QDate>{today.addDays(1)}) << today << 4LL << 4LL;
    // Counting the three days ahead would make the longest run 3. Without them it is the 2 days
    // that ended five days ago.
    QTest::newRow("a run ahead of today is no longer than the past one")
        << (daysAgo({5, 6}) + QSet<QDate>{today.addDays(1), today.addDays(2), today.addDays(3)})
        << today << 0LL << 2LL;
    QTest::newRow("across a year end")
        << QSet<QDate>{QDate(2025, 12, 31), QDate(2026, 1, 1)} << QDate(2026, 1, 1) << 2LL << 2LL;
}

void StreakRuleTest::streaks() {
    QFETCH(QSet<QDate>, days);
    QFETCH(QDate, today);
    QFETCH(qint64, current);
    QFETCH(qint64, longest);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(calculateStreakFromDates(days, today), (Streaks{current, longest}));
}

namespace {

// Monday 28 December 2026 to Tuesday 12 January 2027, and a few days around the daylight-saving
// changes of 2027 (Europe: Sunday 28 March and 31 October; the United States: Sunday 14 March
// and 7 November).
QDate dec(int day) {
    return QDate(2026, 12, day);
}

QDate jan(int day) {
    return QDate(2027, 1, day);
}

QSet<QDate> dates(std::initializer_list<QDate> days) {
    return QSet<QDate>(days.begin(), days.end());
}

// Monday 28 December to Friday 1 January, the working days of one week.
const QSet<QDate> workWeek = dates({dec(28), dec(29), dec(30), dec(31), jan(1)});

const RestDays noRest;
const RestDays weekend{Qt::Saturday, Qt::Sunday};
const RestDays everyDay{Qt::Monday, Qt::Tuesday,  Qt::Wednesday, Qt::Thursday,
                        Qt::Friday, Qt::Saturday, Qt::Sunday};

} // namespace

void StreakRuleTest::restDays_data() {
    QTest::addColumn<QSet<QDate>>("days");
    QTest::addColumn<RestDays>("restDays");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("longest");

    // Monday 4 January, nothing yet today, the weekend before without commits.
    QTest::newRow("Monday morning, no rest days") << workWeek << noRest << jan(4) << 0LL << 5LL;
    // Saturday 2 and Sunday 3 January are skipped and Monday is not over, so Friday's run of 5 is
    // still alive.
    QTest::newRow("Monday morning, weekend rests") << workWeek << weekend << jan(4) << 5LL << 5LL;
    QTest::newRow("Monday committed, no rest days")
        << (workWeek + dates({jan(4)})) << noRest << jan(4) << 1LL << 5LL;
    // Rest days join the two parts without adding to them: 5 and 1 make 6, not 8.
    QTest::newRow("Monday committed, weekend rests")
        << (workWeek + dates({jan(4)})) << weekend << jan(4) << 6LL << 6LL;
    // Monday was a working day that passed without a commit, so its gap ends the run even though
    // the weekend before it did not.
    QTest::newRow("Monday missed, Tuesday morning") << workWeek << weekend << jan(5) << 0LL << 5LL;

    // Thursday 7 and Friday 8 January.
    const QSet<QDate> thuFri = dates({jan(7), jan(8)});
    QTest::newRow("rest day today, no commit") << thuFri << weekend << jan(9) << 2LL << 2LL;
    QTest::newRow("second rest day today, no commit") << thuFri << weekend << jan(10) << 2LL << 2LL;
    QTest::newRow("Sunday without rest days") << thuFri << noRest << jan(10) << 0LL << 2LL;
    // A commit on a rest day counts like one on a working day, so Thursday, Friday and Saturday
    // make 3.
    QTest::newRow("commit on a rest day today")
        << (thuFri + dates({jan(9)})) << weekend << jan(9) << 3LL << 3LL;
    QTest::newRow("commit on Saturday, Monday morning")
        << (thuFri + dates({jan(9)})) << weekend << jan(11) << 3LL << 3LL;
    QTest::newRow("commits on both rest days")
        << (thuFri + dates({jan(9), jan(10), jan(11)})) << weekend << jan(11) << 5LL << 5LL;
    QTest::newRow("rest day yesterday")
        << dates({jan(8), jan(9), jan(10)}) << RestDays{Qt::Monday} << jan(12) << 3LL << 3LL;
    QTest::newRow("rest day yesterday, commit today")
        << dates({jan(10), jan(12)}) << RestDays{Qt::Monday} << jan(12) << 2LL << 2LL;
    // Wednesday 6 January is missing, leaving two runs of 2. The later one reaches Monday across
    // the weekend and is the current one.
    QTest::newRow("a missed working day still breaks")
        << dates({jan(4), jan(5), jan(7), jan(8)}) << weekend << jan(11) << 2LL << 2LL;

    // Eleven commit days, 5 in the first week, 5 in the second and Monday 11 January, with two
    // empty weekends between them.
    const QSet<QDate> twoWeekends =
        workWeek + dates({jan(4), jan(5), jan(6), jan(7), jan(8), jan(11)});
    QTest::newRow("a run over two weekends") << twoWeekends << weekend << jan(11) << 11LL << 11LL;
    QTest::newRow("a run over two weekends, Monday morning")
        << (twoWeekends - dates({jan(11)})) << weekend << jan(11) << 10LL << 10LL;
    QTest::newRow("two weekends without rest days")
        << twoWeekends << noRest << jan(11) << 1LL << 5LL;
    // Without Tuesday 5 January the run splits into 6 days up to Monday 4 and 4 days from
    // Wednesday 6 to Monday 11.
    QTest::newRow("the longest run in the past")
        << (twoWeekends - dates({jan(5)})) << weekend << jan(11) << 4LL << 6LL;
    // The two weekends are bridged, but Monday 4 to Friday 8 January are five missed working days.
    QTest::newRow("a week between is more than a weekend")
        << dates({jan(1), jan(11)}) << weekend << jan(11) << 1LL << 1LL;

    // When each weekday rests, no gap can end a run, so the figures come down to the number of
    // commit days up to today: 0 here, then 1 and 3 below.
    QTest::newRow("every day rests, no commits")
        << QSet<QDate>() << everyDay << jan(11) << 0LL << 0LL;
    QTest::newRow("every day rests, one old commit")
        << dates({dec(1)}) << everyDay << jan(11) << 1LL << 1LL;
    QTest::newRow("every day rests, weeks apart")
        << dates({dec(1), jan(1), jan(9)}) << everyDay << jan(11) << 3LL << 3LL;
    // The commit on 12 January lies after today and is left out even though no gap could separate
    // it from the other.
    QTest::newRow("every day rests, a commit to come")
        << dates({jan(4), jan(12)}) << everyDay << jan(11) << 1LL << 1LL;
    QTest::newRow("a commit to come, weekend rests")
        << dates({jan(11)}) << weekend << jan(8) << 0LL << 0LL;

    // The change falls on Sunday 28 March, a day of 23 hours. Thursday, Friday and Monday must
    // still make 3, whatever the length of the days between.
    QTest::newRow("European spring change on the weekend")
        << dates({QDate(2027, 3, 25), QDate(2027, 3, 26), QDate(2027, 3, 29)}) << weekend
        << QDate(2027, 3, 30) << 3LL << 3LL;
    // Here the Sunday of the change has a commit itself, so the rest day to bridge is Saturday 13
    // March alone.
    QTest::newRow("American spring change on the weekend")
        << dates({QDate(2027, 3, 12), QDate(2027, 3, 14), QDate(2027, 3, 15)}) << weekend
        << QDate(2027, 3, 15) << 3LL << 3LL;
    QTest::newRow("European autumn change, Monday morning")
        << dates({QDate(2027, 10, 28), QDate(2027, 10, 29)}) << weekend << QDate(2027, 11, 1) << 2LL
        << 2LL;
    // With no rest days the empty weekend breaks the run, and an extra hour on Sunday 7 November
    // must not hide that.
    QTest::newRow("American autumn change without rest days")
        << dates({QDate(2027, 11, 5), QDate(2027, 11, 8)}) << noRest << QDate(2027, 11, 8) << 1LL
        << 1LL;
}

void StreakRuleTest::restDays() {
    QFETCH(QSet<QDate>, days);
    QFETCH(RestDays, restDays);
    QFETCH(QDate, today);
    QFETCH(qint64, current);
    QFETCH(qint64, longest);
    QCOMPARE(calculateStreakFromDates(days, today, restDays), (Streaks{current, longest}));
}

QTEST_GUILESS_MAIN(StreakRuleTest)
#include "tst_streakrule.moc"
