#include "CapturedLog.h"
#include "FakeClock.h"
#include "FakeStatusNotifierWatcher.h"
#include "PrivateBus.h"
#include "TestEnvironment.h"
#include "models/AppSettings.h"
#include "platform/AutostartEntry.h"
#include "platform/DefaultsStore.h"
#include "services/GitService.h"
#include "services/LaunchAtLogin.h"
#include "services/NotificationService.h"
#include "tray/AppDelegate.h"
#include "tray/PopupWindow.h"
#include "tray/TrayIcon.h"
#include "views/MenuBarView.h"
#include "views/RepositoriesTab.h"
#include "views/SettingsView.h"

#include <QAction>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace std::chrono_literals;

namespace {

// An isolated run of the tray application on a private bus, with no repository tracked.
struct World {
    explicit World(PrivateBus& bus)
        : notifications(store, clock, bus.connect(QStringLiteral("notifications")))
        , delegate({.git = git,
                    .settings = settings,
                    .notifications = notifications,
                    .launchAtLogin = launchAtLogin,
                    .clock = clock,
                    .bus = bus.connect(QStringLiteral("tray")),
                    .trayPatience = 300ms}) {}

    QTemporaryDir dir;
    FakeClock clock = FakeClock::at("2026-12-18T12:00:00", "Asia/Tokyo");
    DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    AppSettings settings{store};
    GitService git{clock};
    NotificationService notifications;
    AutostartEntry autostart{dir.filePath(QStringLiteral("autostart/tallowick.desktop"))};
    LaunchAtLogin launchAtLogin{autostart};
    AppDelegate delegate;
};

QStringList menuTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text().remove(u'&'));
    return texts;
}

} // namespace

class AppDelegateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void withoutTrayTheDashboardIsAWindow();
    void trayShowsSyncingFirstThenTheFigures();
    void menuOpensRefreshesAndQuits();
    void reminderActionOpensThePopup();
    void settingsWindowIsOneWindow();
    void emptyDashboardOpensTheRepositoriesTab();

private:
    // The log stays out of the test's output.
    std::optional<CapturedLog> m_log;
    PrivateBus m_bus;
    std::unique_ptr<World> m_world;
};

void AppDelegateTest::initTestCase() {
    m_log.emplace();
    TestEnvironment::isolate();
    QVERIFY(m_bus.isRunning());
}

void AppDelegateTest::init() {
    m_world = std::make_unique<World>(m_bus);
}

void AppDelegateTest::cleanup() {
    // Let the refresh started at launch end before its world goes.
    QTRY_VERIFY(!m_world->delegate.streakManager().isRefreshing());
    m_world.reset();
}

void AppDelegateTest::withoutTrayTheDashboardIsAWindow() {
    AppDelegate& delegate = m_world->delegate;
    QSignalSpy decided(&delegate, &AppDelegate::trayDecided);
    delegate.applicationDidFinishLaunching();
    QVERIFY(!delegate.popover().isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(decided.count(), 1, 3000);
    QVERIFY(!delegate.statusItem());
    QCOMPARE(delegate.popover().kind(), PopupWindow::Kind::Window);
    QVERIFY(delegate.popover().isVisible());
    // As tall as the dashboard, which fits the screen it opened on.
    auto* dashboard = qobject_cast<MenuBarView*>(delegate.popover().content());
    QCOMPARE(delegate.popover().size(), QSize(300, dashboard->sizeHint().height()));
    QCOMPARE(dashboard->heightLimit(), delegate.popover().heightLimit());
    QVERIFY(dashboard->heightLimit() > 0);
}

void AppDelegateTest::trayShowsSyncingFirstThenTheFigures() {
    FakeStatusNotifierWatcher host(m_bus.connect(QStringLiteral("host")), true);
    AppDelegate& delegate = m_world->delegate;
    delegate.applicationDidFinishLaunching();
    QTRY_VERIFY(delegate.statusItem());
    QCOMPARE(delegate.statusItem()->state(), TrayPresenter::present(0, true, false, true));
    QVERIFY(!delegate.popover().isVisible());
    // Nothing is tracked in this world, and the tooltip says so.
    QTRY_COMPARE_WITH_TIMEOUT(delegate.statusItem()->state(),
                              TrayPresenter::present(0, false, false, true, true), 3000);
    QCOMPARE(delegate.statusItem()->state().toolTip,
             QStringLiteral("Tallowick\nNo repositories tracked yet"));
    // The popup a screen reader meets carries what the icon says.
    QCOMPARE(delegate.popover().accessibleDescription(), QStringLiteral("Tallowick"));
}

void AppDelegateTest::menuOpensRefreshesAndQuits() {
    FakeStatusNotifierWatcher host(m_bus.connect(QStringLiteral("host")), true);
    AppDelegate& delegate = m_world->delegate;
    delegate.applicationDidFinishLaunching();
    QTRY_VERIFY(delegate.statusItem());
    QTRY_VERIFY(!delegate.streakManager().isRefreshing());
    TrayIcon& tray = *delegate.statusItem();
    const QList<QAction*> actions = tray.menu().actions();
    QCOMPARE(menuTexts(tray.menu()),
             QStringList({"Open Tallowick", "Refresh", "Settings\u2026", "-", "Quit Tallowick"}));
    for (const QAction* action : actions)
        QVERIFY(action->shortcut().isEmpty());

    actions[0]->trigger();
    QVERIFY(delegate.popover().isVisible());

    QSignalSpy refreshing(&delegate.streakManager(), &StreakManager::isRefreshingChanged);
    actions[1]->trigger();
    QVERIFY(refreshing.count() >= 1);

    actions[2]->trigger();
    QVERIFY(delegate.settingsWindow() && delegate.settingsWindow()->isVisible());
    delegate.settingsWindow()->close();

    // Ending the event loop would end the test.
    QObject::disconnect(&tray, &TrayIcon::quitRequested, &delegate, nullptr);
    QSignalSpy quit(&tray, &TrayIcon::quitRequested);
    actions[4]->trigger();
    QCOMPARE(quit.count(), 1);
}

void AppDelegateTest::reminderActionOpensThePopup() {
    AppDelegate& delegate = m_world->delegate;
    delegate.applicationDidFinishLaunching();
    Q_EMIT m_world->notifications.openAppRequested();
    QVERIFY(delegate.popover().isVisible());
}

void AppDelegateTest::settingsWindowIsOneWindow() {
    AppDelegate& delegate = m_world->delegate;
    delegate.applicationDidFinishLaunching();
    delegate.showPopover();
    QVERIFY(delegate.popover().isVisible());
    // The dashboard asks for the settings; the popup makes way for them.
    auto* dashboard = qobject_cast<MenuBarView*>(delegate.popover().content());
    QVERIFY(dashboard);
    Q_EMIT dashboard->settingsRequested();
    SettingsView* settings = delegate.settingsWindow();
    QVERIFY(settings);
    QVERIFY(settings->isVisible());
    QVERIFY(!delegate.popover().isVisible());
    QCOMPARE(settings->windowTitle(), QStringLiteral("Tallowick Settings"));
    QCOMPARE(settings->size(), settings->defaultSize());

    // While open, asking again raises the same window; after closing, the same one opens again,
    // as it was left.
    delegate.showSettings();
    QCOMPARE(delegate.settingsWindow(), settings);
    settings->resize(settings->size() + QSize(40, 30));
    settings->tabs()->setCurrentIndex(2);
    const QSize left = settings->size();
    settings->close();
    QVERIFY(!settings->isVisible());
    delegate.showSettings();
    QCOMPARE(delegate.settingsWindow(), settings);
    QVERIFY(settings->isVisible());
    QCOMPARE(settings->size(), left);
    QCOMPARE(settings->tabs()->currentIndex(), 2);
}

// The empty dashboard's button: the settings, at the repositories, from whatever tab was last.
void AppDelegateTest::emptyDashboardOpensTheRepositoriesTab() {
    AppDelegate& delegate = m_world->delegate;
    delegate.applicationDidFinishLaunching();
    QTRY_VERIFY(!delegate.streakManager().isRefreshing());
    delegate.showSettings();
    delegate.settingsWindow()->tabs()->setCurrentIndex(2);
    delegate.showPopover();
    auto* dashboard = qobject_cast<MenuBarView*>(delegate.popover().content());
    auto* add = dashboard->findChild<QPushButton*>(QStringLiteral("addRepositoriesButton"));
    QVERIFY(add && add->isVisible());
    add->click();
    SettingsView* settings = delegate.settingsWindow();
    QVERIFY(settings && settings->isVisible());
    QVERIFY(!delegate.popover().isVisible());
    QCOMPARE(settings->tabs()->currentWidget(), settings->repositoriesTab());
}

QTEST_MAIN(AppDelegateTest)
#include "tst_appdelegate.moc"
