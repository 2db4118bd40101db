#include "cli/StatusFollower.h"

#include "cli/ClosedOutputWatcher.h"
#include "cli/CommandEnvironment.h"
#include "cli/RunningApplication.h"
#include "git/GitService.h"
#include "models/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "platform/QuitSignals.h"
#include "streak/StreakManager.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>

#include <poll.h>

namespace {

constexpr auto serviceName = "org.tallowick.Tallowick";
constexpr auto propertiesInterface = "org.freedesktop.DBus.Properties";

bool hasNoReader(int fd) {
    if (fd < 0)
        return false;
    pollfd watched{fd, 0, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLERR | POLLHUP)) != 0;
}

} // namespace

// What the tray would run: the stored settings, git, the manager with its watcher and timer.
struct StatusFollower::Engine {
    DefaultsStore store;
    AppSettings settings;
    GitService git;
    StreakManager manager;

    explicit Engine(const CommandEnvironment& environment)
        : store(environment.settingsFile(), DefaultsStore::Mode::ReadOnly)
        , settings(store)
        , git(*environment.clock)
        , manager(git, settings, nullptr, *environment.clock) {
        settings.setAutoDiscoveryEnabled(false);
        if (environment.gitTimeout)
            git.setTimeout(*environment.gitTimeout);
        if (environment.responseTimeout)
            git.setResponseTimeout(*environment.responseTimeout);
    }
};

StatusFollower::StatusFollower(CommandEnvironment& environment, Render render, bool askRunning,
                               Render changeKey, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
    , m_render(std::move(render))
    , m_changeKey(changeKey ? std::move(changeKey) : m_render)
    , m_askRunning(askRunning)
    , m_bus(environment.sessionBus()) {}

StatusFollower::~StatusFollower() = default;

const StreakManager* StatusFollower::ownEngine() const {
    return m_engine ? &m_engine->manager : nullptr;
}

void StatusFollower::start() {
    if (m_askRunning && m_bus.isConnected()) {
        m_watcher = new QDBusServiceWatcher(QLatin1String(serviceName), m_bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    if (!newOwner.isEmpty()) {
                        askRunning();
                    } else if (m_fromRunning) {
                        m_fromRunning = false;
                        startEngine();
                    }
                });
        // A tray that has just taken the name publishes its figures a moment later, and says
        // so with its first change.
        m_bus.connect(QLatin1String(serviceName), QLatin1String(FiguresOnBus::objectPath),
                      QLatin1String(propertiesInterface), QStringLiteral("PropertiesChanged"), this,
                      SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        askRunning();
    }
    if (!m_fromRunning)
        startEngine();
}

void StatusFollower::propertiesChanged(const QString& interface, const QVariantMap&,
                                       const QStringList&) {
    if (interface == QLatin1String(FiguresOnBus::interfaceName))
        askRunning();
}

void StatusFollower::askRunning() {
    // Events are served while the tray is asked, so the tray's next change asks again
    // meanwhile and is answered first: the older answer, which comes after it, would undo it
    // (a tray still starting up would send the command to its own engine for good).
    const quint64 question = ++m_questions;
    const std::optional<StatusSnapshot> figures = RunningApplication::figures(
        m_bus, m_environment.settingsFile(), m_environment.runningDeadline);
    if (question != m_questions)
        return;
    if (figures) {
        m_fromRunning = true;
        m_engine.reset();
        show(*figures, QLatin1String("running"));
    } else if (m_fromRunning) {
        m_fromRunning = false;
        startEngine();
    }
}

void StatusFollower::startEngine() {
    if (m_engine)
        return;
    m_engine = std::make_unique<Engine>(m_environment);
    connect(&m_engine->manager, &StreakManager::lastRefreshChanged, this,
            &StatusFollower::showEngine);
    m_engine->manager.enableLiveUpdates();
    // With --fresh a tray may be running beside us, and it writes this machine's file.
    if (m_askRunning)
        m_engine->manager.enableSharing();
    m_engine->manager.startRefresh();
}

void StatusFollower::showEngine() {
    if (m_engine && m_engine->manager.lastRefresh().isValid())
        show(StatusSnapshot::of(m_engine->manager), QLatin1String("refreshed"));
}

void StatusFollower::show(const StatusSnapshot& figures, QLatin1String source) {
    if (m_finished)
        return;
    // How old the figures are is not a change of a figure.
    StatusSnapshot timeless = figures;
    timeless.lastRefresh = QDateTime();
    timeless.isRefreshing = false;
    const QByteArray key = m_changeKey(timeless, source);
    if (key == m_shown)
        return;
    if (hasNoReader(m_environment.outputFd)) {
        m_finished = true;
        Q_EMIT finished(0);
        return;
    }
    m_shown = key;
    if (!m_environment.output(m_render(figures, source))) {
        m_finished = true;
        Q_EMIT finished(hasNoReader(m_environment.outputFd) ? 0 : 1);
    }
}

int StatusFollower::run(CommandEnvironment& environment, Render render, bool askRunning,
                        Render changeKey) {
    QEventLoop loop;
    const QuitSignals quit;
    QObject::connect(&quit, &QuitSignals::received, &loop, [&loop] { loop.exit(0); });
    std::unique_ptr<ClosedOutputWatcher> closed;
    if (environment.outputFd >= 0) {
        closed = std::make_unique<ClosedOutputWatcher>(environment.outputFd);
        QObject::connect(closed.get(), &ClosedOutputWatcher::closed, &loop,
                         [&loop] { loop.exit(0); });
    }
    StatusFollower follower(environment, std::move(render), askRunning, std::move(changeKey));
    QObject::connect(&follower, &StatusFollower::finished, &loop,
                     [&loop](int status) { loop.exit(status); });
    // Started by the loop, so that an end at the first line is not lost.
    QTimer::singleShot(0, &follower, &StatusFollower::start);
    return loop.exec();
}
