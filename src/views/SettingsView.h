#pragma once

#include <QWidget>

class AppSettings;
class FolderChooser;
class GeneralTab;
class GitService;
class LaunchAtLogin;
class QTabWidget;
class RefreshProblems;
class RepositoriesTab;
class StreakManager;
class WatchedFoldersTab;

// The settings window: a fixed-size window of three tabs (repositories, watched folders, general
// options). Escape closes it. The tabs keep their messages only as long as the window lives, so
// the shell makes a new one for each opening (Qt::WA_DeleteOnClose, held in a QPointer) and
// raises the one that is open.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int windowWidth = 450;
    static constexpr int windowHeight = 380;

    SettingsView(AppSettings& settings, StreakManager& streakManager,
                 RefreshProblems& refreshProblems, GitService& gitService,
                 LaunchAtLogin& launchAtLogin, FolderChooser& folderChooser,
                 QWidget* parent = nullptr);

    // Shows the window, or brings it to the front when it is already open.
    void present();

    QTabWidget* tabs() const { return m_tabs; }
    RepositoriesTab* repositoriesTab() const { return m_repositories; }
    WatchedFoldersTab* watchedFoldersTab() const { return m_watchedFolders; }
    GeneralTab* generalTab() const { return m_general; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void paintSymbols();

    QTabWidget* m_tabs;
    RepositoriesTab* m_repositories;
    WatchedFoldersTab* m_watchedFolders;
    GeneralTab* m_general;
};
