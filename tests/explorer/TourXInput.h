#pragma once
// Input that reaches the tour's windows from the X server, as a user's clicks and a window
// manager's close requests do: sent on a connection of the tour's own, so that it waits in the
// program's X queue while the program blocks in a call.

#include <gtest/gtest.h>

#include <QPoint>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pelk::test::tour {

class TXServerInput
{
public:
    TXServerInput() : FConnection(xcb_connect(nullptr, nullptr))
    {
        EXPECT_EQ(xcb_connection_has_error(FConnection), 0) << "no X display";
    }
    ~TXServerInput() { xcb_disconnect(FConnection); }
    TXServerInput(const TXServerInput&) = delete;
    TXServerInput& operator=(const TXServerInput&) = delete;

    /// A left click in the middle of the widget. A synthetic event without event mask goes to the
    /// client that made the window, the program.
    void Click(const QWidget* widget)
    {
        const QWidget* window = widget->window();
        const QPoint local = widget->mapTo(window, widget->rect().center());
        const QPoint global = widget->mapToGlobal(widget->rect().center());
        for (const bool press : {true, false}) {
            xcb_button_press_event_t event;
            std::memset(&event, 0, sizeof event);
            event.response_type = press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
            event.detail = 1;
            event.time = XCB_CURRENT_TIME;
            event.root = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
            event.event = xcb_window_t(window->winId());
            event.root_x = qint16(global.x());
            event.root_y = qint16(global.y());
            event.event_x = qint16(local.x());
            event.event_y = qint16(local.y());
            event.state = press ? 0 : XCB_BUTTON_MASK_1;
            event.same_screen = 1;
            xcb_send_event(FConnection, 0, event.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        }
        Sync();
    }

    /// The window manager's close request (WM_DELETE_WINDOW), as its title bar's close button sends it.
    void CloseRequest(const QWidget* widget)
    {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(widget->window()->winId());
        event.type = Atom("WM_PROTOCOLS");
        event.data.data32[0] = Atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(FConnection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        Sync();
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(FConnection, 0, std::uint16_t(std::strlen(name)), name);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(FConnection, cookie, nullptr), &std::free);
        EXPECT_NE(reply, nullptr) << name;
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    /// A round trip: the server has handled every event sent before it returns.
    void Sync()
    {
        std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }

    xcb_connection_t* FConnection;
};

} // namespace pelk::test::tour
