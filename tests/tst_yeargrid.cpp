#include "models/YearGrid.h"
#include "platform/Calendar.h"

#include <QTest>
#include <QTimeZone>

namespace {

// Where a day must land: its week column, its row (0 = Sunday) and its count.
struct Placed {
    QDate day;
    int week;
    int row;
    qint64 count;
};

// Commits at the given local wall-clock times, counted per calendar day of the zone as a
// refresh counts them.
DayCounts countedIn(const char* zoneId, const QList<const char*>& localTimes) {
    const QTimeZone zone(zoneId);
    const Calendar calendar(zone);
    DayCounts counts;
    for (const char* time : localTimes) {
        const QDateTime local = QDateTime::fromString(QString::fromLatin1(time), Qt::ISODate);
        counts[calendar.dayOf(QDateTime(local.date(), local.time(), zone))] += 1;
    }
    return counts;
}

QDate dayIn(const char* zoneId, const char* localTime) {
    const QTimeZone zone(zoneId);
    const QDateTime local = QDateTime::fromString(QString::fromLatin1(localTime), Qt::ISODate);
    return Calendar(zone).dayOf(QDateTime(local.date(), local.time(), zone));
}

} // namespace

Q_DECLARE_METATYPE(QList<Placed>)
Q_DECLARE_METATYPE(QList<YearGrid::MonthStart>)

class YearGridTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void weeksRunSundayToSaturday_data();
    void weeksRunSundayToSaturday();
    void daysLandInTheirCells_data();
    void daysLandInTheirCells();
    void shades_data();
    void shades();
    void totals_data();
    void totals();
    void monthStarts_data();
    void monthStarts();
};

void YearGridTest::weeksRunSundayToSaturday_data() {
    QTest::addColumn<QDate>("today");
    // Cells outside the range at the start of the first week and the end of the last.
    QTest::addColumn<int>("clearBefore");
    QTest::addColumn<int>("clearAfter");
    // The range starts on the weekday of today.
    QTest::newRow("Sunday") << QDate(2026, 6, 14) << 0 << 6;
    QTest::newRow("Monday") << QDate(2026, 6, 15) << 1 << 5;
    QTest::newRow("Tuesday") << QDate(2026, 6, 16) << 2 << 4;
    QTest::newRow("Wednesday") << QDate(2026, 6, 17) << 3 << 3;
    QTest::newRow("Thursday") << QDate(2026, 6, 18) << 4 << 2;
    QTest::newRow("Friday") << QDate(2026, 6, 19) << 5 << 1;
    QTest::newRow("Saturday") << QDate(2026, 6, 20) << 6 << 0;
    // 29 February 2028 is in the range; 365 days then reach back to 3 June, not 2 June.
    QTest::newRow("leap day in range") << QDate(2028, 6, 1) << 4 << 2;
    QTest::newRow("range ends on a leap day") << QDate(2028, 2, 29) << 2 << 4;
    QTest::newRow("new year's eve") << QDate(2026, 12, 31) << 4 << 2;
}

void YearGridTest::weeksRunSundayToSaturday() {
    QFETCH(QDate, today);
    QFETCH(int, clearBefore);
    QFETCH(int, clearAfter);
    const YearGrid grid({}, today);

    const QList<QList<DayCell>>& weeks = grid.weeks();
    QCOMPARE(weeks.size(), YearGrid::weekCount);
    QDate expected = weeks.first().first().date;
    QCOMPARE(expected.dayOfWeek(), Qt::Sunday);
    QList<DayCell> inRange;
    for (const QList<DayCell>& week : weeks) {
        QCOMPARE(week.size(), 7);
        for (const DayCell& cell : week) {
            // One calendar day after another, across month, year and leap-day ends.
            QCOMPARE(cell.date, expected);
            expected = expected.addDays(1);
            if (cell.isInRange)
                inRange.append(cell);
            else
                QCOMPARE(cell.commitCount, -1);
        }
    }
    QCOMPARE(inRange.size(), YearGrid::daysInRange);
    QCOMPARE(inRange.first().date, grid.firstDay());
    QCOMPARE(grid.firstDay().daysTo(today), 364);
    QCOMPARE(inRange.last().date, today);
    for (int row = 0; row < 7; ++row) {
        QCOMPARE(weeks.first()[row].isInRange, row >= clearBefore);
        QCOMPARE(weeks.last()[row].isInRange, row < 7 - clearAfter);
    }
}

void YearGridTest::daysLandInTheirCells_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<DayCounts>("history");
    QTest::addColumn<QList<Placed>>("placed");
    const QDate wednesday(2026, 6, 17);
    QTest::newRow("range ends and days outside it")
        << wednesday
        << DayCounts{{wednesday, 3},
                     {wednesday.addDays(-364), 6},
                     {wednesday.addDays(-365), 50},
                     {wednesday.addDays(1), 50}}
        << QList<Placed>{{wednesday, 52, 3, 3},
                         {wednesday.addDays(-364), 0, 3, 6},
                         {wednesday.addDays(-365), 0, 2, -1},
                         {wednesday.addDays(1), 52, 4, -1},
                         {wednesday.addDays(-1), 52, 2, 0}};
    QTest::newRow("leap day") << QDate(2028, 6, 1)
                              << DayCounts{{QDate(2028, 2, 29), 2}, {QDate(2028, 3, 1), 1}}
                              << QList<Placed>{{QDate(2028, 2, 29), 39, 2, 2},
                                               {QDate(2028, 3, 1), 39, 3, 1}};
    // Clocks go forward at 02:00 on Sunday 8 March 2026 (a 23-hour day) and back on Sunday
    // 1 November (25 hours); commits just after midnight and just before the next one stay on
    // their day, and each of those weeks holds seven days.
    QTest::newRow("spring forward week, New York")
        << dayIn("America/New_York", "2026-03-10T00:30:00")
        << countedIn("America/New_York", {"2026-03-07T23:30:00", "2026-03-08T00:30:00",
                                          "2026-03-08T23:30:00", "2026-03-09T00:30:00"})
        << QList<Placed>{{QDate(2026, 3, 7), 51, 6, 1},
                         {QDate(2026, 3, 8), 52, 0, 2},
                         {QDate(2026, 3, 9), 52, 1, 1},
                         {QDate(2026, 3, 10), 52, 2, 0}};
    QTest::newRow("fall back week, New York")
        << dayIn("America/New_York", "2026-11-07T23:59:00")
        << countedIn("America/New_York",
                     {"2026-10-31T23:30:00", "2026-11-01T00:30:00", "2026-11-01T01:30:00",
                      "2026-11-01T23:30:00", "2026-11-07T23:30:00"})
        << QList<Placed>{{QDate(2026, 10, 31), 51, 6, 1},
                         {QDate(2026, 11, 1), 52, 0, 3},
                         {QDate(2026, 11, 7), 52, 6, 1}};
}

void YearGridTest::daysLandInTheirCells() {
    QFETCH(QDate, today);
    QFETCH(DayCounts, history);
    QFETCH(QList<Placed>, placed);
    const YearGrid grid(history, today);
    for (const Placed& p : placed) {
        const DayCell& cell = grid.weeks()[p.week][p.row];
        QCOMPARE(cell.date, p.day);
        QCOMPARE(cell.commitCount, p.count);
        QCOMPARE(cell.isInRange, p.count >= 0);
    }
}

void YearGridTest::shades_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<int>("shade");
    const QList<std::pair<qint64, int>> rows{
        {0, 0},  {1, 1},  {2, 1},  {3, 2},      {5, 2},  {6, 3},
        {10, 3}, {11, 4}, {12, 4}, {100000, 4}, {-1, 0}, {std::numeric_limits<qint64>::min(), 0}};
    for (const auto& [count, shade] : rows)
        QTest::addRow("%lld", count) << count << shade;
}

void YearGridTest::shades() {
    QFETCH(qint64, count);
    QFETCH(int, shade);
    QCOMPARE(YearGrid::shade(count), shade);
}

void YearGridTest::totals_data() {
    QTest::addColumn<DayCounts>("history");
    QTest::addColumn<qint64>("commits");
    QTest::addColumn<qint64>("activeDays");
    const QDate today(2026, 6, 17);
    QTest::newRow("empty") << DayCounts{} << qint64(0) << qint64(0);
    QTest::newRow("today, yesterday, 100 and 400 days ago") << DayCounts{{today, 3},
                                                                         {today.addDays(-1), 2},
                                                                         {today.addDays(-100), 1},
                                                                         {today.addDays(-400), 5}}
                                                            << qint64(6) << qint64(3);
    QTest::newRow("the range's first day counts, the day before and tomorrow do not")
        << DayCounts{{today.addDays(-364), 4}, {today.addDays(-365), 9}, {today.addDays(1), 9}}
        << qint64(4) << qint64(1);
    QTest::newRow("a day of no commits is no active day")
        << DayCounts{{today, 0}, {today.addDays(-2), 12}} << qint64(12) << qint64(1);
}

void YearGridTest::totals() {
    QFETCH(DayCounts, history);
    QFETCH(qint64, commits);
    QFETCH(qint64, activeDays);
    QCOMPARE(YearGrid(history, QDate(2026, 6, 17)).totals(),
             (YearGrid::Totals{commits, activeDays}));
}

void YearGridTest::monthStarts_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QList<YearGrid::MonthStart>>("firstTwo");
    QTest::addColumn<int>("lastMonth");
    using Start = YearGrid::MonthStart;
    // Wednesday 18 June 2025 to 17 June 2026; June 2026 has its first Sunday on the 7th.
    QTest::newRow("range from the 18th of June")
        << QDate(2026, 6, 17) << QList<Start>{{0, QDate(2025, 6, 18)}, {3, QDate(2025, 7, 6)}} << 6;
    // From Saturday 31 May: June opens in week 1.
    QTest::newRow("range from a month's last day")
        << QDate(2026, 5, 30) << QList<Start>{{0, QDate(2025, 5, 31)}, {1, QDate(2025, 6, 1)}} << 5;
    // From Sunday 1 June 2025: the first week starts the month.
    QTest::newRow("range from a Sunday the 1st")
        << QDate(2026, 5, 31) << QList<Start>{{0, QDate(2025, 6, 1)}, {5, QDate(2025, 7, 6)}} << 5;
    // Today is Friday 3 July 2026 and no week of the range starts in July: no July label at
    // the end, the last is June's.
    QTest::newRow("today's month before its first Sunday")
        << QDate(2026, 7, 3) << QList<Start>{{0, QDate(2025, 7, 4)}, {5, QDate(2025, 8, 3)}} << 6;
}

void YearGridTest::monthStarts() {
    QFETCH(QDate, today);
    QFETCH(QList<YearGrid::MonthStart>, firstTwo);
    QFETCH(int, lastMonth);
    const YearGrid grid({}, today);
    const QList<YearGrid::MonthStart> starts = grid.monthStarts();
    QCOMPARE(starts.mid(0, 2), firstTwo);
    QCOMPARE(starts.last().day.month(), lastMonth);
    // Every later one is its week's Sunday, the first Sunday of its month.
    for (qsizetype i = 1; i < starts.size(); ++i) {
        QCOMPARE(starts[i].day, grid.weeks()[starts[i].weekIndex].first().date);
        QVERIFY(starts[i].day.day() <= 7);
        QVERIFY(starts[i].day.month() != starts[i - 1].day.month());
    }
}

QTEST_GUILESS_MAIN(YearGridTest)
#include "tst_yeargrid.moc"
