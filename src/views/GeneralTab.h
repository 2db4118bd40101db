#pragma once

#include <QWidget>

class AppSettings;
class FolderChooser;
class LaunchAtLogin;
class QComboBox;
class QTimeEdit;
class StreakManager;
class Switch;

// The third tab: start at login, the streak in the tray, the evening reminder and its time, how
// often to look for new commits, and the version.
class GeneralTab : public QWidget {
    Q_OBJECT

public:
    struct IntervalChoice {
        const char* text;
        double seconds;
    };
    static const IntervalChoice intervalChoices[5];

    GeneralTab(AppSettings& settings, LaunchAtLogin& launchAtLogin, StreakManager& streakManager,
               FolderChooser& folderChooser, QWidget* parent = nullptr);

    // The height the tab needs to show every section without scrolling. Lower, it scrolls, and
    // the keyboard focus keeps itself in view.
    int fittingHeight() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showLaunchAtLogin();
    void showReminder();
    void showInterval();
    // A new interval replaces the refresh timer at once, but only a change seen while the tab
    // is on screen counts, and showing the tab is no change.
    void intervalChanged();

    AppSettings& m_settings;
    LaunchAtLogin& m_launchAtLogin;
    StreakManager& m_streakManager;
    double m_seenInterval = 0;

    QWidget* m_form;
    Switch* m_launch;
    Switch* m_showStreak;
    Switch* m_remind;
    QTimeEdit* m_remindAt;
    QComboBox* m_interval;
};
