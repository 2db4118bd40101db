/*
 * Finds the X11 tray through its selection and reads the text colour it publishes as a window
 * property. The free functions ask the server anew at each call and give 0 or no colour when
 * something is missing. The watcher keeps the last colour and the tray window it listens to;
 * native events about that window, or about a new tray, lead back to its update, which finds the
 * tray, selects its events, reads the colour and signals a change.
 */
#include "tray/XEmbedTray.h"

#include "tray/Logging.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Four colours of three channels each.
constexpr quint32 colorChannels = 12;

xcb_connection_t* connection() {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The screen number of DISPLAY (":0.1" -> 1), which the tray selection is named after.
int defaultScreenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    // Searched for after the colon, so dots in a host name don't count. ":0" has no dot there and
    // gives screen 0.
    const qsizetype dot = display.indexOf('.', colon + 1);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

// With onlyIfExists the server makes no new atom and answers none for an unknown name, which here
// means that no client has used it yet.
xcb_atom_t atom(xcb_connection_t* connection, const QByteArray& name, bool onlyIfExists) {
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, onlyIfExists ? 1 : 0, uint16_t(name.size()), name.constData()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray selectionName() {
    return "_NET_SYSTEM_TRAY_S" + QByteArray::number(defaultScreenNumber());
}

std::optional<QColor> readTextColor(xcb_connection_t* connection, xcb_window_t manager) {
    const xcb_atom_t colors = atom(connection, "_NET_SYSTEM_TRAY_COLORS", true);
    if (colors == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, manager, colors, XCB_ATOM_CARDINAL, 0, colorChannels),
        &error));
    // The tray may have gone between the two questions.
    std::free(error);
    // A property that is not set comes back with format 0 and ends here; a 32-bit one of another
    // type comes without value bytes and fails the count check.
    if (!reply || reply->format != 32)
        return std::nullopt;
    const auto* channels = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    return XEmbedTray::textColorFromChannels(channels, xcb_get_property_value_length(reply.get()) /
                                                           qsizetype(sizeof(quint32)));
}

} // namespace

namespace XEmbedTray {

quint32 manager() {
    xcb_connection_t* x = connection();
    if (!x)
        return 0;
    const xcb_atom_t selection = atom(x, selectionName(), true);
    if (selection == XCB_ATOM_NONE)
        return 0;
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, selection), nullptr));
    return owner ? owner->owner : 0;
}

std::optional<QColor> textColor() {
    xcb_connection_t* x = connection();
    const quint32 window = manager();
    return x && window ? readTextColor(x, window) : std::nullopt;
}

std::optional<QColor> textColorFromChannels(const quint32* channels, qsizetype count) {
    if (!channels || count < 3)
        return std::nullopt;
    // Each channel arrives in 32 bits but holds 16. A larger value is capped: 0x12345 becomes
    // 0xffff, where a bare cast would leave 0x2345.
    const auto channel = [&](int i) { return quint16(qMin<quint32>(channels[i], 0xffff)); };
    return QColor::fromRgba64(channel(0), channel(1), channel(2));
}

} // namespace XEmbedTray

TrayColorWatcher::TrayColorWatcher(QObject* parent)
    : QObject(parent) {
    xcb_connection_t* x = connection();
    if (!x)
        return;
    // Made here if no tray has made them yet, so that their events can be told apart.
    m_colorsAtom = atom(x, "_NET_SYSTEM_TRAY_COLORS", false);
    m_managerAtom = atom(x, "MANAGER", false);
    // Reached only with an X11 connection. The destructor can remove the filter regardless, as Qt
    // ignores the request for one that isn't installed.
    QCoreApplication::instance()->installNativeEventFilter(this);
    update();
}

TrayColorWatcher::~TrayColorWatcher() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TrayColorWatcher::update() {
    xcb_connection_t* x = connection();
    if (!x)
        return;
    const quint32 window = XEmbedTray::manager();
    // Events are selected before the colour is read, so a change that falls just after the reading
    // is still reported.
    watch(window);
    const std::optional<QColor> color = window ? readTextColor(x, window) : std::nullopt;
    if (color == m_textColor)
        return;
    m_textColor = color;
    qCInfo(lcTray).noquote()
        << (color ? QStringLiteral("the tray's text colour is %1").arg(color->name())
                  : QStringLiteral("the tray names no text colour"));
    Q_EMIT textColorChanged();
}

void TrayColorWatcher::watch(quint32 manager) {
    // Set even for 0, so late events from the former tray window match nothing.
    m_watched = manager;
    xcb_connection_t* x = connection();
    if (!x || !manager)
        return;
    // Added to what this connection selects there already: Qt listens to the tray's structure,
    // and when it docks an icon it selects that alone, so this is checked again each time.
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, manager), nullptr));
    if (!attributes || (attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE))
        return;
    // The server replaces this connection's whole mask, so the bits it had are sent along;
    // otherwise Qt would stop hearing about the tray window.
    const quint32 mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
    // A checked request hands its error back here, if the window has gone meanwhile, instead of
    // sending it into Qt's event loop.
    std::free(xcb_request_check(
        x, xcb_change_window_attributes_checked(x, manager, XCB_CW_EVENT_MASK, &mask)));
}

bool TrayColorWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client, as tray announcements are; it is masked out
    // so they match the same cases.
    switch (event->response_type & ~0x80) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        if (notify->window == m_watched && notify->atom == m_colorsAtom)
            update();
        break;
    }
    case XCB_DESTROY_NOTIFY:
        if (static_cast<const xcb_destroy_notify_event_t*>(message)->window == m_watched)
            QTimer::singleShot(0, this, &TrayColorWatcher::update);
        break;
    case XCB_CLIENT_MESSAGE:
        // A new tray announces itself; Qt docks the icon there in its own handling of this.
        if (static_cast<const xcb_client_message_event_t*>(message)->type == m_managerAtom)
            QTimer::singleShot(0, this, &TrayColorWatcher::update);
        break;
    default:
        break;
    }
    // False passes the event on, since Qt needs the same events for its own tray icon.
    return false;
}
