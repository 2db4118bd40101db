/*
 * Turns changes of the streak figures and of two settings into one delayed stateChanged. Each
 * source restarts the same quiet period, and the state is computed only when that period ends, so
 * no intermediate values are kept. The manager and the settings are held by reference and must
 * outlive this object.
 */
#include "tray/StreakObserver.h"

#include "models/AppSettings.h"
#include "streak/StreakManager.h"

#include <algorithm>

StreakObserver::StreakObserver(const StreakManager& streakManager, const AppSettings& settings,
                               QObject* parent)
    : StreakObserver(streakManager, settings, std::make_unique<TimerQuietPeriod>(), parent) {}

StreakObserver::StreakObserver(const StreakManager& streakManager, const AppSettings& settings,
                               std::unique_ptr<QuietPeriod> quietPeriod, QObject* parent)
    : QObject(parent)
    , m_streakManager(streakManager)
    , m_settings(settings)
    , m_quietPeriod(std::move(quietPeriod)) {
    connect(m_quietPeriod.get(), &QuietPeriod::elapsed, this,
            [this] { Q_EMIT stateChanged(currentState()); });
    const auto restartTimer = [this] { restart(); };
    connect(&streakManager, &StreakManager::currentStreakChanged, this, restartTimer);
    connect(&streakManager, &StreakManager::isRefreshingChanged, this, restartTimer);
    connect(&streakManager, &StreakManager::hasCommittedTodayChanged, this, restartTimer);
    connect(&settings, &AppSettings::showStreakInMenuBarChanged, this, restartTimer);
    connect(&settings, &AppSettings::trackedRepositoriesChanged, this, restartTimer);
}

// Can be called at any time, without waiting for the quiet period. none_of is true for an empty
// list, so no repositories and only disabled ones both count as nothing tracked.
TrayState StreakObserver::currentState() const {
    const QList<TrackedRepository> tracked = m_settings.trackedRepositories();
    const bool nothingTracked = std::none_of(
        tracked.cbegin(), tracked.cend(), [](const TrackedRepository& r) { return r.isEnabled; });
    return TrayPresenter::present(m_streakManager.currentStreak(), m_streakManager.isRefreshing(),
                                  m_streakManager.hasCommittedToday(),
                                  m_settings.showStreakInMenuBar(), nothingTracked);
}

// Changes at 0, 50 and 120 ms give one stateChanged at about 320 ms.
void StreakObserver::restart() {
    m_quietPeriod->start(std::chrono::milliseconds(debounceMs));
}
