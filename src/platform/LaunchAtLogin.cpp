/*
 * Publishes the requested state first and asks the service second; a refusal publishes the status
 * read back, so one assignment can notify twice.
 */
#include "platform/LaunchAtLogin.h"

#include "platform/AutostartEntry.h"

LaunchAtLogin::LaunchAtLogin(AutostartService& service, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_isEnabled(service.status() == AutostartService::Status::Enabled) {}

LaunchAtLogin& LaunchAtLogin::shared() {
    // Declared before the switch, which keeps a reference to it: statics are destroyed in reverse
    // order, so the entry outlives it.
    static AutostartEntry entry;
    static LaunchAtLogin instance(entry);
    return instance;
}

void LaunchAtLogin::setIsEnabled(bool enabled) {
    publish(enabled);
    updateLaunchAtLogin();
}

void LaunchAtLogin::publish(bool enabled) {
    m_isEnabled = enabled;
    Q_EMIT isEnabledChanged();
}

void LaunchAtLogin::updateLaunchAtLogin() {
    const auto failure = m_isEnabled ? m_service.registerApp() : m_service.unregisterApp();
    if (!failure)
        return;
    // The switch shows what the system really has; the error itself is not the user's concern.
    publish(m_service.status() == AutostartService::Status::Enabled);
}
