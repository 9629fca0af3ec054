/*
 * Owns the X clipboard and answers paste requests with the offered text, whole or in parts by the
 * INCR protocol. The constructor connects, claims the selection and starts a thread; from then on
 * serve() alone uses the connection, until the destructor sets stop_ and joins. If the connection
 * fails, no thread is started and the clipboard is not claimed.
 */
#include "platform/fake/x11_clipboard_owner.hpp"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <xcb/xcb.h>

namespace platform::fake {

namespace {

// The 0 asks the server to create the atom if it does not exist yet. A failed request gives
// XCB_NONE.
xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// Waits for a reply, and the server handles a connection's requests in order, so everything sent
// before this call has been processed when it returns.
xcb_window_t selection_owner(xcb_connection_t* c, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t owner = reply != nullptr ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
}

void put_text(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
              std::string_view bytes) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

}  // namespace

struct X11ClipboardOwner::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t utf8_string = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    /// The INCR transfer under way: where it goes and how far it got.
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    std::size_t sent = 0;
    std::size_t parts = 0;

    // Also runs after a failed connect, since xcb_connect returns an error object rather than null
    // and that too must be released.
    ~Connection() { xcb_disconnect(c); }
};

X11ClipboardOwner::X11ClipboardOwner(ClipboardOffer offer)
    : offer_(std::move(offer)), x_(std::make_unique<Connection>()) {
    x_->c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x_->c) != 0) {
        return;
    }
    xcb_connection_t* c = x_->c;
    x_->clipboard = intern(c, "CLIPBOARD");
    x_->utf8_string = intern(c, "UTF8_STRING");
    x_->incr = intern(c, "INCR");
    x_->window = xcb_generate_id(c);
    xcb_create_window(c, 0, x_->window, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0,
                      1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, x_->window, x_->clipboard, XCB_CURRENT_TIME);
    // Claiming a selection has no reply of its own, so ownership is confirmed by asking who holds
    // it.
    owns_ = selection_owner(c, x_->clipboard) == x_->window;
    // Started last, so the thread finds the atoms and the window already set.
    thread_ = std::thread([this] { serve(); });
}

X11ClipboardOwner::~X11ClipboardOwner() {
    // The loop sleeps at most about 10 ms at a time, so the join is short. The connection is
    // released after it, with the members.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void X11ClipboardOwner::clear_clipboard() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_atom_t clipboard = intern(c, "CLIPBOARD");
    xcb_set_selection_owner(c, XCB_NONE, clipboard, XCB_CURRENT_TIME);
    // The answer is not needed; the round trip makes sure the server has dropped the owner before
    // the connection closes.
    selection_owner(c, clipboard);
    xcb_disconnect(c);
}

void X11ClipboardOwner::serve() {
    Connection& x = *x_;
    const auto answer = [&](const xcb_selection_request_event_t& request) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        // An empty property tells the requestor that the conversion was refused. It stays so for
        // targets other than UTF8_STRING and when no text is offered.
        notify.property = XCB_NONE;
        if (request.target == x.utf8_string && offer_.text) {
            notify.property = request.property;
            if (offer_.text->size() <= offer_.part_bytes) {
                put_text(x.c, request.requestor, request.property, x.utf8_string, *offer_.text);
            } else {
                // The requestor's deleting the property asks for each part.
                const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                // The window belongs to another client, so its property events arrive here only
                // once they are selected. This must come before the notify, or the first deletion
                // could be missed.
                xcb_change_window_attributes(x.c, request.requestor, XCB_CW_EVENT_MASK, &events);
                const auto size = static_cast<std::uint32_t>(offer_.text->size());
                // An INCR transfer opens with the total size as a single 32-bit value. Just one
                // transfer is tracked, so a new large request takes the place of one under way.
                xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                    x.incr, 32, 1, &size);
                x.requestor = request.requestor;
                x.property = request.property;
                x.sent = 0;
                x.parts = 0;
            }
        }
        char event[32] = {};  // every event is 32 bytes on the wire
        std::memcpy(event, &notify, sizeof notify);
        // Sent after the property is written, because the requestor reads it as soon as it is
        // notified.
        xcb_send_event(x.c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
        ++answered_;
    };
    // Sends the next part each time the requestor deletes the last one. With 100 bytes and
    // part_bytes of 40, the parts are 40, 40, 20 and then an empty one that marks the end.
    const auto send_part = [&](const xcb_property_notify_event_t& notice) {
        // Writing a part raises a property event too, but with the new-value state; without this
        // test the owner would answer its own writes. The limit on parts also counts the empty
        // one, so a low limit leaves the transfer hanging.
        if (notice.state != XCB_PROPERTY_DELETE || notice.window != x.requestor ||
            notice.atom != x.property || x.parts >= offer_.parts_before_stalling) {
            return;
        }
        const std::string_view rest = std::string_view(*offer_.text).substr(x.sent);
        const std::string_view part = rest.substr(0, std::min(rest.size(), offer_.part_bytes));
        put_text(x.c, x.requestor, x.property, x.utf8_string, part);
        x.sent += part.size();
        ++x.parts;
        ++parts_sent_;
        // Forgetting the requestor makes the deletion of the final empty part go unanswered.
        if (part.empty()) {
            x.requestor = XCB_NONE;
        }
    };
    // An event already read waits while the owner is paused.
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event{nullptr, &std::free};
    while (!stop_) {
        if (!event) {
            event.reset(xcb_poll_for_event(x.c));
        }
        if (paused_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (!event) {
            pollfd readable{xcb_get_file_descriptor(x.c), POLLIN, 0};
            // The wait is cut at 10 ms so that stop_ and paused_ are noticed when no event comes.
            poll(&readable, 1, 10);
            continue;
        }
        // The top bit only marks events that a client sent with SendEvent, so it is masked off
        // before the type is compared.
        switch (event->response_type & 0x7f) {
            case XCB_SELECTION_REQUEST:
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event.get()));
                break;
            case XCB_PROPERTY_NOTIFY:
                send_part(*reinterpret_cast<xcb_property_notify_event_t*>(event.get()));
                break;
            default:
                break;
        }
        event.reset();
        // Requests are buffered by xcb; without the flush an answer could sit unsent while the
        // loop waits for the next event.
        xcb_flush(x.c);
    }
}

}  // namespace platform::fake
