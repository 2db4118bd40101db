#pragma once

#include "reminder/ReminderSchedule.h"
#include "streak/RefreshProblems.h"
#include "streak/StreakManager.h"
#include "tray/StreakObserver.h"
#include "tray/TrayHostWatcher.h"
#include "views/FileDialogFolderChooser.h"

#include <QDBusConnection>
#include <QObject>

#include <chrono>
#include <memory>

class AppSettings;
class Clock;
class GitService;
class LaunchAtLogin;
class NotificationService;
class PopupWindow;
class QWidget;
class SettingsView;
class TrayIcon;

// The tray application: owns the one StreakManager of the run, the tray icon, the popup with
// the dashboard and the settings window, and starts the first refresh.
class TrayApplication : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultTrayPatience{10'000};

    struct Services {
        GitService& git;
        AppSettings& settings;
        NotificationService& notifications;
        LaunchAtLogin& launchAtLogin;
        const Clock& clock;
        // Where tray hosts are looked for.
        QDBusConnection bus;
        // How long to wait for a tray host before the dashboard opens as a window.
        std::chrono::milliseconds trayPatience = defaultTrayPatience;
        // Where the settings ask for folders; null for the desktop's file dialog.
        FolderChooser* folderChooser = nullptr;
    };

    explicit TrayApplication(Services services, QObject* parent = nullptr);
    ~TrayApplication() override;

    void start();

    void togglePopup();
    void showPopup();
    void refreshData();
    void quitApp();
    void showSettings();
    // The empty dashboard's way forward: the settings at the repositories tab, with the folder
    // chooser of its "Add Repository" open.
    void addRepository();

    StreakManager& streakManager() { return m_streakManager; }
    PopupWindow& popup() { return *m_popup; }
    // Absent until a tray host is found.
    TrayIcon* trayIcon() { return m_trayIcon.get(); }
    // Absent until first opened; then kept, hidden while closed.
    SettingsView* settingsWindow() { return m_settingsWindow.get(); }

Q_SIGNALS:
    // The wait for a tray host ended one way or the other.
    void trayDecided();

private:
    // On a first start the popup opens once, beside the icon, at the empty dashboard.
    static constexpr int firstStartAttempts = 10;
    static constexpr std::chrono::milliseconds firstStartPoll{100};
    void openBesideNewIcon(int attemptsLeft);
    void setupTrayIcon();
    void setupStreakObserver();
    void createTrayIcon();
    void openWithoutTray();
    QWidget* createDashboard(QWidget* parent);

    GitService& m_git;
    AppSettings& m_settings;
    LaunchAtLogin& m_launchAtLogin;
    const Clock& m_clock;
    FileDialogFolderChooser m_fileDialog;
    FolderChooser& m_folderChooser;
    StreakManager m_streakManager;
    // From the first refresh on, so the settings window can say why a repository is missing
    // whenever it is opened.
    RefreshProblems m_refreshProblems;
    StreakObserver m_streakObserver;
    ReminderSchedule m_reminderSchedule;
    TrayHostWatcher m_trayHostWatcher;
    std::unique_ptr<PopupWindow> m_popup;
    std::unique_ptr<TrayIcon> m_trayIcon;
    // Made at the first opening and kept: it opens again as it was left, with nothing built anew.
    std::unique_ptr<SettingsView> m_settingsWindow;
};
