/*
 * Runs calculateStreakFromDates over a table of commit-day sets and compares the current and
 * longest streaks with the figures in each row. Most rows count days back from one fixed date, so
 * the results do not depend on the real calendar.
 */
#include "services/StreakRule.h"

#include <QTest>

Q_DECLARE_METATYPE(Streaks)

class StreakRuleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streaks_data();
    void streaks();
};

namespace {

const QDate today(2026, 12, 18);

QSet<QDate> daysAgo(std::initializer_list<int> offsets) {
    QSet<QDate> days;
    for (int offset : offsets)
        days.insert(today.addDays(-offset));
    return days;
}

// Both ends are included, so range(0, 6) gives seven days. With newest greater than oldest the set
// is empty.
QSet<QDate> range(int newest, int oldest) {
    QSet<QDate> days;
    for (int offset = newest; offset <= oldest; ++offset)
        days.insert(today.addDays(-offset));
    return days;
}

} // namespace

void StreakRuleTest::streaks_data() {
    QTest::addColumn<QSet<QDate>>("days");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("longest");

    QTest::newRow("none") << QSet<QDate>() << today << 0LL << 0LL;
    QTest::newRow("today") << daysAgo({0}) << today << 1LL << 1LL;
    QTest::newRow("yesterday keeps the streak alive") << daysAgo({1}) << today << 1LL << 1LL;
    // A run that ended two days ago is no longer current but still counts as the longest.
    QTest::newRow("day before yesterday") << daysAgo({2}) << today << 0LL << 1LL;
    QTest::newRow("three days to today") << daysAgo({0, 1, 2}) << today << 3LL << 3LL;
    QTest::newRow("three days to yesterday") << daysAgo({1, 2, 3}) << today << 3LL << 3LL;
    QTest::newRow("gap after today") << daysAgo({0, 2, 3, 4}) << today << 1LL << 3LL;
    // Offsets 0 and 1 form the current run, the missing 2 ends it, and 3 to 7 make the longest.
    QTest::newRow("two, then a gap, then five")
        << daysAgo({0, 1, 3, 4, 5, 6, 7}) << today << 2LL << 5LL;
    QTest::newRow("a full week") << range(0, 6) << today << 7LL << 7LL;
    QTest::newRow("past run of eleven") << (range(10, 20) + daysAgo({0})) << today << 1LL << 11LL;
    QTest::newRow("today and yesterday only") << daysAgo({0, 1}) << today << 2LL << 2LL;
    // A future day adds to the longest streak but not to the current one.
    QTest::newRow("only in the future") << QSet<QDate>{today.addDays(3)} << today << 0LL << 1LL;
    QTest::newRow("across a year end")
        << QSet<QDate>{QDate(2025, 12, 31), QDate(2026, 1, 1)} << QDate(2026, 1, 1) << 2LL << 2LL;
}

void StreakRuleTest::streaks() {
    QFETCH(QSet<QDate>, days);
    // Hides the constant of the same name, so the year-end row can use its own date.
    QFETCH(QDate, today);
    QFETCH(qint64, current);
    QFETCH(qint64, longest);
    QCOMPARE(calculateStreakFromDates(days, today), (Streaks{current, longest}));
}

QTEST_GUILESS_MAIN(StreakRuleTest)
#include "tst_streakrule.moc"
