#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Fires once when a burst of starts has been followed by an interval without one: what turns
// a burst of changes into one update. Tests step a fake through time instead of waiting.
class QuietPeriod : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Begins the interval again from now; an earlier start's end no longer counts.
    virtual void start(std::chrono::milliseconds interval) = 0;
    // Started, and the interval not yet over.
    virtual bool isRunning() const = 0;

Q_SIGNALS:
    void elapsed();
};

class TimerQuietPeriod final : public QuietPeriod {
    Q_OBJECT

public:
    explicit TimerQuietPeriod(QObject* parent = nullptr);

    void start(std::chrono::milliseconds interval) override;
    bool isRunning() const override;

private:
    QTimer m_timer;
};
