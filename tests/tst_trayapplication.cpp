/*
 * Each test drives a whole tray application, cut off from the desktop by a private bus, a fake
 * clock, a scripted folder chooser and a temporary directory for its settings. init() builds a
 * fresh World but does not start it, so a test can first put a status notifier host on the bus or
 * attach spies. After start() the application looks for a host for 300 ms, and with none it ends
 * up as a plain window. Tests then act through signals, menu actions and direct calls, using the
 * QTRY macros where the result needs the event loop. cleanup() takes the World down once its
 * refresh has ended.
 */
#include "AnsweringFolderChooser.h"
#include "CapturedLog.h"
#include "FakeClock.h"
#include "FakeStatusNotifierWatcher.h"
#include "GitRepository.h"
#include "PrivateBus.h"
#include "TestEnvironment.h"
#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/AutostartEntry.h"
#include "platform/DefaultsStore.h"
#include "platform/LaunchAtLogin.h"
#include "reminder/NotificationService.h"
#include "tray/PopupWindow.h"
#include "tray/TrayApplication.h"
#include "tray/TrayIcon.h"
#include "views/DashboardView.h"
#include "views/RepositoriesTab.h"
#include "views/SettingsView.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Settings of an earlier start, with nothing tracked; none for a first start.
bool writeEarlierSettings(const QTemporaryDir& dir, bool firstStart) {
    // Nothing is written, so World's own store meets a directory without defaults.json. The result
    // is true in both cases, as the function is called for its effect on the disk.
    if (firstStart)
        return true;
    // Loading writes every setting back.
    DefaultsStore earlier(dir.filePath(QStringLiteral("defaults.json")));
    // Both locals are gone on return, so this store is closed before World opens the same file.
    const AppSettings written(earlier);
    return true;
}

// An isolated run of the tray application on a private bus, with no repository tracked.
struct World {
    // Members are built in the order they are declared below, whatever the order of this list: the
    // directory, then the earlier settings, then the store that reads them.
    explicit World(PrivateBus& bus, bool firstStart = false)
        : seeded(writeEarlierSettings(dir, firstStart))
        , notifications(store, clock, bus.connect(QStringLiteral("notifications")))
        , application({.git = git,
                       .settings = settings,
                       .notifications = notifications,
                       .launchAtLogin = launchAtLogin,
                       .clock = clock,
                       .bus = bus.connect(QStringLiteral("tray")),
                       .trayPatience = 300ms,
                       .folderChooser = &chooser}) {}

    // First, because the paths below are made from it, and so also the last to be destroyed.
    QTemporaryDir dir;
    // It holds a place in the order rather than a result: its initialiser writes the file after
    // dir exists and before store opens it.
    bool seeded;
    FakeClock clock = FakeClock::at("2026-12-18T12:00:00", "Asia/Tokyo");
    DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    AppSettings settings{store};
    GitService git{clock};
    NotificationService notifications;
    AutostartEntry autostart{dir.filePath(QStringLiteral("autostart/tallowick.desktop"))};
    LaunchAtLogin launchAtLogin{autostart};
    AnsweringFolderChooser chooser;
    // Last, because it is built from the members above and keeps to them while it runs; it is
    // therefore destroyed before them.
    TrayApplication application;
};

// Mnemonic marks are dropped, so "&Refresh" and "Refresh" compare equal, and a separator becomes
// "-" to keep its place in the list. text() returns a copy, so the actions stay unchanged.
QStringList menuTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text().remove(u'&'));
    return texts;
}

} // namespace

// Qt Test calls init() and cleanup() around each test and each data row, so no World is carried
// over from one to the next.
class TrayApplicationTest : public QObject {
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
    void emptyDashboardAsksForARepository();
    void firstStartOpensThePopupOnce_data();
    void firstStartOpensThePopupOnce();

private:
    // The log stays out of the test's output.
    std::optional<CapturedLog> m_log;
    // One bus serves the whole run. Declared before m_world, it outlives the connections each
    // World makes on it.
    PrivateBus m_bus;
    std::unique_ptr<World> m_world;
};

void TrayApplicationTest::initTestCase() {
    m_log.emplace();
    TestEnvironment::isolate();
    // A failure here keeps Qt Test from running the test functions at all.
    QVERIFY(m_bus.isRunning());
}

void TrayApplicationTest::init() {
    m_world = std::make_unique<World>(m_bus);
}

void TrayApplicationTest::cleanup() {
    // Let the refresh started at launch end before its world goes.
    QTRY_VERIFY(!m_world->application.streakManager().isRefreshing());
    m_world.reset();
}

void TrayApplicationTest::withoutTrayTheDashboardIsAWindow() {
    TrayApplication& application = m_world->application;
    // The spy is attached before start(), so the decision cannot slip by uncounted.
    QSignalSpy decided(&application, &TrayApplication::trayDecided);
    application.start();
    // The tray is still undecided at this point, and the popup must not show before it is.
    QVERIFY(!application.popup().isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(decided.count(), 1, 3000);
    QVERIFY(!application.trayIcon());
    QCOMPARE(application.popup().kind(), PopupWindow::Kind::Window);
    QVERIFY(application.popup().isVisible());
    // As tall as the dashboard, which fits the screen it opened on.
    auto* dashboard = qobject_cast<DashboardView*>(application.popup().content());
    QCOMPARE(application.popup().size(), QSize(300, dashboard->sizeHint().height()));
    QCOMPARE(dashboard->heightLimit(), application.popup().heightLimit());
    // Two limits of 0 would also compare equal, hence this further check.
    QVERIFY(dashboard->heightLimit() > 0);
}

void TrayApplicationTest::trayShowsSyncingFirstThenTheFigures() {
    // The host is on the bus before start(); true means that the watcher reports a registered
    // host.
    FakeStatusNotifierWatcher host(m_bus.connect(QStringLiteral("host")), true);
    TrayApplication& application = m_world->application;
    application.start();
    QTRY_VERIFY(application.trayIcon());
    // Compared without retrying: the very first state of the icon must be the syncing one.
    QCOMPARE(application.trayIcon()->state(), TrayPresenter::present(0, true, false, true));
    QVERIFY(!application.popup().isVisible());
    // Nothing is tracked in this world, and the tooltip says so.
    QTRY_COMPARE_WITH_TIMEOUT(application.trayIcon()->state(),
                              TrayPresenter::present(0, false, false, true, true), 3000);
    QCOMPARE(application.trayIcon()->state().toolTip,
             QStringLiteral("Tallowick\nNo repositories tracked yet"));
    // The popup a screen reader meets carries what the icon says.
    QCOMPARE(application.popup().accessibleDescription(), QStringLiteral("Tallowick"));
}

void TrayApplicationTest::menuOpensRefreshesAndQuits() {
    FakeStatusNotifierWatcher host(m_bus.connect(QStringLiteral("host")), true);
    TrayApplication& application = m_world->application;
    application.start();
    QTRY_VERIFY(application.trayIcon());
    // The launch refresh has to end first, or the Refresh action below could not be told from it.
    QTRY_VERIFY(!application.streakManager().isRefreshing());
    TrayIcon& tray = *application.trayIcon();
    // The positions used below are 0 open, 1 refresh, 2 settings, 3 the separator and 4 quit.
    const QList<QAction*> actions = tray.menu().actions();
    QCOMPARE(menuTexts(tray.menu()),
             QStringList({"Open Tallowick", "Refresh", "Settings\u2026", "-", "Quit Tallowick"}));
    for (const QAction* action : actions)
        QVERIFY(action->shortcut().isEmpty());

    actions[0]->trigger();
    QVERIFY(application.popup().isVisible());

    QSignalSpy refreshing(&application.streakManager(), &StreakManager::isRefreshingChanged);
    actions[1]->trigger();
    // A refresh changes the flag when it starts and again when it ends, so a quick one may already
    // count 2.
    QVERIFY(refreshing.count() >= 1);

    actions[2]->trigger();
    QVERIFY(application.settingsWindow() && application.settingsWindow()->isVisible());
    application.settingsWindow()->close();

    // Ending the event loop would end the test.
    QObject::disconnect(&tray, &TrayIcon::quitRequested, &application, nullptr);
    QSignalSpy quit(&tray, &TrayIcon::quitRequested);
    actions[4]->trigger();
    QCOMPARE(quit.count(), 1);
}

void TrayApplicationTest::reminderActionOpensThePopup() {
    TrayApplication& application = m_world->application;
    application.start();
    // Emitted by hand in place of a click on a reminder. No event loop turn follows, so the popup
    // must open within the emit, even while the tray is undecided.
    Q_EMIT m_world->notifications.openAppRequested();
    QVERIFY(application.popup().isVisible());
}

void TrayApplicationTest::settingsWindowIsOneWindow() {
    TrayApplication& application = m_world->application;
    application.start();
    application.showPopup();
    QVERIFY(application.popup().isVisible());
    // The dashboard asks for the settings; the popup makes way for them.
    auto* dashboard = qobject_cast<DashboardView*>(application.popup().content());
    QVERIFY(dashboard);
    Q_EMIT dashboard->settingsRequested();
    SettingsView* settings = application.settingsWindow();
    QVERIFY(settings);
    QVERIFY(settings->isVisible());
    QVERIFY(!application.popup().isVisible());
    QCOMPARE(settings->windowTitle(), QStringLiteral("Tallowick Settings"));
    QCOMPARE(settings->size(), settings->defaultSize());

    // While open, asking again raises the same window; after closing, the same one opens again,
    // as it was left.
    application.showSettings();
    QCOMPARE(application.settingsWindow(), settings);
    // A new size and another tab set the window apart from a newly made one, so the checks after
    // reopening would notice a reset.
    settings->resize(settings->size() + QSize(40, 30));
    settings->tabs()->setCurrentIndex(2);
    const QSize left = settings->size();
    settings->close();
    QVERIFY(!settings->isVisible());
    application.showSettings();
    QCOMPARE(application.settingsWindow(), settings);
    QVERIFY(settings->isVisible());
    QCOMPARE(settings->size(), left);
    QCOMPARE(settings->tabs()->currentIndex(), 2);
}

// The empty dashboard's button: the folder chooser at once, over the settings at the
// repositories (from whatever tab was last), and the folder added as that tab adds it.
void TrayApplicationTest::emptyDashboardAsksForARepository() {
    TrayApplication& application = m_world->application;
    application.start();
    QTRY_VERIFY(!application.streakManager().isRefreshing());
    application.showSettings();
    // Another tab is left open on purpose, so that the later check proves the button switches to
    // the repositories.
    application.settingsWindow()->tabs()->setCurrentIndex(2);
    application.showPopup();
    GitRepository repository(m_world->dir.filePath(QStringLiteral("alpha")));
    QVERIFY(repository.init() && repository.commitAt(m_world->clock.now().addDays(-1)));
    // The answer is laid ready before the click that leads to the question.
    m_world->chooser.answer(repository.path());

    auto* dashboard = qobject_cast<DashboardView*>(application.popup().content());
    auto* add = dashboard->findChild<QPushButton*>(QStringLiteral("addRepositoriesButton"));
    QVERIFY(add && add->isVisible());
    add->click();
    SettingsView* settings = application.settingsWindow();
    QVERIFY(settings && settings->isVisible());
    QVERIFY(!application.popup().isVisible());
    QCOMPARE(settings->tabs()->currentWidget(), settings->repositoriesTab());
    // The question may come a few event loop turns after the settings show, hence the retry.
    QTRY_COMPARE(m_world->chooser.questions().size(), 1);
    QCOMPARE(m_world->chooser.questions().first().message,
             QStringLiteral("Select a git repository folder"));
    QTRY_COMPARE(m_world->settings.trackedRepositories().size(), 1);
    QCOMPARE(m_world->settings.trackedRepositories().first().path, repository.path());
    // A folder picked by hand must not be marked as discovered.
    QVERIFY(!m_world->settings.trackedRepositories().first().isAutoDiscovered);
}

void TrayApplicationTest::firstStartOpensThePopupOnce_data() {
    QTest::addColumn<bool>("withTray");
    QTest::newRow("beside the tray icon") << true;
    QTest::newRow("without a tray") << false;
}

// With no settings file the popup opens by itself, once, at the empty dashboard's way forward;
// the start after it finds the file and opens nothing.
void TrayApplicationTest::firstStartOpensThePopupOnce() {
    QFETCH(bool, withTray);
    // The World from init() already has settings. It goes before its successor is built, so the
    // two are never on the bus together.
    m_world.reset();
    m_world = std::make_unique<World>(m_bus, true);
    QVERIFY(m_world->settings.isFirstStart());
    // Held outside the if, so that the host lives until the test ends.
    std::optional<FakeStatusNotifierWatcher> host;
    if (withTray)
        host.emplace(m_bus.connect(QStringLiteral("host")), true);
    TrayApplication& application = m_world->application;
    application.start();
    // Without a tray the popup appears only after the 300 ms of patience, which this limit leaves
    // ample room for.
    QTRY_VERIFY_WITH_TIMEOUT(application.popup().isVisible(), 3000);
    QCOMPARE(application.trayIcon() != nullptr, withTray);
    auto* dashboard = qobject_cast<DashboardView*>(application.popup().content());
    auto* add = dashboard->findChild<QPushButton*>(QStringLiteral("addRepositoriesButton"));
    QTRY_VERIFY(add && add->isVisible());
    QTRY_VERIFY(!application.streakManager().isRefreshing());
    const QLabel* updated = dashboard->findChild<QLabel*>(QStringLiteral("updatedText"));
    // Even after a finished refresh, no update time is shown while nothing is tracked.
    QVERIFY(!updated->isVisible());

    // A second store on the same path plays the next start. The first World is still alive, so the
    // settings must have reached the disk already, not just on shutdown.
    DefaultsStore again(m_world->store.filePath());
    QVERIFY(!AppSettings(again).isFirstStart());
}

QTEST_MAIN(TrayApplicationTest)
#include "tst_trayapplication.moc"
