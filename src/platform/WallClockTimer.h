#pragma once

#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QTime>
#include <QTimer>

#include <functional>

class Calendar;
class Clock;

// Fires each day when the local wall clock reaches a time of day (midnight, 18:30), as the
// Clock tells it. Qt's timers run on the monotonic clock, which stands still while the machine
// sleeps and ignores the clock being set; so the timer also looks at the wall clock once a
// minute and when logind says the machine woke up, and re-arms when the two clocks part.
class WallClockTimer : public QObject {
    Q_OBJECT

public:
    // Milliseconds on a clock that is never set and stands still while the machine sleeps.
    using SteadyClock = std::function<qint64()>;

    // The system bus for logind's wake-up; without one, the minute's look alone sees a jump.
    explicit WallClockTimer(const Clock& clock, QObject* parent = nullptr);
    WallClockTimer(const Clock& clock, QDBusConnection systemBus, SteadyClock steady,
                   QObject* parent = nullptr);

    void start(QTime timeOfDay);
    void stop();
    bool isActive() const { return m_next.isValid(); }
    QTime timeOfDay() const { return m_timeOfDay; }
    // The instant of the next timeout, in UTC; invalid when stopped.
    QDateTime nextTimeout() const { return m_next; }

    // The first instant after `after` at which the wall clock reads `timeOfDay`.
    static QDateTime nextOccurrence(const Calendar& calendar, QTime timeOfDay,
                                    const QDateTime& after);

    // How far the wall clock may drift from the steady one between two looks before it counts
    // as set.
    static constexpr qint64 jumpToleranceMs = 5'000;
    static constexpr int lookIntervalMs = 60'000;

public Q_SLOTS:
    // Reads both clocks again: fires when the moment has passed, re-arms when the wall clock
    // jumped or the zone changed.
    void check();

Q_SIGNALS:
    // The wall clock reached the time of day, or went past it while nobody looked.
    void timeout();
    // The wall clock was set, the machine woke up or the zone changed, without the moment
    // having passed: the day may be another than the one last seen. At most one of the two
    // signals per look.
    void clockJumped();

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

private:
    void look(bool woke);
    void arm(const QDateTime& now);

    const Clock& m_clock;
    SteadyClock m_steady;
    QTimer m_target;
    QTimer m_look;
    QTime m_timeOfDay;
    QDateTime m_next;
    QDateTime m_lastWall;
    qint64 m_lastSteady = 0;
};
