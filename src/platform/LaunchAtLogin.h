#pragma once

#include <QObject>

class AutostartService;

// The launch-at-login switch. It stores nothing of its own: the autostart entry is the only
// record, read once at construction and again only after a change the system refused.
class LaunchAtLogin : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)

public:
    explicit LaunchAtLogin(AutostartService& service, QObject* parent = nullptr);

    // Backed by the XDG Autostart entry.
    static LaunchAtLogin& shared();

    bool isEnabled() const { return m_isEnabled; }
    // Every assignment, also of the value already held, notifies and then registers or
    // unregisters.
    void setIsEnabled(bool enabled);

Q_SIGNALS:
    void isEnabledChanged();

private:
    void updateLaunchAtLogin();
    void publish(bool enabled);

    AutostartService& m_service;
    bool m_isEnabled = false;
};
