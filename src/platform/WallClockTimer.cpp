/*
 * Reports when a wall-clock time of day is reached, although timers count elapsed time. A
 * single-shot timer is aimed at the next occurrence, and a repeating one looks in between, because
 * the wall clock can be set or the machine can sleep meanwhile. Both timers and the wake-up
 * message from the system bus end in look(), which compares the two clocks, aims again and reports
 * either the moment reached or a jump.
 */
#include "platform/WallClockTimer.h"

#include "platform/Calendar.h"
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>

namespace {

qint64 monotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

WallClockTimer::WallClockTimer(const Clock& clock, QObject* parent)
    : WallClockTimer(clock, QDBusConnection::systemBus(), monotonicMs, parent) {}

WallClockTimer::WallClockTimer(const Clock& clock, QDBusConnection systemBus, SteadyClock steady,
                               QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_steady(std::move(steady)) {
    m_target.setSingleShot(true);
    m_target.setTimerType(Qt::PreciseTimer);
    connect(&m_target, &QTimer::timeout, this, &WallClockTimer::check);
    m_look.setInterval(lookIntervalMs);
    m_look.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_look, &QTimer::timeout, this, &WallClockTimer::check);
    // No system bus (a container, CI): the minute's look is enough.
    if (systemBus.isConnected())
        systemBus.connect(QStringLiteral("org.freedesktop.login1"),
                          QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"),
                          QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
}

void WallClockTimer::start(QTime timeOfDay) {
    m_timeOfDay = timeOfDay;
    const QDateTime now = m_clock.now();
    m_lastWall = now;
    m_lastSteady = m_steady();
    arm(now);
    m_look.start();
}

void WallClockTimer::stop() {
    m_target.stop();
    m_look.stop();
    m_next = {};
}

QDateTime WallClockTimer::nextOccurrence(const Calendar& calendar, QTime timeOfDay,
                                         const QDateTime& after) {
    // A day skipped or doubled by a transition leaves the moment on one of the next three.
    const QDate today = calendar.dayOf(after);
    for (int days = 0; days <= 2; ++days) {
        const QDateTime instant = calendar.instantOf(today.addDays(days), timeOfDay);
        // Strictly later, so that aiming again at the exact moment gives the following occurrence
        // and not the same one twice.
        if (instant > after)
            return instant;
    }
    return {};
}

void WallClockTimer::check() {
    look(false);
}

void WallClockTimer::onPrepareForSleep(bool sleeping) {
    if (!sleeping)
        look(true);
}

void WallClockTimer::look(bool woke) {
    if (!isActive())
        return;
    const QDateTime now = m_clock.now();
    const qint64 steady = m_steady();
    // Wall time minus steady time passed since the last look: 3,660,000 ms against 60,000 ms gives
    // 3,600,000, an hour the steady clock did not see. A clock put back gives a negative drift.
    const qint64 drift = m_lastWall.msecsTo(now) - (steady - m_lastSteady);
    m_lastWall = now;
    m_lastSteady = steady;

    const QDateTime armed = m_next;
    if (now >= armed) {
        // Aims at the following occurrence before emitting, so that a slot calling stop() or
        // start() has the last word.
        arm(now);
        Q_EMIT timeout();
        return;
    }
    // A changed calendar can move the moment without any drift; the comparison with armed catches
    // that.
    arm(now);
    if (woke || std::abs(drift) > jumpToleranceMs || m_next != armed)
        Q_EMIT clockJumped();
}

void WallClockTimer::arm(const QDateTime& now) {
    m_next = nextOccurrence(m_clock.calendar(), m_timeOfDay, now);
    // The steady clock may run a little faster than the wall clock: an early shot looks, finds
    // the moment still ahead and aims again.
    const qint64 wait = std::clamp<qint64>(now.msecsTo(m_next) + 1, 0, INT_MAX);
    m_target.start(static_cast<int>(wait));
}
