// X11: the window is asked for its attributes; a window another client destroyed has
// none. Qt is not told of such a destruction, only that the window is no longer shown.

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>

#include "platform/WindowPresence.h"

namespace kq {

bool NativeWindowExists(QWindow& window) {
    auto* x11 = qGuiApp == nullptr ? nullptr
                                   : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 == nullptr ? nullptr : x11->connection();
    if (connection == nullptr) {
        return true;  // not on X11: nothing to ask
    }
    const xcb_get_window_attributes_cookie_t cookie =
        xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window.winId()));
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, cookie, &error);
    const bool exists = reply != nullptr;
    std::free(reply);  // both are the library's malloc'd answers
    std::free(error);
    return exists;
}

}  // namespace kq
