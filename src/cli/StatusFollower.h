#pragma once

#include "streak/StatusSnapshot.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QDBusServiceWatcher;
class StreakManager;
struct CommandEnvironment;

// `tallowick status --follow`: the report at start, then a new one whenever it changes, and
// nothing otherwise. The figures come from the running tray's signal while one runs for the
// same settings, and from an engine of its own (the tray's watcher and timer) while none does;
// it changes between them as the tray starts and stops. Both turn the day themselves (a refresh
// at local midnight), so today's commit becomes yesterday's without one.
class StatusFollower : public QObject {
    Q_OBJECT

public:
    // The report for figures from a source ("running" or "refreshed").
    using Render = std::function<QByteArray(const StatusSnapshot&, QLatin1String source)>;

    // With askRunning false (--fresh), the engine of its own alone. A new report is written when
    // changeKey (the report itself when unset) answers otherwise than for the last one, the age
    // of the figures left out.
    StatusFollower(CommandEnvironment& environment, Render render, bool askRunning,
                   Render changeKey = {}, QObject* parent = nullptr);
    ~StatusFollower() override;

    void start();
    // Whether the figures come from the running tray now.
    bool isFollowingRunning() const { return m_fromRunning; }
    // The engine of its own while it runs; none while the tray's figures are followed.
    const StreakManager* ownEngine() const;

    // Follows until SIGINT or SIGTERM (exit status 0), the reader closing the pipe (0), or a
    // failed write (1).
    static int run(CommandEnvironment& environment, Render render, bool askRunning,
                   Render changeKey = {});

Q_SIGNALS:
    // A write failed, or the output has no reader any more.
    void finished(int status);

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    struct Engine;

    void askRunning();
    void startEngine();
    void showEngine();
    void show(const StatusSnapshot& figures, QLatin1String source);

    CommandEnvironment& m_environment;
    Render m_render;
    Render m_changeKey;
    bool m_askRunning;
    QDBusConnection m_bus;
    std::unique_ptr<Engine> m_engine;
    QDBusServiceWatcher* m_watcher = nullptr;
    QByteArray m_shown;
    bool m_fromRunning = false;
    bool m_finished = false;
    // Questions to the tray so far: only the latest one's answer counts.
    quint64 m_questions = 0;
};
