/*
 * Checks when the reminder falls due, using a fake clock set to chosen times in Berlin instead of
 * waiting for real ones. A test builds a World, changes settings, starts the schedule, then moves
 * the clock and lets the schedule look once. The numbers compared are running totals of the due
 * signal since the schedule started. The snooze test also sends a notification over a private bus
 * and has the fake server answer it.
 */
#include "CapturedLog.h"
#include "FakeClock.h"
#include "FakeNotificationServer.h"
#include "PrivateBus.h"
#include "TestEnvironment.h"
#include "models/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "reminder/NotificationService.h"
#include "reminder/ReminderSchedule.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Settings, a clock, a private bus with a notification server, the reminder service and the
// schedule. Members go in reverse order: the schedule leaves first.
struct World {
    // Members are built in the order they are declared below and not in the order of this list:
    // the folder has to exist before the store's file in it, and the store, clock and bus before
    // the service that uses them.
    explicit World(const char* localTime)
        : clock(FakeClock::at(localTime, "Europe/Berlin"))
        , store(dir.filePath(QStringLiteral("defaults.json")))
        , settings(store)
        , server(bus.connect(QStringLiteral("server")))
        , service(store, clock, bus.connect(QStringLiteral("client"))) {
        service.setupNotificationActions();
    }

    // Separate from the constructor so that a test can change settings, or wait for the server,
    // before the schedule first reads them. The spy needs a living sender, so it is made right
    // after.
    void startSchedule() {
        schedule = std::make_unique<ReminderSchedule>(settings, service, clock);
        due.emplace(schedule.get(), &ReminderSchedule::due);
    }

    // The refresh that a due moment starts, as far as the reminder goes.
    void refresh() { QCoro::waitFor(service.checkAndNotifyStreakRisk(5, false, true)); }

    // The wall clock moves on; the schedule looks, as it does once a minute.
    qsizetype dueAt(const char* localTime) {
        // The spy is not cleared, so the result counts all due signals so far. "Not due this time"
        // therefore shows as an unchanged number.
        clock.setLocalNow(localTime);
        schedule->check();
        return due->count();
    }

    QTemporaryDir dir;
    FakeClock clock;
    DefaultsStore store;
    AppSettings settings;
    PrivateBus bus;
    FakeNotificationServer server;
    NotificationService service;
    std::unique_ptr<ReminderSchedule> schedule;
    std::optional<QSignalSpy> due;
};

} // namespace

class ReminderScheduleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void dueAtTheChosenMinute_data();
    void dueAtTheChosenMinute();
    void followsTheSettings();
    void snoozeIsDueOnceOnItsDay_data();
    void snoozeIsDueOnceOnItsDay();

private:
    // Optional so that init() can start a fresh log for each row and cleanup() can end it.
    std::optional<CapturedLog> m_log;
};

void ReminderScheduleTest::initTestCase() {
    TestEnvironment::isolate();
    // Keeps the tests off the session bus of the user who runs them.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // No machine's logind: the tests say when the schedule looks.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    // Tries a bus once up front. A failure here stops the whole run with one clear message instead
    // of failing in test after test.
    QVERIFY(PrivateBus().isRunning());
}

void ReminderScheduleTest::init() {
    m_log.emplace();
}

void ReminderScheduleTest::cleanup() {
    m_log.reset();
}

void ReminderScheduleTest::dueAtTheChosenMinute_data() {
    QTest::addColumn<QTime>("time"); // invalid: left at its default
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("at");
    QTest::addColumn<int>("dues"); // at the moment, on each day
    QTest::newRow("default") << QTime() << "17:59:59"
                             << "18:00:00" << 1;
    QTest::newRow("18:30") << QTime(18, 30) << "18:29:59"
                           << "18:30:00" << 1;
    QTest::newRow("early morning") << QTime(6, 15) << "06:14:59"
                                   << "06:15:00" << 1;
}

void ReminderScheduleTest::dueAtTheChosenMinute() {
    QFETCH(QTime, time);
    QFETCH(QString, before);
    QFETCH(QString, at);
    QFETCH(int, dues);
    // Joins day and time to the form the clock takes, such as "2026-12-18T17:59:59".
    const auto on = [](const char* day, const QString& clockTime) {
        return (QLatin1String(day) + u'T' + clockTime).toLatin1();
    };
    // Starts at 03:00, before the moment of every row, the earliest being 06:15, so no moment has
    // passed when the schedule starts.
    World world("2026-12-18T03:00:00");
    if (time.isValid())
        world.settings.setReminderTime(time);
    world.startSchedule();
    const QTime expected = time.isValid() ? time : QTime(18, 0);
    QCOMPARE(world.service.reminderTime(), expected);

    // One second early gives 0, and the minute itself gives 1. The end of the same day still gives
    // 1, and the next day brings the total to 2.
    QCOMPARE(world.dueAt(on("2026-12-18", before).constData()), 0);
    QCOMPARE(world.dueAt(on("2026-12-18", at).constData()), dues);
    world.clock.advance(60);
    QCOMPARE(world.dueAt(on("2026-12-18", "23:59:59").constData()), dues);
    QCOMPARE(world.dueAt(on("2026-12-19", at).constData()), 2 * dues);
}

void ReminderScheduleTest::followsTheSettings() {
    World world("2026-12-18T17:00:00");
    world.settings.setReminderTime(QTime(18, 30));
    world.startSchedule();

    world.settings.setReminderTime(QTime(19, 0));
    QCOMPARE(world.service.reminderTime(), QTime(19, 0));
    // The old time has to be forgotten as soon as the setting changes, or 18:30 would count as
    // well.
    QCOMPARE(world.dueAt("2026-12-18T18:30:00"), 0);
    QCOMPARE(world.dueAt("2026-12-18T19:00:00"), 1);

    // Switched off: no moment is due; switched on again, the next one is.
    world.settings.setNotifyOnStreakRisk(false);
    // Still 1, the signal from the day before.
    QCOMPARE(world.dueAt("2026-12-19T19:00:00"), 1);
    world.settings.setNotifyOnStreakRisk(true);
    // The total rises by one only, so the moment that passed while reminders were off is not made
    // up for.
    QCOMPARE(world.dueAt("2026-12-20T19:00:00"), 2);
    world.settings.setReminderTime(QTime(18, 0));
    QCOMPARE(world.dueAt("2026-12-21T18:00:00"), 3);
}

// Put off, the reminder comes once more an hour later; after 23:00 still on the day whose
// streak it speaks of.
void ReminderScheduleTest::snoozeIsDueOnceOnItsDay_data() {
    QTest::addColumn<QByteArray>("shownAt");
    QTest::addColumn<QByteArray>("notBefore");
    QTest::addColumn<QByteArray>("dueAt");
    QTest::newRow("evening") << QByteArray("2026-12-18T18:00:00")
                             << QByteArray("2026-12-18T18:59:59")
                             << QByteArray("2026-12-18T19:00:00");
    // An hour after 23:10 would be 00:10 on the next day, so the reminder comes at 23:45 instead.
    QTest::newRow("after 23:00") << QByteArray("2026-12-18T23:10:00")
                                 << QByteArray("2026-12-18T23:44:59")
                                 << QByteArray("2026-12-18T23:45:00");
}

void ReminderScheduleTest::snoozeIsDueOnceOnItsDay() {
    QFETCH(QByteArray, shownAt);
    QFETCH(QByteArray, notBefore);
    QFETCH(QByteArray, dueAt);
    World world(shownAt.constData());
    QVERIFY(world.server.isRegistered());
    QSignalSpy answered(&world.service, &NotificationService::hasServerChanged);
    // The service has to learn of the server before the first refresh, as the notification counted
    // below goes through it.
    QVERIFY(answered.wait());
    world.startSchedule();
    world.refresh();
    QCOMPARE(world.server.notifyCalls().size(), 1);

    // The spy is set up before the button press, so the signal cannot be missed.
    QSignalSpy snoozed(&world.service, &NotificationService::snoozedUntilChanged);
    world.server.emitActionInvoked(1, QStringLiteral("SNOOZE"));
    QVERIFY(snoozed.wait());
    QCOMPARE(world.dueAt(notBefore.constData()), 0);
    QCOMPARE(world.dueAt(dueAt.constData()), 1);
    world.refresh();
    QCOMPARE(world.server.notifyCalls().size(), 2);
    // A snooze is used up by its one due moment; the rest of the day adds nothing.
    QCOMPARE(world.dueAt("2026-12-18T23:59:59"), 1);
}

QTEST_GUILESS_MAIN(ReminderScheduleTest)
#include "tst_reminderschedule.moc"
