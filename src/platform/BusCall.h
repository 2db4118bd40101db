#pragma once

#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>

// A method call on the bus whose answer is awaited for at most the deadline, serving events
// meanwhile (an owner in this process can answer). The deadline is a timer of our own: Qt's
// blocking call with events can lose a reply that comes before it starts waiting, and then
// waits forever, whatever its time-out.
namespace BusCall {

// The reply, the error, or a NoReply error once the deadline has passed.
QDBusMessage withDeadline(const QDBusConnection& bus, const QDBusMessage& call,
                          std::chrono::milliseconds deadline);

} // namespace BusCall
