#pragma once

#include "platform/QuietPeriod.h"
#include "tray/TrayPresenter.h"

#include <QObject>

#include <memory>

class AppSettings;
class StreakManager;

// The tray's one subscription to the model: a refresh changes the figures several times within
// milliseconds, so the tray is redrawn once, 200 ms after the last change, with the values of
// that moment.
class StreakObserver : public QObject {
    Q_OBJECT

public:
    static constexpr int debounceMs = 200;

    StreakObserver(const StreakManager& streakManager, const AppSettings& settings,
                   QObject* parent = nullptr);
    StreakObserver(const StreakManager& streakManager, const AppSettings& settings,
                   std::unique_ptr<QuietPeriod> quietPeriod, QObject* parent = nullptr);

    TrayState currentState() const;
    // Delivers the then current state after the quiet period, as a change would.
    void restart();

Q_SIGNALS:
    void stateChanged(const TrayState& state);

private:
    const StreakManager& m_streakManager;
    const AppSettings& m_settings;
    std::unique_ptr<QuietPeriod> m_quietPeriod;
};
