#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// One Tallowick per session: the first owns a name on the session bus; a later one asks it to
// open its popup instead of starting a second tray.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tallowick.Tallowick")

public:
    static constexpr auto serviceName = "org.tallowick.Tallowick";
    static constexpr auto objectPath = "/org/tallowick/Tallowick";

    enum class Outcome {
        // This is the one instance; openRequested reports the others' requests.
        First,
        // The running instance opens its popup; this one has nothing left to do.
        HandedOver,
        // No session bus: run alone, unchecked.
        NoBus,
        // Another instance owns the name but did not answer.
        Failed,
    };

    explicit SingleInstance(QDBusConnection bus, QObject* parent = nullptr);
    ~SingleInstance() override;

    Outcome claim();
    // Why the hand-over failed, for the one line on standard error.
    const QString& errorText() const { return m_errorText; }

public Q_SLOTS:
    Q_SCRIPTABLE void OpenPopup();

Q_SIGNALS:
    void openRequested();

private:
    QDBusConnection m_bus;
    bool m_ownsName = false;
    QString m_errorText;
};
