/*
 * Runs one window placement at a time as a state machine over the i3 IPC socket. Once connected it
 * reads the configuration, looks for the window in the tree, measures it together with the
 * workspaces and, if needed, moves it. Replies are cut out of m_buffer and handed to onReply,
 * where m_step decides what they mean. Every path ends in stop, which returns to Idle and drops
 * the connection; the outcome is reported by placed or gaveUp.
 */
#include "tray/SwayPlacer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

constexpr QByteArrayView magic("i3-ipc");
// The magic, then the payload's length and the message type, four bytes each.
constexpr qsizetype headerSize = 6 + 4 + 4;
// Replies to events a client subscribed to carry this bit; we subscribe to none.
constexpr quint32 eventBit = 0x80000000u;

// An id of -1 means that no usable container was found.
struct FoundNode {
    qint64 id = -1;
    QRect rect;
    bool floating = false;
};

QRect rectOf(const QJsonObject& node) {
    const QJsonObject rect = node.value(QLatin1String("rect")).toObject();
    return QRect(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                 rect.value(QLatin1String("width")).toInt(),
                 rect.value(QLatin1String("height")).toInt());
}

// i3 wraps a floating window in a floating_con and says so in "floating"; sway makes the
// window itself the floating_con.
bool isFloating(const QJsonObject& node, bool parentFloating) {
    return parentFloating || node.value(QLatin1String("type")).toString() == u"floating_con" ||
           node.value(QLatin1String("floating")).toString().endsWith(QLatin1String("_on"));
}

// std::clamp is undefined when high is below low, which happens when the window is larger than the
// area; the low edge wins then.
int clampAxis(int value, int low, int high) {
    return high < low ? low : std::clamp(value, low, high);
}

// The con_id criterion ties the command to one container, whichever window has the focus when it
// arrives.
QByteArray command(qint64 conId, const QString& what) {
    // Only numbers go into the command, so nothing of a window's title or the environment
    // can change what sway is asked to do.
    return QStringLiteral("[con_id=%1] %2").arg(conId).arg(what).toUtf8();
}

// The reply holds one result for each command sent, and a single failed one fails the whole. error
// is written only when this returns false.
bool succeeded(const QJsonValue& reply, QString* error) {
    const QJsonArray results = reply.toArray();
    if (results.isEmpty()) {
        *error = QStringLiteral("sway answered a command with nothing");
        return false;
    }
    for (const QJsonValue& result : results) {
        const QJsonObject object = result.toObject();
        if (!object.value(QLatin1String("success")).toBool()) {
            *error = object.value(QLatin1String("error")).toString();
            return false;
        }
    }
    return true;
}

} // namespace

SwayPlacer::SwayPlacer(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath)) {
    // One deadline covers the whole placement, not each reply, so repeated searches of the tree
    // cannot go on forever.
    m_deadline.setSingleShot(true);
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryInterval);
    connect(&m_deadline, &QTimer::timeout, this,
            [this] { stop(QStringLiteral("sway did not answer in time")); });
    connect(&m_retry, &QTimer::timeout, this, [this] { send(getTree, QByteArray()); });
    connect(&m_socket, &QLocalSocket::connected, this, [this] { send(getConfig, QByteArray()); });
    connect(&m_socket, &QLocalSocket::readyRead, this, &SwayPlacer::onReadyRead);
    connect(&m_socket, &QLocalSocket::errorOccurred, this, [this] {
        // Once Idle the outcome has been reported, so a late socket error must not emit gaveUp as
        // well.
        if (m_step != Step::Idle)
            stop(QStringLiteral("sway's socket: %1").arg(m_socket.errorString()));
    });
}

QString SwayPlacer::socketFromEnvironment() {
    const QString sway = qEnvironmentVariable("SWAYSOCK");
    return sway.isEmpty() ? qEnvironmentVariable("I3SOCK") : sway;
}

void SwayPlacer::placeAtPointer(const Window& window) {
    start(Mode::AtPointer, window);
}

void SwayPlacer::keepInside(const Window& window) {
    // A placement under way measures the window as it is when it gets there; a resize while
    // it runs is looked at once it is done.
    if (m_step != Step::Idle) {
        m_refitAfter = true;
        return;
    }
    start(Mode::KeepInside, window);
}

// Matches line by line, so a rule behind a # does not count. The id may be quoted or anchored with
// ^ and $, and the lookahead after it keeps "tallowick" from matching "tallowick-dev". A rule that
// only says "floating enable" has no move and leaves the placing to us.
bool SwayPlacer::hasUserRule(const QString& config, const QString& appId) {
    if (appId.isEmpty())
        return false;
    // for_window [app_id="tallowick" ...] move ..., in any spelling of the criterion.
    const QRegularExpression rule(
        QStringLiteral(
            R"(^\s*for_window\s*\[[^\]]*app_id\s*=\s*"?\^?%1\$?(?=["\s\]])[^\]]*\].*\bmove\b)")
            .arg(QRegularExpression::escape(appId)),
        QRegularExpression::MultilineOption);
    return rule.match(config).hasMatch();
}

// QRect::right() is left + width - 1, hence the + 1. In an area from 0 to 1919, a window 400 wide
// may start at 1919 - 400 + 1 = 1520 at most, so a wanted x of 1800 becomes 1520.
QPoint SwayPlacer::clampedPosition(const QRect& atPointer, const QRect& usable) {
    return QPoint(clampAxis(atPointer.x(), usable.left(), usable.right() - atPointer.width() + 1),
                  clampAxis(atPointer.y(), usable.top(), usable.bottom() - atPointer.height() + 1));
}

// The length counts the payload alone: a tree request, which has none, is 14 bytes with a length
// of 0.
QByteArray SwayPlacer::message(quint32 type, const QByteArray& payload) {
    QByteArray framed(magic.data(), magic.size());
    char number[4];
    qToLittleEndian(quint32(payload.size()), number);
    framed.append(number, 4);
    qToLittleEndian(type, number);
    framed.append(number, 4);
    return framed + payload;
}

void SwayPlacer::start(Mode mode, const Window& window) {
    stop();
    m_refitAfter = false;
    m_mode = mode;
    m_window = window;
    m_conId = -1;
    // Set before connecting, because connectToServer can report an error before it returns, and
    // the error handler ignores errors while Idle.
    m_step = Step::Config;
    if (m_socketPath.isEmpty()) {
        stop(QStringLiteral("no sway socket"));
        return;
    }
    m_deadline.start(m_patience);
    m_socket.connectToServer(m_socketPath);
}

// A message is dropped when the socket is not connected; the placement then ends through the error
// handler or the deadline.
void SwayPlacer::send(quint32 type, const QByteArray& payload) {
    if (m_socket.state() == QLocalSocket::ConnectedState)
        m_socket.write(message(type, payload));
}

// One read may bring part of a message or several at once, so complete ones are taken off the
// front and the rest waits in m_buffer.
void SwayPlacer::onReadyRead() {
    m_buffer.append(m_socket.readAll());
    while (m_buffer.size() >= headerSize) {
        if (!m_buffer.startsWith(magic)) {
            stop(QStringLiteral("sway answered without the i3-ipc magic"));
            return;
        }
        const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData() + magic.size());
        const quint32 type = qFromLittleEndian<quint32>(m_buffer.constData() + magic.size() + 4);
        // With a length of 10 a message takes 24 bytes; at 20 the buffer is kept as it is until
        // more arrives.
        if (m_buffer.size() < headerSize + qsizetype(length))
            return;
        const QByteArray payload = m_buffer.mid(headerSize, length);
        m_buffer.remove(0, headerSize + length);
        if (type & eventBit)
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(payload);
        // Commands and workspaces are answered with arrays, the tree and the configuration with
        // objects. A payload that does not parse becomes an empty object, which succeeded treats
        // as a failure.
        const QJsonValue reply =
            document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        onReply(type, reply);
        // onReply may have ended the placement, which also emptied the buffer.
        if (m_step == Step::Idle)
            return;
    }
}

void SwayPlacer::onReply(quint32 type, const QJsonValue& reply) {
    QString error;
    switch (m_step) {
    case Step::Idle:
        return;
    case Step::Config:
        if (type != getConfig)
            return;
        if (hasUserRule(reply.toObject().value(QLatin1String("config")).toString(),
                        m_window.appId)) {
            stop(QStringLiteral("a for_window rule of the user's places the window"));
            return;
        }
        m_step = Step::Find;
        send(getTree, QByteArray());
        return;
    case Step::Find:
        if (type == getTree)
            findWindow(reply);
        return;
    case Step::Measure:
        // Counts the replies that measure asked for: three at the pointer, where the move is
        // answered too, otherwise two.
        --m_pendingReplies;
        if (type == runCommand && !succeeded(reply, &error)) {
            stop(QStringLiteral("sway refused to move the window to the pointer: %1").arg(error));
            return;
        }
        if (type == getTree)
            m_measured = windowRect(reply);
        if (type == getWorkspaces) {
            m_workspaces.clear();
            for (const QJsonValue& workspace : reply.toArray()) {
                const QJsonObject object = workspace.toObject();
                m_workspaces.append(rectOf(object));
                if (object.value(QLatin1String("focused")).toBool())
                    m_focusedWorkspace = rectOf(object);
            }
        }
        if (m_pendingReplies == 0)
            finishMeasure();
        return;
    case Step::Move:
        if (type != runCommand)
            return;
        if (!succeeded(reply, &error)) {
            stop(QStringLiteral("sway refused to move the window: %1").arg(error));
            return;
        }
        finish();
        return;
    }
}

// Searches depth first and stops at the first match. With no match the step stays Find, so the
// next tree comes back here.
void SwayPlacer::findWindow(const QJsonValue& tree) {
    FoundNode found;
    const std::function<bool(const QJsonObject&, bool)> walk = [&](const QJsonObject& node,
                                                                   bool parentFloating) {
        const bool floating = isFloating(node, parentFloating);
        if (matches(node)) {
            found = {node.value(QLatin1String("id")).toInteger(-1), rectOf(node), floating};
            return true;
        }
        // Only direct children of a floating_con inherit its floating state; deeper ones are
        // judged by their own type, "floating" value and list.
        const bool childrenFloat =
            floating && node.value(QLatin1String("type")).toString() == u"floating_con";
        for (const char* list : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(QLatin1String(list)).toArray()) {
                if (walk(child.toObject(),
                         childrenFloat || QByteArrayView(list) == "floating_nodes"))
                    return true;
            }
        }
        return false;
    };
    if (!walk(tree.toObject(), false) || found.id < 0) {
        // Not mapped yet: asked again until the deadline.
        m_retry.start();
        return;
    }
    if (!found.floating) {
        stop(QStringLiteral("the window is tiled; only a floating window can be placed"));
        return;
    }
    m_conId = found.id;
    measure();
}

void SwayPlacer::measure() {
    // Results of an earlier measurement are cleared, so a window missing from the new tree is
    // noticed instead of being placed by its old rectangle.
    m_step = Step::Measure;
    m_measured.reset();
    m_workspaces.clear();
    m_focusedWorkspace = QRect();
    m_pendingReplies = 2;
    // sway answers in order, so the tree read after the move shows the window at the pointer.
    if (m_mode == Mode::AtPointer) {
        send(runCommand, command(m_conId, QStringLiteral("move position cursor")));
        ++m_pendingReplies;
    }
    send(getTree, QByteArray());
    send(getWorkspaces, QByteArray());
}

// Runs when the last awaited reply is in, with the rectangle and the workspaces of the same round.
void SwayPlacer::finishMeasure() {
    if (!m_measured) {
        stop(QStringLiteral("the window left sway's tree"));
        return;
    }
    QRect usable = m_focusedWorkspace;
    // The window's centre picks the workspace. At the pointer on a bar the centre may lie in none
    // of them, and then the focused one is used.
    for (const QRect& workspace : std::as_const(m_workspaces)) {
        if (workspace.contains(m_measured->center())) {
            usable = workspace;
            break;
        }
    }
    if (!usable.isValid()) {
        stop(QStringLiteral("sway names no workspace for the window"));
        return;
    }
    QRect wanted = *m_measured;
    // Edges are kept only within the same area as last time. With a bottom edge at 1049, a window
    // 300 high sits at y = 750; shrunk to 200 it goes to 850, where clamping alone would leave it
    // at 750, off the bar.
    if (m_mode == Mode::KeepInside && m_lastUsable == usable) {
        // A window placed above a bar at the bottom stays on it as it grows or shrinks.
        if (m_lastPlacement.bottom() == usable.bottom())
            wanted.moveBottom(usable.bottom());
        if (m_lastPlacement.right() == usable.right())
            wanted.moveRight(usable.right());
    }
    const QPoint target = clampedPosition(wanted, usable);
    m_lastPlacement = QRect(target, m_measured->size());
    m_lastUsable = usable;
    // Already in place: no command is sent and the placement counts as done.
    if (target == m_measured->topLeft()) {
        finish();
        return;
    }
    // Tree rectangles use the coordinates of the whole output layout, so the move must be
    // absolute; a plain position would be taken relative to the workspace.
    m_step = Step::Move;
    send(runCommand,
         command(m_conId,
                 QStringLiteral("move absolute position %1 %2").arg(target.x()).arg(target.y())));
}

// stop comes first, so a slot on placed finds the placer Idle and may start a new placement. That
// start clears m_refitAfter, so the refit below does not replace it.
void SwayPlacer::finish() {
    stop();
    Q_EMIT placed(m_lastPlacement.topLeft());
    if (std::exchange(m_refitAfter, false))
        start(Mode::KeepInside, m_window);
}

void SwayPlacer::stop(const QString& failure) {
    m_retry.stop();
    m_deadline.stop();
    // Idle is set before the abort, so an error it raises is not reported. The abort also keeps
    // late replies of this placement away from the next one.
    m_step = Step::Idle;
    m_buffer.clear();
    m_socket.abort();
    if (!failure.isEmpty())
        Q_EMIT gaveUp(failure);
}

std::optional<QRect> SwayPlacer::windowRect(const QJsonValue& tree) const {
    std::optional<QRect> found;
    const std::function<bool(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        // The default of -2 differs from the -1 of an unset m_conId, so a node without an id never
        // matches.
        if (node.value(QLatin1String("id")).toInteger(-2) == m_conId) {
            found = rectOf(node);
            return true;
        }
        for (const char* list : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(QLatin1String(list)).toArray()) {
                if (walk(child.toObject()))
                    return true;
            }
        }
        return false;
    };
    walk(tree.toObject());
    return found;
}

// Outputs and workspaces are nodes too and are ruled out by type first.
bool SwayPlacer::matches(const QJsonObject& node) const {
    const QString type = node.value(QLatin1String("type")).toString();
    if (type != u"con" && type != u"floating_con")
        return false;
    // An X11 id decides alone. Being nonzero, it cannot match a container without a window, whose
    // id reads as 0.
    if (m_window.x11Id != 0)
        return quint64(node.value(QLatin1String("window")).toInteger()) == m_window.x11Id;
    // One process can have several windows, so the title must match as well as the pid.
    return node.value(QLatin1String("pid")).toInteger() == m_window.pid &&
           (m_window.appId.isEmpty() ||
            node.value(QLatin1String("app_id")).toString() == m_window.appId) &&
           node.value(QLatin1String("name")).toString() == m_window.title;
}
