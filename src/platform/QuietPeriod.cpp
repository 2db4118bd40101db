#include "platform/QuietPeriod.h"

TimerQuietPeriod::TimerQuietPeriod(QObject* parent)
    : QuietPeriod(parent) {
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early, before the quiet period is over.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QuietPeriod::elapsed);
}

void TimerQuietPeriod::start(std::chrono::milliseconds interval) {
    m_timer.start(interval);
}

bool TimerQuietPeriod::isRunning() const {
    return m_timer.isActive();
}
