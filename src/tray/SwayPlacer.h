#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QLocalSocket>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

// Moves a window of ours next to the bar through the compositor's IPC socket (sway's, which
// speaks i3's protocol). sway centres every new window and a Wayland client cannot place its
// own; asked over the socket, sway moves it. Nothing here waits: the socket is read as its
// answers come, and a missing or silent socket leaves the window where it is.
class SwayPlacer : public QObject {
    Q_OBJECT

public:
    // How the window is found in sway's tree.
    struct Window {
        qint64 pid = 0;
        QString appId;
        QString title;
        // The X11 window id under i3, where the tree has no pids; 0 on Wayland.
        quint64 x11Id = 0;
    };

    static constexpr std::chrono::milliseconds defaultPatience{2000};
    // A window is in the tree a little after Qt shows it.
    static constexpr std::chrono::milliseconds retryInterval{40};

    explicit SwayPlacer(QString socketPath, QObject* parent = nullptr);

    // $SWAYSOCK, else $I3SOCK; empty when neither names a socket.
    static QString socketFromEnvironment();

    const QString& socketPath() const { return m_socketPath; }
    void setPatience(std::chrono::milliseconds patience) { m_patience = patience; }

    // Takes the window to the pointer, then keeps it inside the usable area: by the icon
    // when the pointer is on the bar. Replaces a placement under way.
    void placeAtPointer(const Window& window);
    // After a resize: keeps the edge it was placed against (the bar's) and stays inside the
    // usable area.
    void keepInside(const Window& window);

    // Whether the user's configuration has a for_window rule for the app id, whose place then
    // wins over ours.
    static bool hasUserRule(const QString& config, const QString& appId);
    // The window's rectangle after the move to the pointer, moved inside the usable area (its
    // top left corner when it does not fit).
    static QPoint clampedPosition(const QRect& atPointer, const QRect& usable);

    static QByteArray message(quint32 type, const QByteArray& payload);

Q_SIGNALS:
    void placed(const QPoint& topLeft);
    // Why the window stays where the compositor put it.
    void gaveUp(const QString& reason);

private:
    enum class Mode { AtPointer, KeepInside };
    enum class Step { Idle, Config, Find, Measure, Move };

    static constexpr quint32 runCommand = 0;
    static constexpr quint32 getWorkspaces = 1;
    static constexpr quint32 getTree = 4;
    static constexpr quint32 getConfig = 9;

    void start(Mode mode, const Window& window);
    void send(quint32 type, const QByteArray& payload);
    void onReadyRead();
    void onReply(quint32 type, const QJsonValue& reply);
    void findWindow(const QJsonValue& tree);
    void measure();
    void finishMeasure();
    void finish();
    void stop(const QString& failure = QString());
    std::optional<QRect> windowRect(const QJsonValue& tree) const;
    bool matches(const QJsonObject& node) const;

    QString m_socketPath;
    std::chrono::milliseconds m_patience = defaultPatience;
    QLocalSocket m_socket;
    QTimer m_deadline;
    QTimer m_retry;
    QByteArray m_buffer;

    Mode m_mode = Mode::AtPointer;
    Step m_step = Step::Idle;
    Window m_window;
    qint64 m_conId = -1;
    int m_pendingReplies = 0;
    bool m_refitAfter = false;
    std::optional<QRect> m_measured;
    std::optional<QRect> m_usable;
    QList<QRect> m_workspaces;
    QRect m_focusedWorkspace;
    // Where the last placement put the window, and into which area: a later resize keeps the
    // edge it touched.
    QRect m_lastPlacement;
    QRect m_lastUsable;
};
