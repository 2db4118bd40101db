/*
 * Decides whether this process is the first on the session bus by trying to own a well-known name.
 * claim exports the object, asks for the name and, if another process holds it, calls that
 * process's OpenPopup, which emits openRequested there.
 */
#include "tray/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

// The hand-over call blocks the calling thread, so this is also the longest that claim can hang on
// an owner that does not answer.
constexpr int handOverTimeoutMs = 5000;

} // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    // Set only when claim returned First; a claim that lost the name has already withdrawn its
    // object.
    if (m_ownsName) {
        m_bus.unregisterObject(QLatin1String(objectPath));
        m_bus.unregisterService(QLatin1String(serviceName));
    }
}

SingleInstance::Outcome SingleInstance::claim() {
    QDBusConnectionInterface* busInterface = m_bus.interface();
    if (!m_bus.isConnected() || !busInterface)
        return Outcome::NoBus;
    // Export first, so that a second instance never finds the name without the method.
    if (!m_bus.registerObject(QLatin1String(objectPath), this,
                              QDBusConnection::ExportScriptableSlots)) {
        m_errorText = m_bus.lastError().message();
        return Outcome::Failed;
    }
    // Without queueing, a loser gets its answer at once and does not inherit the name later, when
    // the owner quits.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered =
        busInterface->registerService(QLatin1String(serviceName),
                                      QDBusConnectionInterface::DontQueueService,
                                      QDBusConnectionInterface::DontAllowReplacement);
    if (registered.isValid() && registered.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_ownsName = true;
        return Outcome::First;
    }
    m_bus.unregisterObject(QLatin1String(objectPath));

    const QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                       QLatin1String(serviceName), QStringLiteral("OpenPopup"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, handOverTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Outcome::HandedOver;
    m_errorText = reply.errorMessage();
    return Outcome::Failed;
}

void SingleInstance::OpenPopup() {
    Q_EMIT openRequested();
}
