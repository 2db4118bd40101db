/*
 * Drives a NotificationService against a fake notification server on a private bus, with a clock
 * the tests set and a defaults file in a temporary directory. A test builds one World, starts
 * server and service in the order its case needs, moves the clock, runs check() and compares what
 * reached the server, the log and the stored record. The order of starting decides the path: a
 * server registered first is found by the start-up check, while one registered later is asked when
 * a reminder first falls due. Tests about slow answers make the server hold its replies, then
 * release them or let the call time out.
 */
#include "CapturedLog.h"
#include "FakeClock.h"
#include "FakeNotificationServer.h"
#include "PrivateBus.h"
#include "TestEnvironment.h"
#include "platform/DefaultsStore.h"
#include "platform/DesktopNotifications.h"
#include "reminder/NotificationService.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace {

// The service stores the moment of the last reminder under this key. The tests read and plant the
// record directly, so the text has to match what the service uses.
const QString recordKey = QStringLiteral("lastStreakRiskNotification");

// One isolated world: a defaults file, a clock, a private bus, and on it perhaps a server and
// the service. Members go in reverse order, so the service leaves before the server and the bus.
struct World {
    // The time is ISO text without an offset, read as wall-clock time in the given zone. The store
    // is made in the body, when dir already exists to supply its path.
    World(const char* localTime, const char* zone)
        : clock(FakeClock::at(localTime, zone)) {
        store = std::make_unique<DefaultsStore>(storePath());
    }

    // A second DefaultsStore opened on this path shows what has reached the disk, as opposed to
    // what the first one holds in memory.
    QString storePath() const { return dir.filePath(QStringLiteral("defaults.json")); }

    // False when the fake could not register on the bus. It has a connection of its own, so calls
    // and signals between it and the service really cross the bus.
    bool startServer() {
        server = std::make_unique<FakeNotificationServer>(bus.connect(QStringLiteral("server")));
        return server->isRegistered();
    }

    // The start-up check is still to come.
    void createService(std::optional<QDBusConnection> connection = std::nullopt) {
        // The time-out is handed over here, so a test that wants another callTimeout has to set it
        // before the service is created.
        service = std::make_unique<NotificationService>(
            *store, clock, connection.value_or(bus.connect(QStringLiteral("client"))), callTimeout);
        service->setupNotificationActions();
    }

    // Waits for the start-up check to answer.
    bool startService(std::optional<QDBusConnection> connection = std::nullopt) {
        // The awaited signal marks an answer, not a change of value: with no server running it
        // still comes, and hasServer() is then false. So true from this method means that the
        // check is over, not that a server was found.
        createService(std::move(connection));
        // The check starts from the event loop, so the spy sees it.
        QSignalSpy checked(service.get(), &NotificationService::hasServerChanged);
        // Generous: a fresh bus under a loaded sanitizer run can take seconds to answer.
        return QTest::qWaitFor([&] { return checked.count() == 1; }, 30'000);
    }

    // Server first: the server runs when the service starts. Otherwise it comes later, so the
    // reminder asks for permission itself, its answers held from then on.
    bool startBoth(bool serverFirst) {
        // Each branch stops at its first failure, so the second part is not started when the first
        // did not come up.
        const bool started =
            serverFirst ? startServer() && startService() : startService() && startServer();
        // Holding starts after the start-up check is over. With the server first, the next call to
        // be held is therefore the notification itself; otherwise it is the question for
        // permission. On failure there may be no server object to set.
        if (started)
            server->setHoldingAnswers(true);
        return started;
    }

    // Runs the reminder coroutine to its end while the event loop turns. When it returns, the
    // server has answered, the call has timed out, or nothing was due, so counts, log and record
    // can be compared at once.
    void check(qint64 streak, bool committed = false, bool enabled = true) {
        QCoro::waitFor(service->checkAndNotifyStreakRisk(streak, committed, enabled));
    }

    // Counts the notifications that arrived at the server, including those it refused or left
    // unanswered. Without a server object the count is zero.
    qsizetype notifications() const { return server ? server->notifyCalls().size() : 0; }

    // Read by createService(); a later change does not reach a service that already exists.
    std::chrono::milliseconds callTimeout = DesktopNotifications::defaultCallTimeout;
    // Declared before the store, so the directory is removed after the store that uses a file in
    // it has gone.
    QTemporaryDir dir;
    // The service works on this store, so a test that swaps it resets the service first.
    std::unique_ptr<DefaultsStore> store;
    // The running service follows this clock: after setLocalNow() the next check() sees the new
    // time without a restart.
    FakeClock clock;
    PrivateBus bus;
    // Null until startServer(), which is why notifications() tests it.
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<NotificationService> service;
};

// The log is compared by whole lines, so rewording a message in the service means changing it here
// and where the tests spell it out.
const QString sentLine = QStringLiteral("Streak risk notification sent");
const QString noAnswerLine = QStringLiteral(
    "The notification server did not answer in time; the streak risk notification may have "
    "been shown");

// Brings a world to where the case starts; false when it could not.
using WorldStep = std::function<bool(World&)>;

} // namespace

// Lets a data table carry a function, since addColumn() and QFETCH pass values through Qt's
// meta-type system. It stands outside the unnamed namespace because the macro specialises a Qt
// template.
Q_DECLARE_METATYPE(WorldStep)

class NotificationServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs initTestCase() once before the tests, and init() and cleanup() around each data
    // row.
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test finds a table by name: the slot ending in _data fills the rows for the test with the
    // same name without the ending. Renaming one of the pair means renaming the other.
    void remindsOnceADayFromSixInTheEvening_data();
    void remindsOnceADayFromSixInTheEvening();
    void neverAsksWithoutRisk_data();
    void neverAsksWithoutRisk();
    void startUpCheckIsSilent_data();
    void startUpCheckIsSilent();
    void asksForPermissionWhenFirstDue_data();
    void asksForPermissionWhenFirstDue();
    void remindsFromTheChosenTime_data();
    void remindsFromTheChosenTime();
    void snoozeBringsOneMoreReminder_data();
    void snoozeBringsOneMoreReminder();
    void snoozeOnlyWhereItCanCome_data();
    void snoozeOnlyWhereItCanCome();
    void sendFailureIsLoggedAndRetried();
    void slowServerGetsOneReminderADay_data();
    void slowServerGetsOneReminderADay();
    void oneReminderOnItsWayAtATime_data();
    void oneReminderOnItsWayAtATime();
    void notificationCarriesItsContent_data();
    void notificationCarriesItsContent();
    void actionsOfOurNotificationOnly_data();
    void actionsOfOurNotificationOnly();
    void recordSurvivesRestartAndKeepsOtherKeys();
    void recordOfAnotherTypeIsNoReminder();
    void goneBeforeStartUpCheckAnswers();
    void goneWhileTheReminderWaits_data();
    void goneWhileTheReminderWaits();

private:
    // Optional so that a capture can begin and end with each data row instead of with the test
    // object.
    std::optional<CapturedLog> m_log;
};

void NotificationServiceTest::initTestCase() {
    TestEnvironment::isolate();
    // Nothing here may reach the machine's own session bus or notification server.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Without a display libdbus cannot look up or launch a session bus through X11, which it could
    // otherwise try once the address is unset.
    qunsetenv("DISPLAY");
    // A trial bus: where none can be started, the run fails here once, and Qt Test skips the tests
    // instead of failing them one by one.
    QVERIFY(PrivateBus().isRunning());
}

void NotificationServiceTest::init() {
    // A fresh capture for each row, so a test can compare the complete list of lines and thereby
    // also prove that nothing else was logged.
    m_log.emplace();
}

void NotificationServiceTest::cleanup() {
    // Runs after a failed row too, so its lines do not leak into the next one.
    m_log.reset();
}

void NotificationServiceTest::remindsOnceADayFromSixInTheEvening_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("nextDay");

    QTest::newRow("Tokyo") << "Asia/Tokyo"
                           << "2026-12-18"
                           << "2026-12-19";
    QTest::newRow("New York") << "America/New_York"
                              << "2026-12-18"
                              << "2026-12-19";
    // This day has 23 hours, so 18:00 comes 17 hours after midnight. Adding 18 hours to midnight
    // would give 19:00 and miss the reminder expected at 18:00.
    QTest::newRow("New York, clocks go forward") << "America/New_York"
                                                 << "2026-03-08"
                                                 << "2026-03-09";
    // The clocks change between the two evenings, so they lie 25 hours apart. The check at
    // 17:59:59 comes 24:59:59 after the first reminder and must still send nothing: the wall clock
    // counts, not 24 elapsed hours.
    QTest::newRow("New York, clocks go back") << "America/New_York"
                                              << "2026-10-31"
                                              << "2026-11-01";
}

void NotificationServiceTest::remindsOnceADayFromSixInTheEvening() {
    QFETCH(QString, zone);
    QFETCH(QString, day);
    QFETCH(QString, nextDay);
    // World takes plain char pointers, so the bytes are kept in a variable that outlives the calls
    // using them.
    const QByteArray zoneId = zone.toLatin1();
    auto at = [&](const QString& date, const char* time) {
        return (date + u'T' + QLatin1String(time)).toLatin1();
    };

    World world(at(day, "17:59:59").constData(), zoneId.constData());
    QVERIFY(world.startServer());
    QVERIFY(world.startService());

    // One second before the hour nothing is due, even with a streak at risk.
    world.check(3);
    QCOMPARE(world.notifications(), 0);

    // The bound is inclusive: the reminder is due at 18:00:00 itself.
    world.clock.setLocalNow(at(day, "18:00:00").constData());
    world.check(3);
    QCOMPARE(world.notifications(), 1);
    // The record holds the moment of sending, taken from the same clock. The once-a-day rule is
    // judged by it.
    QCOMPARE(world.store->dateValue(recordKey), std::optional(world.clock.now()));
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("Streak risk notification sent")});

    for (const char* later : {"18:05:00", "23:59:59"}) {
        world.clock.setLocalNow(at(day, later).constData());
        world.check(3);
        QCOMPARE(world.notifications(), 1);
    }

    // The record is now from the day before, but that alone is not enough: the new day's hour has
    // to come as well.
    world.clock.setLocalNow(at(nextDay, "17:59:59").constData());
    world.check(4);
    QCOMPARE(world.notifications(), 1);

    world.clock.setLocalNow(at(nextDay, "18:00:00").constData());
    world.check(4);
    QCOMPARE(world.notifications(), 2);
    QCOMPARE(world.store->dateValue(recordKey), std::optional(world.clock.now()));
}

void NotificationServiceTest::neverAsksWithoutRisk_data() {
    QTest::addColumn<qint64>("streak");
    QTest::addColumn<bool>("committedToday");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("expectReminder");

    // The baseline. Each row below differs from it in one condition, so each condition is shown to
    // suffice on its own for silence.
    QTest::newRow("at risk") << qint64(3) << false << true << true;
    QTest::newRow("no streak") << qint64(0) << false << true << false;
    QTest::newRow("committed today") << qint64(3) << true << true << false;
    QTest::newRow("reminder switched off") << qint64(3) << false << false << false;
}

void NotificationServiceTest::neverAsksWithoutRisk() {
    QFETCH(qint64, streak);
    QFETCH(bool, committedToday);
    QFETCH(bool, enabled);
    QFETCH(bool, expectReminder);

    // The server comes up after the start-up check, so the service still has to ask for it.
    World world("2026-12-18T20:00:00", "America/New_York");
    QVERIFY(world.startService());
    QVERIFY(!world.service->hasServer());
    QVERIFY(world.startServer());

    world.check(streak, committedToday, enabled);
    const int expected = expectReminder ? 1 : 0;
    // The start-up check ran before this server existed, so its count starts at zero. It stays
    // there without risk, which shows that the service looks at streak, commit and setting before
    // it troubles the server.
    QCOMPARE(world.server->serverInformationCalls(), expected);
    QCOMPARE(world.notifications(), expected);
    QCOMPARE(world.store->contains(recordKey), expectReminder);
}

void NotificationServiceTest::startUpCheckIsSilent_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("serverFirst");

    // The second column is the expected hasServer() after the check, not an order of starting. It
    // is false for the failing server although that one is running.
    QTest::newRow("server running") << "running" << true;
    QTest::newRow("no server") << "none" << false;
    QTest::newRow("server failing") << "failing" << false;
}

void NotificationServiceTest::startUpCheckIsSilent() {
    QFETCH(QString, server);
    QFETCH(bool, serverFirst);

    World world("2026-12-18T09:00:00", "Asia/Tokyo");
    if (server != QLatin1String("none")) {
        QVERIFY(world.startServer());
        // Set before the service starts, so the start-up check is the call that meets the error.
        if (server == QLatin1String("failing"))
            world.server->setServerInformationFailure(FakeNotificationServer::Failure{
                QStringLiteral("org.example.Error.Broken"), QStringLiteral("Server is broken")});
    }
    QVERIFY(world.startService());
    QCOMPARE(world.service->hasServer(), serverFirst);
    // An error at start-up stays out of the log. The same error is logged when a due reminder
    // asks, as asksForPermissionWhenFirstDue() shows.
    QCOMPARE(m_log->lines(), QStringList());
    QCOMPARE(world.notifications(), 0);
}

void NotificationServiceTest::asksForPermissionWhenFirstDue_data() {
    QTest::addColumn<QString>("bus");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("server came up")
        << "server" << true << QStringList{QStringLiteral("Streak risk notification sent")};
    // An absent server is an ordinary state and leaves no log line, unlike a server that answers
    // with an error or a bus that cannot be reached.
    QTest::newRow("no server") << "none" << false << QStringList();
    QTest::newRow("server failing")
        << "failing" << false
        << QStringList{QStringLiteral("Notification server error: Server is broken")};
    QTest::newRow("bus unreachable")
        << "unreachable" << false
        << QStringList{QStringLiteral("Notification server error: Not connected to D-Bus server")};
}

void NotificationServiceTest::asksForPermissionWhenFirstDue() {
    QFETCH(QString, bus);
    QFETCH(bool, answered);
    QFETCH(QStringList, log);

    World world("2026-12-18T19:30:00", "Asia/Tokyo");
    if (bus == QLatin1String("unreachable"))
        QVERIFY(world.startService(world.bus.unreachable(QStringLiteral("client"))));
    else
        QVERIFY(world.startService());
    QCOMPARE(m_log->lines(), QStringList());
    // Started after the start-up check has answered no, so the reminder has to ask again to
    // discover the server.
    if (bus == QLatin1String("server") || bus == QLatin1String("failing"))
        QVERIFY(world.startServer());
    if (bus == QLatin1String("failing"))
        world.server->setServerInformationFailure(FakeNotificationServer::Failure{
            QStringLiteral("org.example.Error.Broken"), QStringLiteral("Server is broken")});

    // Counts hasServerChanged from here on; the signal of the start-up check has already passed.
    QSignalSpy serverFirst(world.service.get(), &NotificationService::hasServerChanged);
    world.check(5);
    QCOMPARE(m_log->lines(), log);
    // One question gives one signal, even where the answer is no again and the value stays the
    // same.
    QCOMPARE(serverFirst.count(), 1);
    QCOMPARE(world.service->hasServer(), answered);
    QCOMPARE(world.notifications(), answered ? 1 : 0);
    QCOMPARE(world.store->contains(recordKey), answered);
    // A second store on the same file shows that the record was on disk, not just in memory, by
    // the time the check ended.
    QCOMPARE(DefaultsStore(world.storePath()).contains(recordKey), answered);

    // Refused or failed, the next due refresh asks again.
    if (!answered) {
        QCOMPARE(QCoro::waitFor(world.service->askServer()), false);
        QCOMPARE(serverFirst.count(), 2);
    }
}

void NotificationServiceTest::remindsFromTheChosenTime_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("at");
    QTest::newRow("18:30") << QTime(18, 30) << "18:29:59"
                           << "18:30:00";
    // Earlier than the usual 18:00, so the chosen time is seen to replace that hour rather than
    // merely delay it.
    QTest::newRow("in the morning") << QTime(7, 5) << "07:04:59"
                                    << "07:05:00";
    // The latest minute that can be chosen leaves a window of one minute before the day ends.
    QTest::newRow("last minute of the day") << QTime(23, 59) << "23:58:59"
                                            << "23:59:00";
}

void NotificationServiceTest::remindsFromTheChosenTime() {
    QFETCH(QTime, time);
    QFETCH(QString, before);
    QFETCH(QString, at);
    const QByteArray beforeTime = ("2026-12-18T" + before).toLatin1();
    const QByteArray atTime = ("2026-12-18T" + at).toLatin1();
    World world(beforeTime.constData(), "Europe/Berlin");
    QVERIFY(world.startServer());
    QVERIFY(world.startService());
    // Set on a service that is already running: the new time holds from the next check, without a
    // restart.
    world.service->setReminderTime(time);

    world.check(3);
    QCOMPARE(world.notifications(), 0);
    world.clock.setLocalNow(atTime.constData());
    world.check(3);
    QCOMPARE(world.notifications(), 1);
    world.clock.advance(60);
    world.check(3);
    QCOMPARE(world.notifications(), 1);
}

void NotificationServiceTest::snoozeBringsOneMoreReminder_data() {
    QTest::addColumn<QString>("sentAt");
    QTest::addColumn<QString>("checkAt");
    QTest::addColumn<bool>("committedSince");
    QTest::addColumn<bool>("dismissedFirst");
    QTest::addColumn<int>("reminders");

    QTest::newRow("an hour later") << "2026-12-18T18:40:00"
                                   << "2026-12-18T19:40:00" << false << false << 2;
    QTest::newRow("an hour later, the first dismissed")
        << "2026-12-18T18:40:00"
        << "2026-12-18T19:40:00" << false << true << 2;
    // The bound is exact: 18:40:00 plus an hour is 19:40:00, and at 19:39:59 the count is still
    // one.
    QTest::newRow("a second early") << "2026-12-18T18:40:00"
                                    << "2026-12-18T19:39:59" << false << false << 1;
    // The put-off moment has come, but the risk is judged anew at that check, so a commit made
    // meanwhile cancels the second reminder.
    QTest::newRow("committed since") << "2026-12-18T18:40:00"
                                     << "2026-12-18T19:40:00" << true << false << 1;
    // Late in the evening it comes before midnight, and lapses with the day all the same.
    QTest::newRow("late evening") << "2026-12-18T23:30:00"
                                  << "2026-12-18T23:45:00" << false << false << 2;
    // The snooze taken at 23:30 was for 23:45 and lapsed at midnight. At 00:30 the new day's own
    // reminder is not due yet either, so the count stays at one.
    QTest::newRow("past midnight") << "2026-12-18T23:30:00"
                                   << "2026-12-19T00:30:00" << false << false << 1;
}

// "Remind Me in an Hour": one more reminder an hour later while the streak is still at risk;
// otherwise one a day.
void NotificationServiceTest::snoozeBringsOneMoreReminder() {
    QFETCH(QString, sentAt);
    QFETCH(QString, checkAt);
    QFETCH(bool, committedSince);
    QFETCH(bool, dismissedFirst);
    QFETCH(int, reminders);
    World world(sentAt.toLatin1().constData(), "America/New_York");
    QVERIFY(world.startServer());
    QVERIFY(world.startService());
    world.check(4);
    QCOMPARE(world.notifications(), 1);

    // The spy has to exist before the click is emitted, or the signal could pass unseen.
    QSignalSpy snoozed(world.service.get(), &NotificationService::snoozedUntilChanged);
    world.server->emitActionInvoked(1, QStringLiteral("SNOOZE"));
    QVERIFY(snoozed.wait());
    QVERIFY(world.service->snoozedUntil().isValid());
    // An upper bound rather than an exact time, because a late snooze is cut short: 18:40 gives
    // 19:40, but 23:30 gives 23:45 instead of 00:30.
    QVERIFY(world.service->snoozedUntil() <= world.clock.now().addSecs(3600));

    if (dismissedFirst) {
        // Reason 2 means dismissed by the user in the Desktop Notifications specification.
        world.server->emitNotificationClosed(1, 2);
        // A round trip to the server. Its reply comes after the closing signal, so the service
        // knows of the dismissal before the second reminder is due.
        QCoro::waitFor(world.service->checkServer());
    }
    world.clock.setLocalNow(checkAt.toLatin1().constData());
    world.check(4, committedSince);
    QCOMPARE(world.notifications(), reminders);
    if (reminders == 2) {
        QCOMPARE(world.server->notifyCalls().last().summary, QStringLiteral("Streak at Risk!"));
        // The first one stays until dismissed: the second takes its place instead of a pile.
        QCOMPARE(world.server->notifyCalls().last().replacesId, dismissedFirst ? 0u : 1u);
        // Sending the second reminder uses the snooze up; if it stayed valid, the check further
        // down could send a third.
        QVERIFY(!world.service->snoozedUntil().isValid());
        // Three lines: the first reminder sent, the put-off, the second reminder sent.
        QCOMPARE(m_log->lines().size(), 3);
        QCOMPARE(m_log->lines().last(), sentLine);
        // Exactly one more.
        world.clock.advance(300);
        world.check(4);
        QCOMPARE(world.notifications(), 2);
    }
}

void NotificationServiceTest::snoozeOnlyWhereItCanCome_data() {
    QTest::addColumn<QString>("sentAt");
    QTest::addColumn<QString>("clickAt");
    // Empty: no snooze offered.
    QTest::addColumn<QString>("label");
    // Empty: none put off.
    QTest::addColumn<QString>("until");
    QTest::addColumn<QString>("logged");

    const QString anHour = QStringLiteral("Streak risk reminder put off for an hour");
    QTest::newRow("evening") << "2026-12-18T18:00:00"
                             << "2026-12-18T18:00:00"
                             << "Remind Me in an Hour"
                             << "2026-12-18T19:00:00" << anHour;
    // An hour from 22:45 lands exactly on 23:45, the latest moment used for a snooze, so the full
    // hour is still offered.
    QTest::newRow("an hour to the last moment") << "2026-12-18T22:45:00"
                                                << "2026-12-18T22:45:00"
                                                << "Remind Me in an Hour"
                                                << "2026-12-18T23:45:00" << anHour;
    // An hour from 23:00 would be midnight, so both the label and the moment fall back to 23:45.
    QTest::newRow("after eleven") << "2026-12-18T23:00:00"
                                  << "2026-12-18T23:00:00"
                                  << "Remind Me at 23:45"
                                  << "2026-12-18T23:45:00"
                                  << "Streak risk reminder put off until 23:45";
    QTest::newRow("five minutes left") << "2026-12-18T23:40:00"
                                       << "2026-12-18T23:40:00"
                                       << "Remind Me at 23:45"
                                       << "2026-12-18T23:45:00"
                                       << "Streak risk reminder put off until 23:45";
    // A notification still on screen from the evening, answered late.
    QTest::newRow("answered late") << "2026-12-18T21:00:00"
                                   << "2026-12-18T23:20:00"
                                   << "Remind Me in an Hour"
                                   << "2026-12-18T23:45:00"
                                   << "Streak risk reminder put off until 23:45";
    // At 23:40 a snooze until 23:45 is still offered, at 23:41 it no longer is. The test clicks it
    // all the same, and the service puts nothing off.
    QTest::newRow("too late for one")
        << "2026-12-18T23:41:00"
        << "2026-12-18T23:41:00" << QString() << QString()
        << "Too close to midnight to put the streak risk reminder off";
    // The label was fixed when the reminder was sent at 20:00, but the moment is worked out at the
    // click. By 23:50 the last moment, 23:45, has passed.
    QTest::newRow("answered too late")
        << "2026-12-18T20:00:00"
        << "2026-12-18T23:50:00"
        << "Remind Me in an Hour" << QString()
        << "Too close to midnight to put the streak risk reminder off";
}

// "Remind Me in an Hour" after 23:00 would fall past midnight, where the day's reminder lapses:
// it is offered for a moment that still comes, or not at all.
void NotificationServiceTest::snoozeOnlyWhereItCanCome() {
    QFETCH(QString, sentAt);
    QFETCH(QString, clickAt);
    QFETCH(QString, label);
    QFETCH(QString, until);
    QFETCH(QString, logged);
    World world(sentAt.toLatin1().constData(), "Europe/Berlin");
    QVERIFY(world.startServer());
    QVERIFY(world.startService());
    world.check(4);
    QCOMPARE(world.notifications(), 1);
    // The list alternates key and label, so the label of an action is the entry right after its
    // key.
    const QStringList actions = world.server->notifyCalls().first().actions;
    const qsizetype snooze = actions.indexOf(QStringLiteral("SNOOZE"));
    QCOMPARE(snooze >= 0 ? actions.value(snooze + 1) : QString(), label);

    world.clock.setLocalNow(clickAt.toLatin1().constData());
    world.server->emitActionInvoked(1, QStringLiteral("SNOOZE"));
    // Some rows change nothing, so there is no snoozedUntilChanged to wait for. The round trip
    // ends the wait for both outcomes.
    QCoro::waitFor(world.service->checkServer());
    // An invalid QDateTime stands for no snooze. Otherwise the expected moment is read in the
    // clock's own zone.
    QCOMPARE(world.service->snoozedUntil(),
             until.isEmpty()
                 ? QDateTime()
                 : FakeClock::local(until.toLatin1().constData(), world.clock.timeZone()));
    QCOMPARE(m_log->lines(), (QStringList{sentLine, logged}));
}

void NotificationServiceTest::sendFailureIsLoggedAndRetried() {
    World world("2026-12-18T18:10:00", "America/New_York");
    const QDateTime yesterday = world.clock.now().addDays(-1);
    // A record from the day before leaves today's reminder due and gives the failed attempt
    // something it must not overwrite.
    world.store->setDate(recordKey, yesterday);
    // Puts the old record on disk, where the second store further down looks for it.
    QVERIFY(world.store->sync());
    QVERIFY(world.startServer());
    QVERIFY(world.startService());
    world.server->setNotifyFailure(FakeNotificationServer::Failure{
        QStringLiteral("org.freedesktop.Notifications.Error.ExcessNotificationGeneration"),
        QStringLiteral("Too many notifications")});

    world.check(2);
    // The attempt reached the server and was refused, so it counts here though no reminder was
    // shown.
    QCOMPARE(world.notifications(), 1);
    QCOMPARE(m_log->lines(),
             QStringList{QStringLiteral("Failed to send notification: Too many notifications")});
    // A refusal means that nothing was shown, so the day does not count as reminded and the next
    // refresh may try again. A time-out is treated the other way round, as
    // slowServerGetsOneReminderADay() shows.
    QCOMPARE(world.store->dateValue(recordKey), std::optional(yesterday));
    QCOMPARE(DefaultsStore(world.storePath()).dateValue(recordKey), std::optional(yesterday));

    world.server->setNotifyFailure(std::nullopt);
    world.clock.setLocalNow("2026-12-18T18:15:00");
    world.check(2);
    QCOMPARE(world.notifications(), 2);
    QCOMPARE(m_log->lines().size(), 2);
    QCOMPARE(m_log->lines().last(), QStringLiteral("Streak risk notification sent"));
    QCOMPARE(world.store->dateValue(recordKey), std::optional(world.clock.now()));
}

void NotificationServiceTest::slowServerGetsOneReminderADay_data() {
    QTest::addColumn<WorldStep>("start");

    // The start-up check is answered in time, so the notification is the one call that runs into
    // the time-out.
    QTest::newRow("slow to show") << WorldStep([](World& world) {
        if (!world.startServer() || !world.startService())
            return false;
        world.server->setHoldingAnswers(true);
        return world.service->hasServer();
    });
    // Here the start-up check itself times out. No answer still counts as a server being there,
    // unlike an error or an absent one.
    QTest::newRow("slow from the start") << WorldStep([](World& world) {
        if (!world.startServer())
            return false;
        world.server->setHoldingAnswers(true);
        // It owns the name, so it is there.
        return world.startService() && world.service->hasServer();
    });
    // The start-up check finds no server. The due reminder asks the newcomer, waits out that
    // time-out, goes on to send and waits out a second one.
    QTest::newRow("slow when asked for permission") << WorldStep([](World& world) {
        if (!world.startService() || world.service->hasServer() || !world.startServer())
            return false;
        world.server->setHoldingAnswers(true);
        return true;
    });
}

// A server that answers after the time-out: the first reminder may be on its screen, so the
// day counts as reminded, and later refreshes send nothing more.
void NotificationServiceTest::slowServerGetsOneReminderADay() {
    QFETCH(WorldStep, start);
    World world("2026-12-18T18:40:00", "America/New_York");
    // Short, so the test is quick, yet no answer the fake does not hold misses it.
    world.callTimeout = std::chrono::milliseconds(1000);
    QVERIFY(start(world));

    world.check(6);
    QCOMPARE(world.notifications(), 1);
    // One question in each row: from the start-up check in the first two, from the due reminder in
    // the third, where the start-up check ran before the server existed.
    QCOMPARE(world.server->serverInformationCalls(), 1);
    // The time-out of the question for permission or of the start-up check leaves no line; the one
    // for the notification does.
    QCOMPARE(m_log->lines(), QStringList{noAnswerLine});
    // Written although no answer came. Without it the check five minutes later could put a second
    // reminder on the screen.
    QCOMPARE(world.store->dateValue(recordKey), std::optional(world.clock.now()));
    QVERIFY(world.service->hasServer());

    world.clock.setLocalNow("2026-12-18T18:45:00");
    world.check(6);
    QCOMPARE(world.notifications(), 1);

    // The late answers change nothing; the next evening's reminder goes out as usual.
    world.server->setHoldingAnswers(false);
    world.server->answerHeldCalls();
    world.clock.setLocalNow("2026-12-18T23:00:00");
    world.check(6);
    QCOMPARE(world.notifications(), 1);
    world.clock.setLocalNow("2026-12-19T18:00:00");
    world.check(7);
    QCOMPARE(world.notifications(), 2);
    QCOMPARE(m_log->lines(), (QStringList{noAnswerLine, sentLine}));
}

void NotificationServiceTest::oneReminderOnItsWayAtATime_data() {
    QTest::addColumn<bool>("serverFirst");
    QTest::newRow("while sending") << true;
    QTest::newRow("while asking for permission") << false;
}

// Refreshes overlap: a second one that finds the reminder due while the first one's is on its
// way sends nothing.
void NotificationServiceTest::oneReminderOnItsWayAtATime() {
    QFETCH(bool, serverFirst);
    World world("2026-12-18T19:00:00", "Asia/Tokyo");
    QVERIFY(world.startBoth(serverFirst));

    // A QCoro task starts running when it is called and goes on to its first wait, so the first
    // reminder is already under way here. The wait below lets its call reach the server.
    QCoro::Task<void> first = world.service->checkAndNotifyStreakRisk(2, false, true);
    QTRY_COMPARE(world.server->heldCalls(), 1);
    QCoro::Task<void> second = world.service->checkAndNotifyStreakRisk(2, false, true);
    // Ready without the event loop having turned: the second refresh gave up before making a call
    // of its own, whichever of its two calls the first is waiting for.
    QVERIFY(second.isReady());

    // The order matters when permission was asked for: the released answer lets the first reminder
    // go on to its notification, which would be held in turn if holding were still on.
    world.server->setHoldingAnswers(false);
    world.server->answerHeldCalls();
    QCoro::waitFor(std::move(first));
    QCOMPARE(world.notifications(), 1);
    QCOMPARE(m_log->lines(), QStringList{sentLine});
    // With the first one finished, the stored record keeps the day at one reminder.
    world.check(2);
    QCOMPARE(world.notifications(), 1);
}

void NotificationServiceTest::notificationCarriesItsContent_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("localTime");
    QTest::addColumn<qint64>("streak");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("requestId");

    // The number in the request id is the sending time in Unix seconds: 19:00 in Tokyo is 10:00
    // UTC, which gives 1797588000 with no decimal point.
    QTest::newRow("1 day, whole seconds")
        << "Asia/Tokyo"
        << "2026-12-18T19:00:00" << qint64(1)
        << "You haven't committed today. Your 1-day streak will reset at midnight!"
        << "streak-risk-1797588000";
    // 18:30:00.250 in New York is 23:30:00.250 UTC. The fraction is kept without its trailing
    // zero, hence .25 at the end.
    QTest::newRow("5 days, fraction of a second")
        << "America/New_York"
        << "2026-12-18T18:30:00.250" << qint64(5)
        << "You haven't committed today. Your 5-day streak will reset at midnight!"
        << "streak-risk-1797636600.25";
}

void NotificationServiceTest::notificationCarriesItsContent() {
    QFETCH(QString, zone);
    QFETCH(QString, localTime);
    QFETCH(qint64, streak);
    QFETCH(QString, body);
    QFETCH(QString, requestId);

    World world(localTime.toLatin1().constData(), zone.toLatin1().constData());
    QVERIFY(world.startServer());
    QVERIFY(world.startService());
    world.check(streak);
    QCOMPARE(world.notifications(), 1);

    const FakeNotificationServer::NotifyCall call = world.server->notifyCalls().first();
    QCOMPARE(call.appName, QStringLiteral("Tallowick"));
    // Zero asks for a new notification, as there is no earlier one to replace.
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.appIcon, QStringLiteral("tallowick"));
    QCOMPARE(call.summary, QStringLiteral("Streak at Risk!"));
    QCOMPARE(call.body, body);
    // "default" is a click on the body.
    QCOMPARE(call.actions,
             (QStringList{QStringLiteral("default"), QStringLiteral("Open Tallowick"),
                          QStringLiteral("OPEN_APP"), QStringLiteral("Open Tallowick"),
                          QStringLiteral("DISMISS"), QStringLiteral("Dismiss"),
                          QStringLiteral("SNOOZE"), QStringLiteral("Remind Me in an Hour")}));
    // Stays until dismissed where the server allows it, without critical urgency.
    QCOMPARE(call.expireTimeout, 0);

    QStringList hintKeys = call.hints.keys();
    hintKeys.sort();
    // Comparing the full list of keys makes a missing hint fail the test, and an additional one
    // too.
    QCOMPARE(hintKeys,
             (QStringList{QStringLiteral("category"), QStringLiteral("desktop-entry"),
                          QStringLiteral("urgency"), QStringLiteral("x-tallowick-request-id")}));
    // A byte on the bus; servers ignore an urgency of any other type.
    const QVariant urgency = call.hints.value(QStringLiteral("urgency"));
    // The type is compared first, because value<uchar>() would also convert an int and so hide a
    // wrong type on the bus.
    QCOMPARE(urgency.metaType(), QMetaType::fromType<uchar>());
    QCOMPARE(urgency.value<uchar>(), uchar(1));
    QCOMPARE(call.hints.value(QStringLiteral("category")).toString(),
             QStringLiteral("x-tallowick.streak-risk"));
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("tallowick"));
    QCOMPARE(call.hints.value(QStringLiteral("x-tallowick-request-id")).toString(), requestId);
}

void NotificationServiceTest::actionsOfOurNotificationOnly_data() {
    QTest::addColumn<bool>("ours");
    QTest::addColumn<bool>("closedFirst");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("opened");
    QTest::addColumn<bool>("snoozed");

    QTest::newRow("open ours") << true << false << "OPEN_APP" << 1 << false;
    // A click on the body arrives as the action "default" and opens the application just as the
    // button does.
    QTest::newRow("click on ours") << true << false << "default" << 1 << false;
    QTest::newRow("click on another client's") << false << false << "default" << 0 << false;
    QTest::newRow("dismiss ours") << true << false << "DISMISS" << 0 << false;
    QTest::newRow("snooze ours") << true << false << "SNOOZE" << 0 << true;
    QTest::newRow("open another client's") << false << false << "OPEN_APP" << 0 << false;
    QTest::newRow("snooze another client's") << false << false << "SNOOZE" << 0 << false;
    // Once closed, the notification no longer counts as ours, so a late action with its id has no
    // effect.
    QTest::newRow("open ours after it closed") << true << true << "OPEN_APP" << 0 << false;
}

void NotificationServiceTest::actionsOfOurNotificationOnly() {
    QFETCH(bool, ours);
    QFETCH(bool, closedFirst);
    QFETCH(QString, action);
    QFETCH(int, opened);
    QFETCH(bool, snoozed);

    World world("2026-12-18T21:00:00", "Asia/Tokyo");
    QVERIFY(world.startServer());
    QVERIFY(world.startService());
    world.check(7);
    QCOMPARE(world.notifications(), 1);
    QCOMPARE(m_log->lines(), QStringList{QStringLiteral("Streak risk notification sent")});

    // The fake answers ids from 1 on; ours is 1.
    const uint id = ours ? 1 : 2;
    QSignalSpy openApp(world.service.get(), &NotificationService::openAppRequested);
    // Both signals come from the same server connection and arrive in this order, so the service
    // handles the closing before the action.
    if (closedFirst)
        world.server->emitNotificationClosed(id, 2);
    world.server->emitActionInvoked(id, action);
    // The server's signals reach the service before the reply to a later call.
    QCoro::waitFor(world.service->checkServer());
    // Both effects are compared in each row, so an action that triggers the wrong one is caught as
    // well.
    QCOMPARE(openApp.count(), opened);
    QCOMPARE(world.service->snoozedUntil().isValid(), snoozed);
}

void NotificationServiceTest::recordSurvivesRestartAndKeepsOtherKeys() {
    World world("2026-12-18T18:20:00", "America/New_York");
    // Two unrelated settings of different types, there to show that writing the record leaves the
    // rest of the file as it was.
    world.store->setBool(QStringLiteral("notifyOnStreakRisk"), true);
    world.store->setDouble(QStringLiteral("refreshInterval"), 600);
    QVERIFY(world.startServer());
    QVERIFY(world.startService());
    world.check(9);
    QCOMPARE(world.notifications(), 1);
    const QDateTime sent = world.clock.now();

    // The next run of the program, the same evening.
    world.service.reset();
    world.store = std::make_unique<DefaultsStore>(world.storePath());
    QCOMPARE(world.store->dateValue(recordKey), std::optional(sent));
    QCOMPARE(world.store->boolValue(QStringLiteral("notifyOnStreakRisk")), std::optional(true));
    QCOMPARE(world.store->doubleValue(QStringLiteral("refreshInterval")),
             std::optional<double>(600));

    world.clock.setLocalNow("2026-12-18T22:00:00");
    QVERIFY(world.startService());
    // It is past 18:00 and the streak is at risk, so the record read back from the file is what
    // holds the second run back.
    world.check(9);
    QCOMPARE(world.notifications(), 1);
}

void NotificationServiceTest::recordOfAnotherTypeIsNoReminder() {
    World world("2026-12-18T18:45:00", "Asia/Tokyo");
    // A number where a date belongs. It is the present moment, so taken for a date it would count
    // as today's reminder and nothing would be sent.
    world.store->setDouble(recordKey, world.clock.now().toSecsSinceEpoch());
    QVERIFY(world.startServer());
    QVERIFY(world.startService());
    world.check(4);
    QCOMPARE(world.notifications(), 1);
    // The unusable value has been replaced by a proper date, so the once-a-day rule works from
    // here on.
    QCOMPARE(world.store->dateValue(recordKey), std::optional(world.clock.now()));
}

void NotificationServiceTest::goneBeforeStartUpCheckAnswers() {
    World world("2026-12-18T12:00:00", "Asia/Tokyo");
    QVERIFY(world.startServer());
    world.server->setHoldingAnswers(true);
    // The test keeps the connection, so it stays usable after the service has gone and can carry
    // the later call.
    const QDBusConnection client = world.bus.connect(QStringLiteral("client"));
    // Not startService(), which would wait for the very answer being held.
    world.createService(client);
    // Makes sure that the check is under way and unanswered when the service is destroyed;
    // otherwise the case would not be met.
    QTRY_COMPARE(world.server->heldCalls(), 1);
    world.service.reset();
    world.server->setHoldingAnswers(false);
    world.server->answerHeldCalls();

    // Replies come in order: once a later call on the connection is answered, so is the check.
    DesktopNotifications later(client);
    auto answered = later.serverInformation().then([](const auto& server) { return server.ok(); });
    QVERIFY(QCoro::waitFor(answered));
    // The released check and the later call. Getting this far shows that the reply to the departed
    // service did no harm.
    QCOMPARE(world.server->serverInformationCalls(), 2);
}

void NotificationServiceTest::goneWhileTheReminderWaits_data() {
    QTest::addColumn<bool>("serverFirst");
    QTest::addColumn<int>("notifications");
    // While permission is being asked for, nothing has been sent, and the resumed reminder must
    // not send it then. In the other row the notification had reached the server before the
    // service went.
    QTest::newRow("asking for permission") << false << 0;
    QTest::newRow("sending") << true << 1;
}

// The reminder resumes after its service is gone (a refresh may outlive it) and stops there.
void NotificationServiceTest::goneWhileTheReminderWaits() {
    QFETCH(bool, serverFirst);
    QFETCH(int, notifications);
    World world("2026-12-18T18:30:00", "Asia/Tokyo");
    QVERIFY(world.startBoth(serverFirst));
    QCoro::Task<void> reminder = world.service->checkAndNotifyStreakRisk(3, false, true);
    QTRY_COMPARE(world.server->heldCalls(), 1);
    // The task is suspended on the held call, so destroying the service now leaves a coroutine
    // that resumes without it.
    QVERIFY(!reminder.isReady());
    world.service.reset();
    world.server->answerHeldCalls();
    // The task still has to finish, since a caller waiting for it would otherwise hang.
    QCoro::waitFor(std::move(reminder));

    QCOMPARE(world.notifications(), notifications);
    // Even where the server accepted the notification, the resumed reminder touches neither the
    // store nor the log once its service is gone.
    QVERIFY(!world.store->contains(recordKey));
    QCOMPARE(m_log->lines(), QStringList());
}

// A main without a GUI still provides the event loop that D-Bus and the coroutines need, and it
// runs with DISPLAY unset.
QTEST_GUILESS_MAIN(NotificationServiceTest)
#include "tst_notificationservice.moc"
