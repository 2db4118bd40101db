/*
 * These tests check that a TrayHostWatcher gives exactly one verdict, hostFound or noHostFound,
 * and stops waiting once it has. Each puts a fake watcher on a private bus before start(), after
 * it or not at all, and counts both outcomes with spies.
 */
#include "FakeStatusNotifierWatcher.h"
#include "PrivateBus.h"
#include "tray/TrayHostWatcher.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

class TrayHostWatcherTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_bus.isRunning()); }
    void hostAlreadyThere();
    void hostComingUpLate();
    void noHostWithinThePatience_data();
    void noHostWithinThePatience();

private:
    PrivateBus m_bus;
};

void TrayHostWatcherTest::hostAlreadyThere() {
    FakeStatusNotifierWatcher host(m_bus.connect(QStringLiteral("host")), true);
    QVERIFY(host.isRegistered());
    // The patience of 5 s is far longer than the 1 s allowed below, so a host already present must
    // be found without waiting it out.
    TrayHostWatcher watcher(m_bus.connect(QStringLiteral("app")), 5s);
    QSignalSpy found(&watcher, &TrayHostWatcher::hostFound);
    watcher.start();
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 1000);
    QVERIFY(!watcher.isWaiting());
}

// As when autostart runs before the panel.
void TrayHostWatcherTest::hostComingUpLate() {
    TrayHostWatcher watcher(m_bus.connect(QStringLiteral("app")), 5s);
    QSignalSpy found(&watcher, &TrayHostWatcher::hostFound);
    QSignalSpy notFound(&watcher, &TrayHostWatcher::noHostFound);
    watcher.start();
    // No host exists yet, so the one created next can only be noticed while the wait is running.
    QVERIFY(watcher.isWaiting());

    FakeStatusNotifierWatcher host(m_bus.connect(QStringLiteral("host")), true);
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 3000);
    // Done: nothing it still hears of (the host's name, a poll's late answer) counts again.
    QVERIFY(!watcher.isWaiting());
    QCOMPARE(notFound.count(), 0);
}

void TrayHostWatcherTest::noHostWithinThePatience_data() {
    QTest::addColumn<bool>("watcherWithoutHost");
    QTest::addColumn<bool>("busReachable");
    QTest::newRow("nothing on the bus") << false << true;
    // Qt falls back to XEmbed here, which has no tray either.
    QTest::newRow("a watcher with no host registered") << true << true;
    // An unreachable bus must end in the same verdict as an empty one, not in an endless wait.
    QTest::newRow("no session bus") << false << false;
}

void TrayHostWatcherTest::noHostWithinThePatience() {
    QFETCH(bool, watcherWithoutHost);
    QFETCH(bool, busReachable);
    // Declared outside the if, so that the hostless watcher stays on the bus for the whole wait.
    std::unique_ptr<FakeStatusNotifierWatcher> hostless;
    if (watcherWithoutHost)
        hostless = std::make_unique<FakeStatusNotifierWatcher>(
            m_bus.connect(QStringLiteral("host")), false);

    TrayHostWatcher watcher(busReachable ? m_bus.connect(QStringLiteral("app"))
                                         : m_bus.unreachable(QStringLiteral("app")),
                            400ms);
    QSignalSpy found(&watcher, &TrayHostWatcher::hostFound);
    QSignalSpy notFound(&watcher, &TrayHostWatcher::noHostFound);
    watcher.start();
    // The limit is well above the 400 ms of patience, which leaves room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(notFound.count(), 1, 3000);
    QVERIFY(!watcher.isWaiting());
    QCOMPARE(found.count(), 0);
}

QTEST_MAIN(TrayHostWatcherTest)
#include "tst_trayhostwatcher.moc"
