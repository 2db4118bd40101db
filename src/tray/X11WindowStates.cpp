/*
 * Adds two states to a window's _NET_WM_STATE property through Qt's own X11 connection. The atoms
 * are looked up first, then the list on the window is read, completed and written back whole.
 * Without an X11 connection, or when an atom cannot be had, nothing is written.
 */
#include "tray/X11WindowStates.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name, uint16_t length) {
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, length, name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// N counts the closing zero of the literal, which is no part of an atom's name: "ABC" has N 4 and
// is sent with length 3.
template <std::size_t N> xcb_atom_t atom(xcb_connection_t* connection, const char (&name)[N]) {
    return atom(connection, name, uint16_t(N - 1));
}

} // namespace

void skipTaskbarAndPager(QWidget* window) {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window || window->isVisible())
        return;
    // winId() creates the native window if there is none yet, so the property can be set before
    // the first showing.
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t property = atom(connection, "_NET_WM_STATE");
    const std::array<xcb_atom_t, 2> states{atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                           atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (property == XCB_ATOM_NONE || states[0] == XCB_ATOM_NONE || states[1] == XCB_ATOM_NONE)
        return;
    // Added to what is there, once: a state another part of the program set stays. Sent before
    // Qt's own read of the property on showing, over the same connection, so Qt finds them.
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, property, XCB_ATOM_ATOM, 0, 1024),
        nullptr));
    std::vector<xcb_atom_t> atoms;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        // The length is in bytes and an atom takes four: 8 bytes are two atoms.
        atoms.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
    }
    for (const xcb_atom_t state : states) {
        if (std::find(atoms.cbegin(), atoms.cend(), state) == atoms.cend())
            atoms.push_back(state);
    }
    // Replacing drops the old list, so atoms must hold the states read above as well.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.data());
    xcb_flush(connection);
}
