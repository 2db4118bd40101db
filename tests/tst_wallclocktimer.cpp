/*
 * Drives WallClockTimer with a faked wall clock and a faked steady clock, so that days, clock
 * changes and sleep pass in no time. Most cases start the timer, move the clocks, call check(),
 * then count the timeout and clockJumped signals and read nextTimeout(). Both clocks must be moved
 * before check(), as a jump is judged by how far they have drifted apart. A table for
 * Calendar::instantOf comes first and covers the same skipped and doubled hours.
 */
#include "FakeClock.h"
#include "PrivateBus.h"
#include "platform/Calendar.h"
#include "platform/WallClockTimer.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A steady clock the test moves, as the machine's would between two looks.
struct FakeSteady {
    // Shared, so that the function handed to the timer sees later advances and keeps the value
    // alive after this struct is gone, as with the temporary in shotFiresWhenTheWallClockSaysSo().
    std::shared_ptr<qint64> ms = std::make_shared<qint64>(1'000'000);
    WallClockTimer::SteadyClock clock() const {
        return [ms = ms] { return *ms; };
    }
    void advance(qint64 seconds) const { *ms += seconds * 1000; }
};

// The text needs its trailing Z; without it Qt would read it as the machine's local time.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

} // namespace

using Move = std::function<void(FakeClock&, const FakeSteady&)>;
Q_DECLARE_METATYPE(Move)

class WallClockTimerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void instantOfTimeOfDay_data();
    void instantOfTimeOfDay();
    void firesOnceEachDay_data();
    void firesOnceEachDay();
    void shotFiresWhenTheWallClockSaysSo();
    void wallClockMovingUnlikeTheSteadyOne_data();
    void wallClockMovingUnlikeTheSteadyOne();
    void wakeUpFromLogindIsAJump();
    void worksWithoutASystemBus();

private:
    PrivateBus m_bus;
};

void WallClockTimerTest::instantOfTimeOfDay_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("ordinary day") << "Europe/Berlin" << QDate(2026, 6, 1) << QTime(18, 30)
                                  << utc("2026-06-01T16:30:00Z");
    QTest::newRow("midnight") << "Europe/Berlin" << QDate(2026, 6, 1) << QTime(0, 0)
                              << utc("2026-05-31T22:00:00Z");
    // 02:00 to 02:59 never happen that night: the moment comes when the clock jumps to 03:00.
    QTest::newRow("spring forward skips it")
        << "Europe/Berlin" << QDate(2026, 3, 29) << QTime(2, 30) << utc("2026-03-29T01:00:00Z");
    QTest::newRow("spring forward, after the gap")
        << "Europe/Berlin" << QDate(2026, 3, 29) << QTime(3, 30) << utc("2026-03-29T01:30:00Z");
    // 02:30 comes twice: first in summer time.
    QTest::newRow("fall back doubles it")
        << "Europe/Berlin" << QDate(2026, 10, 25) << QTime(2, 30) << utc("2026-10-25T00:30:00Z");
    QTest::newRow("west of UTC, skipped")
        << "America/New_York" << QDate(2026, 3, 8) << QTime(2, 30) << utc("2026-03-08T07:00:00Z");
    // That night São Paulo went from 00:00 straight to 01:00; the day begins at the jump, 03:00
    // UTC.
    QTest::newRow("day without a midnight")
        << "America/Sao_Paulo" << QDate(2018, 11, 4) << QTime(0, 0) << utc("2018-11-04T03:00:00Z");
}

void WallClockTimerTest::instantOfTimeOfDay() {
    QFETCH(QString, zone);
    QFETCH(QDate, day);
    QFETCH(QTime, time);
    QFETCH(QDateTime, expected);

    const Calendar calendar{QTimeZone(zone.toLatin1())};
    QCOMPARE(calendar.instantOf(day, time), expected);
}

void WallClockTimerTest::firesOnceEachDay_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QList<QDateTime>>("expected");

    // The day of the change lasts 23 hours, from 23:00 to 22:00 UTC, so adding 24 hours to the
    // first midnight would miss the second.
    QTest::newRow("midnights over spring forward")
        << "Europe/Berlin"
        << "2026-03-28T12:00:00" << QTime(0, 0)
        << QList{utc("2026-03-28T23:00:00Z"), utc("2026-03-29T22:00:00Z"),
                 utc("2026-03-30T22:00:00Z")};
    QTest::newRow("midnights over fall back")
        << "Europe/Berlin"
        << "2026-10-24T12:00:00" << QTime(0, 0)
        << QList{utc("2026-10-24T22:00:00Z"), utc("2026-10-25T23:00:00Z"),
                 utc("2026-10-26T23:00:00Z")};
    // The second 02:30 of that night, at 01:30 UTC, is passed over: the next moment is 25 hours
    // after the first.
    QTest::newRow("a doubled hour fires once")
        << "Europe/Berlin"
        << "2026-10-24T12:00:00" << QTime(2, 30)
        << QList{utc("2026-10-25T00:30:00Z"), utc("2026-10-26T01:30:00Z")};
    QTest::newRow("a skipped hour fires at the jump")
        << "Europe/Berlin"
        << "2026-03-28T12:00:00" << QTime(2, 30)
        << QList{utc("2026-03-29T01:00:00Z"), utc("2026-03-30T00:30:00Z")};
    // The next moment is strictly later than the start.
    QTest::newRow("started at the moment itself waits a day")
        << "Europe/Berlin"
        << "2026-06-01T18:30:00" << QTime(18, 30) << QList{utc("2026-06-02T16:30:00Z")};
}

void WallClockTimerTest::firesOnceEachDay() {
    QFETCH(QString, zone);
    QFETCH(QString, start);
    QFETCH(QTime, time);
    QFETCH(QList<QDateTime>, expected);

    FakeClock clock = FakeClock::at(start.toLatin1().constData(), zone.toLatin1().constData());
    FakeSteady steady;
    WallClockTimer timer(clock, m_bus.unreachable(QStringLiteral("timer")), steady.clock());
    QSignalSpy fired(&timer, &WallClockTimer::timeout);
    QSignalSpy jumped(&timer, &WallClockTimer::clockJumped);
    timer.start(time);

    for (const QDateTime& moment : expected) {
        QCOMPARE(timer.nextTimeout(), moment);
        // A second before, nothing; at the moment, once.
        const qint64 wait = clock.now().secsTo(moment);
        clock.setNow(moment.addSecs(-1));
        // The steady clock covers the same distance in the same two steps, wait - 1 and then 1, so
        // no jump is seen. For the first midnight of the first row that is 43199 and 1.
        steady.advance(wait - 1);
        timer.check();
        QCOMPARE(fired.count(), 0);
        clock.setNow(moment);
        steady.advance(1);
        timer.check();
        QCOMPARE(fired.count(), 1);
        timer.check();
        QCOMPARE(fired.count(), 1);
        fired.clear();
    }
    QCOMPARE(jumped.count(), 0);
}

void WallClockTimerTest::shotFiresWhenTheWallClockSaysSo() {
    FakeClock clock = FakeClock::at("2026-06-01T23:59:59", "Europe/Berlin");
    // One millisecond before midnight, so the timer's real wait is short.
    clock.setNow(clock.now().addMSecs(999));
    WallClockTimer timer(clock, m_bus.unreachable(QStringLiteral("timer")), FakeSteady().clock());
    QSignalSpy fired(&timer, &WallClockTimer::timeout);
    timer.start(QTime(0, 0));
    // Moved only after start(): starting at midnight itself would wait a day. check() is not
    // called, so the timeout has to come from the event loop run by wait().
    clock.setLocalNow("2026-06-02T00:00:00");

    QVERIFY(fired.wait());
    QCOMPARE(timer.nextTimeout(), utc("2026-06-02T22:00:00Z"));
}

void WallClockTimerTest::wallClockMovingUnlikeTheSteadyOne_data() {
    QTest::addColumn<Move>("move");
    QTest::addColumn<int>("timeouts");
    QTest::addColumn<int>("jumps");
    QTest::addColumn<QDateTime>("next");

    // Started at 12:00 in Berlin for 18:30.
    QTest::newRow("a minute on both") << Move([](FakeClock& clock, const FakeSteady& steady) {
        clock.advance(60);
        steady.advance(60);
    }) << 0 << 0 << utc("2026-06-01T16:30:00Z");
    QTest::newRow("a small correction") << Move([](FakeClock& clock, const FakeSteady& steady) {
        // The clocks part by 2 seconds, which is tolerated.
        clock.advance(62);
        steady.advance(60);
    }) << 0 << 0 << utc("2026-06-01T16:30:00Z");
    QTest::newRow("asleep an hour") << Move([](FakeClock& clock, const FakeSteady& steady) {
        // They part by 3540 seconds, which is a jump, but 18:30 is still ahead and stays the next
        // moment.
        clock.advance(3600);
        steady.advance(60);
    }) << 0 << 1 << utc("2026-06-01T16:30:00Z");
    QTest::newRow("asleep past the moment") << Move([](FakeClock& clock, const FakeSteady&) {
        // The wall clock passes 18:30 while the steady one stands still; that counts as a timeout
        // and not as a jump too.
        clock.setLocalNow("2026-06-01T19:00:00");
    }) << 1 << 0 << utc("2026-06-02T16:30:00Z");
    QTest::newRow("asleep for days") << Move([](FakeClock& clock, const FakeSteady&) {
        // Three moments went by, on 1, 2 and 3 June, yet there is one timeout; at 09:00 the moment
        // of 4 June is still to come.
        clock.setLocalNow("2026-06-04T09:00:00");
    }) << 1 << 0 << utc("2026-06-04T16:30:00Z");
    QTest::newRow("set back a day") << Move([](FakeClock& clock, const FakeSteady& steady) {
        clock.advance(-86400);
        steady.advance(60);
    }) << 0 << 1 << utc("2026-05-31T16:30:00Z");
    QTest::newRow("zone changed") << Move([](FakeClock& clock, const FakeSteady& steady) {
        // 12:00 in Berlin is 19:00 in Tokyo, past 18:30 there, so the next moment is on 2 June at
        // 09:30 UTC. The clocks stay in step here; the zone alone makes it a jump.
        clock.setTimeZone(QTimeZone("Asia/Tokyo"));
        steady.advance(60);
        clock.advance(60);
    }) << 0 << 1 << utc("2026-06-01T09:30:00Z").addDays(1);
}

void WallClockTimerTest::wallClockMovingUnlikeTheSteadyOne() {
    QFETCH(Move, move);
    QFETCH(int, timeouts);
    QFETCH(int, jumps);
    QFETCH(QDateTime, next);

    FakeClock clock = FakeClock::at("2026-06-01T12:00:00", "Europe/Berlin");
    FakeSteady steady;
    WallClockTimer timer(clock, m_bus.unreachable(QStringLiteral("timer")), steady.clock());
    QSignalSpy fired(&timer, &WallClockTimer::timeout);
    QSignalSpy jumped(&timer, &WallClockTimer::clockJumped);
    timer.start(QTime(18, 30));

    move(clock, steady);
    timer.check();
    QCOMPARE(fired.count(), timeouts);
    QCOMPARE(jumped.count(), jumps);
    QCOMPARE(timer.nextTimeout(), next);
    // The next look, with both clocks in step again, sees nothing new.
    clock.advance(60);
    steady.advance(60);
    timer.check();
    QCOMPARE(fired.count(), timeouts);
    QCOMPARE(jumped.count(), jumps);
}

void WallClockTimerTest::wakeUpFromLogindIsAJump() {
    PrivateBus bus;
    if (!bus.isRunning())
        QSKIP("no dbus-daemon");
    // A second connection on the same bus plays logind. It takes the name before the timer is
    // built, so the signals sent later come from that name's owner.
    QDBusConnection logind = bus.connect(QStringLiteral("logind"));
    QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    FakeClock clock = FakeClock::at("2026-06-01T12:00:00", "Europe/Berlin");
    FakeSteady steady;
    WallClockTimer timer(clock, bus.connect(QStringLiteral("timer")), steady.clock());
    QSignalSpy jumped(&timer, &WallClockTimer::clockJumped);
    timer.start(QTime(18, 30));

    // logind sends true before sleep and false after waking. QVERIFY in here returns from the
    // lambda only: a failed send is recorded, but the test goes on.
    const auto prepareForSleep = [&](bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        QVERIFY(logind.send(signal));
    };
    // Going to sleep changes nothing; waking up looks at once, even before the clocks part.
    prepareForSleep(true);
    prepareForSleep(false);
    // wait() runs the event loop that delivers the signals. Neither fake clock has moved, so a
    // jump can come only from them.
    QVERIFY(jumped.wait());
    QCOMPARE(jumped.count(), 1);
    QCOMPARE(timer.nextTimeout(), utc("2026-06-01T16:30:00Z"));
}

void WallClockTimerTest::worksWithoutASystemBus() {
    FakeClock clock = FakeClock::at("2026-06-01T12:00:00", "Europe/Berlin");
    // The machine's own default: a missing system bus is no reason to complain.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tallowick-test/bus");
    // Built after the variable is set, since the bus address is read on connecting.
    WallClockTimer timer(clock);
    timer.start(QTime(0, 0));
    QVERIFY(timer.isActive());
    QCOMPARE(timer.nextTimeout(), utc("2026-06-01T22:00:00Z"));
    timer.stop();
    QVERIFY(!timer.isActive());
}

QTEST_GUILESS_MAIN(WallClockTimerTest)
#include "tst_wallclocktimer.moc"
