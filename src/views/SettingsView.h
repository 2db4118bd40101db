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

// The settings window: three tabs (repositories, watched folders, general options) in a window
// the user may resize; it has no maximise button, as a form the size of a screen helps nobody.
// Escape closes it. It opens tall enough for every section of the general tab, with room for a
// couple more, and never smaller than what its tabs need. The shell keeps one window for the
// run and hides it on closing, so that it opens again at the size and on the tab it was left
// with, and nothing is built anew; the tabs' last messages are cleared when it opens again.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    // The width it opens at; its height follows the general tab.
    static constexpr int windowWidth = 450;
    // Never smaller than this, nor than its tabs need.
    static constexpr int minimumWindowWidth = 400;
    static constexpr int minimumWindowHeight = 340;

    SettingsView(AppSettings& settings, StreakManager& streakManager,
                 RefreshProblems& refreshProblems, GitService& gitService,
                 LaunchAtLogin& launchAtLogin, FolderChooser& folderChooser,
                 QWidget* parent = nullptr);

    // Shows the window, or brings it to the front when it is already open.
    void present();
    // The size it opens at the first time: every section of the general tab in view.
    QSize defaultSize() const;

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
