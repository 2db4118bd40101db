#pragma once

#include "platform/UniqueFd.h"

#include <QObject>

class QSocketNotifier;

// While it lives, SIGINT and SIGTERM end nothing at once: they are reported as received() on
// this object's thread, for a program whose normal end they are (a command that runs until its
// reader stops it). Afterwards the handlers before it apply again. One at a time.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

Q_SIGNALS:
    void received();

private:
    UniqueFd m_read;
    UniqueFd m_write;
    QSocketNotifier* m_notifier = nullptr;
};
