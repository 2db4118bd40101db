/*
 * Checks how Calendar turns instants into local days and back, and how a clock picks the zone
 * those days are counted in. The Calendar tests build one from a named zone and compare it with
 * UTC instants, day lengths or ISO texts worked out by hand, with daylight saving changes as the
 * hard cases. The clock tests then change the zone, through the fake clock's setter or the TZ
 * variable, and look at the day or zone the clock reports. The TZ test changes the environment of
 * the whole process, so it puts the old value back before the next row runs.
 */
#include "CapturedLog.h"
#include "FakeClock.h"
#include "platform/Calendar.h"

#include <QScopeGuard>
#include <QTest>

class CalendarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startOfDay_data();
    void startOfDay();
    void dayOfLateEveningIsTheLocalDay();
    void consecutiveDaysAcrossDaylightSaving();
    void isoDateTimeWithOffset_data();
    void isoDateTimeWithOffset();
    void clockReadsZoneAtEachUse();
    void systemZoneUnknownIsUtc_data();
    void systemZoneUnknownIsUtc();
};

void CalendarTest::startOfDay_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QDateTime>("expectedUtc");

    // Tokyo is nine hours ahead of UTC, so its 12 December begins at 15:00 UTC on the 11th; a
    // result that kept the UTC date would be off by a day.
    QTest::newRow("Tokyo") << "Asia/Tokyo" << QDate(2026, 12, 12)
                           << QDateTime(QDate(2026, 12, 11), QTime(15, 0), Qt::UTC);
    QTest::newRow("Los Angeles") << "America/Los_Angeles" << QDate(2026, 12, 12)
                                 << QDateTime(QDate(2026, 12, 12), QTime(8, 0), Qt::UTC);
    // Clocks went from 23:59:59 to 01:00: the day starts at 01:00 local (UTC-2).
    QTest::newRow("no midnight") << "America/Sao_Paulo" << QDate(2018, 11, 4)
                                 << QDateTime(QDate(2018, 11, 4), QTime(3, 0), Qt::UTC);
}

void CalendarTest::startOfDay() {
    QFETCH(QString, zone);
    QFETCH(QDate, day);
    QFETCH(QDateTime, expectedUtc);
    const Calendar calendar{QTimeZone(zone.toLatin1())};
    QCOMPARE(calendar.startOfDay(day), expectedUtc);
    // The round trip matters for the row without a midnight: the first instant of that day is
    // 01:00 local and must still map back to the same date.
    QCOMPARE(calendar.dayOf(calendar.startOfDay(day)), day);
}

void CalendarTest::dayOfLateEveningIsTheLocalDay() {
    const QTimeZone tokyo("Asia/Tokyo");
    const QTimeZone honolulu("Pacific/Honolulu");
    // 23:30 in Honolulu is already the next day in UTC; 08:30 in Tokyo is still the day before.
    QCOMPARE(Calendar(honolulu).dayOf(FakeClock::local("2026-06-01T23:30:00", honolulu)),
             QDate(2026, 6, 1));
    QCOMPARE(Calendar(tokyo).dayOf(FakeClock::local("2026-06-01T08:30:00", tokyo)),
             QDate(2026, 6, 1));
    QCOMPARE(Calendar(tokyo).hour(FakeClock::local("2026-06-01T08:30:00", tokyo)), 8);
}

void CalendarTest::consecutiveDaysAcrossDaylightSaving() {
    const Calendar berlin{QTimeZone("Europe/Berlin")};
    const QDate spring(2026, 3, 29);
    const QDate autumn(2026, 10, 25);
    // Clocks jump from 02:00 to 03:00, so the day runs from 23:00 UTC on the 28th to 22:00 UTC on
    // the 29th. Adding 24 hours to a start of day would overshoot the next one.
    QCOMPARE(berlin.startOfDay(spring).secsTo(berlin.startOfDay(spring.addDays(1))), 23 * 3600);
    // The hour from 02:00 to 03:00 happens twice: 22:00 UTC on the 24th to 23:00 UTC on the 25th.
    QCOMPARE(berlin.startOfDay(autumn).secsTo(berlin.startOfDay(autumn.addDays(1))), 25 * 3600);
    QVERIFY(
        berlin.isSameDay(berlin.startOfDay(spring), berlin.startOfDay(spring).addSecs(82800 - 1)));
    // 82800 seconds are 23 hours, exactly the length of this day: one second less is still the
    // 29th, this instant is already the 30th.
    QVERIFY(!berlin.isSameDay(berlin.startOfDay(spring), berlin.startOfDay(spring).addSecs(82800)));
}

void CalendarTest::isoDateTimeWithOffset_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("expected");

    QTest::newRow("east") << "Asia/Tokyo" << QDate(2026, 12, 12) << "2026-12-12T00:00:00+09:00";
    QTest::newRow("west") << "America/Los_Angeles" << QDate(2026, 12, 12)
                          << "2026-12-12T00:00:00-08:00";
    QTest::newRow("half hour") << "Asia/Kolkata" << QDate(2026, 12, 12)
                               << "2026-12-12T00:00:00+05:30";
    // UTC is written as a numeric offset like the other zones, not as Z.
    QTest::newRow("utc") << "UTC" << QDate(2026, 12, 12) << "2026-12-12T00:00:00+00:00";
    QTest::newRow("no midnight") << "America/Sao_Paulo" << QDate(2018, 11, 4)
                                 << "2018-11-04T01:00:00-02:00";
}

void CalendarTest::isoDateTimeWithOffset() {
    QFETCH(QString, zone);
    QFETCH(QDate, day);
    QFETCH(QString, expected);
    const Calendar calendar{QTimeZone(zone.toLatin1())};
    QCOMPARE(calendar.isoDateTimeWithOffset(calendar.startOfDay(day)), expected);
}

void CalendarTest::clockReadsZoneAtEachUse() {
    FakeClock clock = FakeClock::at("2026-12-18T23:30:00", "UTC");
    QCOMPARE(clock.today(), QDate(2026, 12, 18));
    // The instant stays as it was. 23:30 UTC is 08:30 the next morning in Tokyo, so only a zone
    // read anew on each call gives the 19th.
    clock.setTimeZone(QTimeZone("Asia/Tokyo"));
    QCOMPARE(clock.today(), QDate(2026, 12, 19));
}

void CalendarTest::systemZoneUnknownIsUtc_data() {
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<bool>("said");
    QTest::newRow("known") << QByteArray("Asia/Tokyo") << QByteArray("Asia/Tokyo") << false;
    QTest::newRow("unknown") << QByteArray("Foo/Bar") << QByteArray("UTC") << true;
    QTest::newRow("removed") << QByteArray("US/Pacific-New") << QByteArray("UTC") << true;
    QTest::newRow("trailing space") << QByteArray("Asia/Tokyo ") << QByteArray("UTC") << true;
    // Shown escaped, as everything from outside.
    QTest::newRow("control character") << QByteArray("Asia/\x1b[2J") << QByteArray("UTC") << true;
}

void CalendarTest::systemZoneUnknownIsUtc() {
    QFETCH(QByteArray, tz);
    QFETCH(QByteArray, zone);
    QFETCH(bool, said);
    const QByteArray saved = qgetenv("TZ");
    // An unset TZ and an empty one both read as an empty array, so whether it was set is kept
    // separately.
    const bool wasSet = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", tz);
    const CapturedLog log;
    // A failing QCOMPARE returns from the function at once; the guard puts TZ back on that path
    // too.
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
    });

    // An invalid zone made every day invalid and every figure zero.
    const SystemClock clock;
    QCOMPARE(clock.timeZone().id(), zone);
    // The zone is asked for again on purpose: the log compared below holds a single line, so
    // repeated reads must not repeat the message.
    QCOMPARE(clock.timeZone().id(), zone);
    QVERIFY(clock.today().isValid());
    const QStringList expected{
        QStringLiteral("Unknown time zone \"%1\" in TZ; using UTC")
            .arg(QString::fromUtf8(tz).replace(u'\x1b', QLatin1String("\\x1b")))};
    QCOMPARE(log.lines(), said ? expected : QStringList());
}

QTEST_GUILESS_MAIN(CalendarTest)
#include "tst_calendar.moc"
