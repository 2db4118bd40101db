#include "tray/AppDelegate.h"

#include "models/AppSettings.h"
#include "platform/RunningChildren.h"
#include "platform/StandardError.h"
#include "services/NotificationService.h"
#include "tray/PopupWindow.h"
#include "tray/TrayIcon.h"
#include "views/MenuBarView.h"
#include "views/RepositoriesTab.h"
#include "views/SettingsView.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTabWidget>
#include <QWidget>

AppDelegate::AppDelegate(Services services, QObject* parent)
    : QObject(parent)
    , m_git(services.git)
    , m_settings(services.settings)
    , m_launchAtLogin(services.launchAtLogin)
    , m_clock(services.clock)
    , m_streakManager(services.git, services.settings, &services.notifications, services.clock)
    , m_refreshProblems(m_streakManager)
    , m_streakObserver(m_streakManager, services.settings)
    , m_reminderSchedule(services.settings, services.notifications, services.clock)
    , m_trayHostWatcher(services.bus, services.trayPatience) {
    connect(&services.notifications, &NotificationService::openAppRequested, this,
            &AppDelegate::showPopover);
    // The refresh's end asks the reminder service, with the figures it just found.
    connect(&m_reminderSchedule, &ReminderSchedule::due, &m_streakManager,
            &StreakManager::startRefresh);
    // A commit shows within seconds, not at the next timer tick.
    m_streakManager.enableLiveUpdates();
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    setupMenuBar();
    setupStreakObserver();
    // No activation policy to set: with no main window and quitOnLastWindowClosed off (main),
    // there is no taskbar entry.
    m_streakManager.startRefresh();
}

void AppDelegate::setupMenuBar() {
    m_popover = std::make_unique<PopupWindow>(
        PopupWindow::kindForPlatform(QGuiApplication::platformName()));
    m_popover->setContent(createDashboard(m_popover.get()));
    connect(m_popover.get(), &PopupWindow::windowClosed, this, &AppDelegate::quitApp);

    // The status item waits for a tray host, which may find one at once.
    connect(&m_trayHostWatcher, &TrayHostWatcher::hostFound, this, &AppDelegate::createStatusItem);
    connect(&m_trayHostWatcher, &TrayHostWatcher::noHostFound, this, &AppDelegate::openWithoutTray);
    m_trayHostWatcher.start();
}

void AppDelegate::setupStreakObserver() {
    connect(&m_streakObserver, &StreakObserver::stateChanged, this, [this](const TrayState& state) {
        if (m_statusItem)
            m_statusItem->apply(state);
        // What the icon says is what a screen reader hears of the popup it opens.
        if (m_popover)
            m_popover->setAccessibleDescription(state.accessibleDescription);
    });
}

// The popup's content: the one place where the dashboard is made and wired.
QWidget* AppDelegate::createDashboard(QWidget* parent) {
    auto* dashboard = new MenuBarView(m_streakManager, m_clock, parent);
    connect(dashboard, &MenuBarView::settingsRequested, this, &AppDelegate::showSettings);
    connect(dashboard, &MenuBarView::repositoriesRequested, this,
            &AppDelegate::showRepositorySettings);
    connect(m_popover.get(), &PopupWindow::heightLimitChanged, dashboard,
            &MenuBarView::setHeightLimit);
    return dashboard;
}

void AppDelegate::createStatusItem() {
    m_statusItem = std::make_unique<TrayIcon>();
    // The syncing symbol first; the figures follow after the usual quiet period.
    m_statusItem->apply(TrayPresenter::present(0, true, false, false));
    m_streakObserver.restart();
    connect(m_statusItem.get(), &TrayIcon::clicked, this, &AppDelegate::togglePopover);
    connect(m_statusItem.get(), &TrayIcon::openRequested, this, &AppDelegate::showPopover);
    connect(m_statusItem.get(), &TrayIcon::refreshRequested, this, &AppDelegate::refreshData);
    connect(m_statusItem.get(), &TrayIcon::settingsRequested, this, &AppDelegate::showSettings);
    connect(m_statusItem.get(), &TrayIcon::quitRequested, this, &AppDelegate::quitApp);
    m_statusItem->show();
    Q_EMIT trayDecided();
}

void AppDelegate::openWithoutTray() {
    writeStandardError(
        QStringLiteral("tallowick: no system tray found; the dashboard opens as a window\n"));
    m_popover->setKind(PopupWindow::Kind::Window);
    m_popover->open();
    Q_EMIT trayDecided();
}

void AppDelegate::togglePopover() {
    if (!m_popover)
        return;
    m_popover->toggle(m_statusItem ? m_statusItem->geometry() : QRect());
}

void AppDelegate::showPopover() {
    // Before launch has finished there is nothing to show yet.
    if (!m_popover)
        return;
    if (m_popover->isVisible()) {
        m_popover->raise();
        m_popover->activateWindow();
        return;
    }
    m_popover->open(m_statusItem ? m_statusItem->geometry() : QRect());
}

void AppDelegate::refreshData() {
    m_streakManager.startRefresh();
}

void AppDelegate::quitApp() {
    // A git child blocked on a hung folder would otherwise outlive us.
    RunningChildren::killAndReapAll();
    QCoreApplication::quit();
}

// The settings window: the one place where it is made, once.
void AppDelegate::showSettings() {
    if (m_popover && m_popover->kind() != PopupWindow::Kind::Window)
        m_popover->hide();
    if (!m_settingsWindow)
        m_settingsWindow =
            std::make_unique<SettingsView>(m_settings, m_streakManager, m_refreshProblems, m_git,
                                           m_launchAtLogin, m_folderChooser);
    m_settingsWindow->present();
}

void AppDelegate::showRepositorySettings() {
    showSettings();
    m_settingsWindow->tabs()->setCurrentWidget(m_settingsWindow->repositoriesTab());
}
