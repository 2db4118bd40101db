#pragma once

#include <QWidget>

class Clock;
class QLabel;
class StreakManager;

// Stands in for the dashboard until it is built: the streak and a way to the settings, so the
// shell around it can be used and tested. Same constructor and signal as the dashboard.
class DashboardPlaceholder : public QWidget {
    Q_OBJECT

public:
    DashboardPlaceholder(StreakManager& streakManager, const Clock& clock,
                         QWidget* parent = nullptr);

Q_SIGNALS:
    void settingsRequested();

private:
    void showStreak();

    StreakManager& m_streakManager;
    QLabel* m_streak;
};
