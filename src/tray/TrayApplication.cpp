#include "tray/TrayApplication.h"

#include "models/AppSettings.h"
#include "platform/RunningChildren.h"
#include "platform/StandardError.h"
#include "reminder/NotificationService.h"
#include "tray/PopupWindow.h"
#include "tray/TrayIcon.h"
#include "views/DashboardView.h"
#include "views/RepositoriesTab.h"
#include "views/SettingsView.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

TrayApplication::TrayApplication(Services services, QObject* parent)
    : QObject(parent)
    , m_git(services.git)
    , m_settings(services.settings)
    , m_launchAtLogin(services.launchAtLogin)
    , m_clock(services.clock)
    , m_folderChooser(services.folderChooser ? *services.folderChooser : m_fileDialog)
    , m_streakManager(services.git, services.settings, &services.notifications, services.clock)
    , m_refreshProblems(m_streakManager)
    , m_streakObserver(m_streakManager, services.settings)
    , m_reminderSchedule(services.settings, services.notifications, services.clock)
    , m_trayHostWatcher(services.bus, services.trayPatience) {
    connect(&services.notifications, &NotificationService::openAppRequested, this,
            &TrayApplication::showPopup);
    // The refresh's end asks the reminder service, with the figures it just found.
    connect(&m_reminderSchedule, &ReminderSchedule::due, &m_streakManager,
            &StreakManager::startRefresh);
    // A commit shows within seconds, not at the next timer tick.
    m_streakManager.enableLiveUpdates();
    m_streakManager.enableSharing();
}

TrayApplication::~TrayApplication() = default;

void TrayApplication::start() {
    setupTrayIcon();
    setupStreakObserver();
    // No activation policy to set: with no main window and quitOnLastWindowClosed off (main),
    // there is no taskbar entry.
    m_streakManager.startRefresh();
}

void TrayApplication::setupTrayIcon() {
    m_popup = std::make_unique<PopupWindow>(
        PopupWindow::kindForPlatform(QGuiApplication::platformName()));
    m_popup->setContent(createDashboard(m_popup.get()));
    connect(m_popup.get(), &PopupWindow::windowClosed, this, &TrayApplication::quitApp);

    // The tray icon waits for a tray host, which may find one at once.
    connect(&m_trayHostWatcher, &TrayHostWatcher::hostFound, this,
            &TrayApplication::createTrayIcon);
    connect(&m_trayHostWatcher, &TrayHostWatcher::noHostFound, this,
            &TrayApplication::openWithoutTray);
    m_trayHostWatcher.start();
}

void TrayApplication::setupStreakObserver() {
    connect(&m_streakObserver, &StreakObserver::stateChanged, this, [this](const TrayState& state) {
        if (m_trayIcon)
            m_trayIcon->apply(state);
        // What the icon says is what a screen reader hears of the popup it opens.
        if (m_popup)
            m_popup->setAccessibleDescription(state.accessibleDescription);
    });
}

// The popup's content: the one place where the dashboard is made and wired.
QWidget* TrayApplication::createDashboard(QWidget* parent) {
    auto* dashboard = new DashboardView(m_streakManager, m_clock, parent);
    connect(dashboard, &DashboardView::settingsRequested, this, &TrayApplication::showSettings);
    connect(dashboard, &DashboardView::addRepositoryRequested, this,
            &TrayApplication::addRepository);
    dashboard->setRefreshProblems(&m_refreshProblems);
    connect(m_popup.get(), &PopupWindow::heightLimitChanged, dashboard,
            &DashboardView::setHeightLimit);
    return dashboard;
}

void TrayApplication::createTrayIcon() {
    m_trayIcon = std::make_unique<TrayIcon>();
    // The syncing symbol first; the figures follow after the usual quiet period.
    m_trayIcon->apply(TrayPresenter::present(0, true, false, false));
    m_streakObserver.restart();
    connect(m_trayIcon.get(), &TrayIcon::clicked, this, &TrayApplication::togglePopup);
    connect(m_trayIcon.get(), &TrayIcon::openRequested, this, &TrayApplication::showPopup);
    connect(m_trayIcon.get(), &TrayIcon::refreshRequested, this, &TrayApplication::refreshData);
    connect(m_trayIcon.get(), &TrayIcon::settingsRequested, this, &TrayApplication::showSettings);
    connect(m_trayIcon.get(), &TrayIcon::quitRequested, this, &TrayApplication::quitApp);
    m_trayIcon->show();
    Q_EMIT trayDecided();
    if (m_settings.isFirstStart())
        openBesideNewIcon(firstStartAttempts);
}

// A panel docks a new icon after a moment; until then its place reads as empty, or as the
// screen's corner before the docked window's position is known, and the popup would open there.
// A host that never tells where its items are (most that are not XEmbed trays) has the popup
// open after the last attempt where the pointer is.
void TrayApplication::openBesideNewIcon(int attemptsLeft) {
    if (!m_trayIcon || !m_popup || m_popup->isVisible())
        return;
    const QRect icon = m_trayIcon->geometry();
    const bool placed = !icon.isEmpty() && icon.topLeft() != QPoint(0, 0);
    if (!placed && attemptsLeft > 0) {
        QTimer::singleShot(firstStartPoll, this,
                           [this, attemptsLeft] { openBesideNewIcon(attemptsLeft - 1); });
        return;
    }
    showPopup();
}

void TrayApplication::openWithoutTray() {
    writeStandardError(
        QStringLiteral("tallowick: no system tray found; the dashboard opens as a window\n"));
    m_popup->setKind(PopupWindow::Kind::Window);
    m_popup->open();
    Q_EMIT trayDecided();
}

void TrayApplication::togglePopup() {
    if (!m_popup)
        return;
    m_popup->toggle(m_trayIcon ? m_trayIcon->geometry() : QRect());
}

void TrayApplication::showPopup() {
    // Before launch has finished there is nothing to show yet.
    if (!m_popup)
        return;
    if (m_popup->isVisible()) {
        m_popup->raise();
        m_popup->activateWindow();
        return;
    }
    m_popup->open(m_trayIcon ? m_trayIcon->geometry() : QRect());
}

void TrayApplication::refreshData() {
    m_streakManager.startRefresh();
}

void TrayApplication::quitApp() {
    // A git child blocked on a hung folder would otherwise outlive us.
    RunningChildren::killAndReapAll();
    QCoreApplication::quit();
}

// The settings window: the one place where it is made, once.
void TrayApplication::showSettings() {
    if (m_popup && m_popup->kind() != PopupWindow::Kind::Window)
        m_popup->hide();
    if (!m_settingsWindow)
        m_settingsWindow =
            std::make_unique<SettingsView>(m_settings, m_streakManager, m_refreshProblems, m_git,
                                           m_launchAtLogin, m_folderChooser);
    m_settingsWindow->present();
}

void TrayApplication::addRepository() {
    showSettings();
    m_settingsWindow->tabs()->setCurrentWidget(m_settingsWindow->repositoriesTab());
    // After the click that asked has returned: the chooser is modal and waits in a loop of its
    // own.
    QTimer::singleShot(0, m_settingsWindow->repositoriesTab(), &RepositoriesTab::addRepository);
}
