#pragma once

#include "platform/UniqueFd.h"

#include <QObject>

#include <thread>

// Says when the reader of a pipe has gone (a status bar that restarted), without a write and
// without polling: a thread waits in poll() for the error the pipe then reports. A terminal or
// a file never reports one.
class ClosedOutputWatcher : public QObject {
    Q_OBJECT

public:
    explicit ClosedOutputWatcher(int fd, QObject* parent = nullptr);
    ~ClosedOutputWatcher() override;

    ClosedOutputWatcher(const ClosedOutputWatcher&) = delete;
    ClosedOutputWatcher& operator=(const ClosedOutputWatcher&) = delete;

Q_SIGNALS:
    void closed();

private:
    UniqueFd m_wakeRead;
    UniqueFd m_wakeWrite;
    std::thread m_thread;
};
