// Implements: the CLIPBOARD selection read as UTF8_STRING with a deadline.
// See platform/x11/clipboard_reader.hpp.
#include "platform/x11/clipboard_reader.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "linux/os_error.hpp"
#include "x11/xcb_connection.hpp"

namespace platform::x11 {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Atoms {
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t utf8_string = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    /// Where owners put the text, on the reader's window.
    xcb_atom_t text = XCB_NONE;
    /// Touched for a server timestamp.
    xcb_atom_t timestamp = XCB_NONE;
};

tl::expected<Atoms, PlatformError> intern_atoms(xcb_connection_t* c) {
    constexpr std::array kNames{"CLIPBOARD", "UTF8_STRING", "INCR", "SKF_CLIPBOARD_TEXT",
                                "SKF_CLIPBOARD_TIME"};
    std::array<xcb_intern_atom_cookie_t, kNames.size()> cookies{};
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        cookies[i] = xcb_intern_atom(
            c, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(kNames[i])), kNames[i]);
    }
    std::array<xcb_atom_t, kNames.size()> atoms{};
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const XcbPtr<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(c, cookies[i], nullptr)};
        if (!reply) {
            return linux_os::failure(fmt::format("the atom {} could not be interned", kNames[i]));
        }
        atoms[i] = reply->atom;
    }
    return Atoms{atoms[0], atoms[1], atoms[2], atoms[3], atoms[4]};
}

template <typename Event>
const Event& as(const xcb_generic_event_t& event) {
    return reinterpret_cast<const Event&>(event);
}

std::uint8_t kind(const xcb_generic_event_t& event) {
    return event.response_type & 0x7f;  // the top bit marks a sent event
}

struct PropertyValue {
    xcb_atom_t type = XCB_NONE;
    std::string bytes;
    /// More than the bound asked for.
    bool longer = false;
};

class X11ClipboardReader final : public ClipboardReader {
  public:
    X11ClipboardReader(XcbConnection connection, xcb_window_t window, Atoms atoms)
        : connection_(std::move(connection)), window_(window), atoms_(atoms) {}

    tl::expected<std::optional<std::string>, PlatformError> read_text(
        std::chrono::milliseconds timeout, std::size_t max_bytes) override {
        const auto deadline = SteadyClock::now() + timeout;
        drop_pending_events();
        auto* c = connection_.get();
        xcb_delete_property(c, window_, atoms_.text);
        const auto time = server_time(deadline);
        if (!time) {
            return gave_up(timeout);
        }
        // With a real time, not CurrentTime: the answer carries it, which
        // tells it from a late answer to a read that gave up.
        xcb_convert_selection(c, window_, atoms_.clipboard, atoms_.utf8_string, atoms_.text, *time);
        xcb_flush(c);
        const auto answer = wait_for(deadline, [&](const xcb_generic_event_t& e) {
            if (kind(e) != XCB_SELECTION_NOTIFY) {
                return false;
            }
            const auto& notify = as<xcb_selection_notify_event_t>(e);
            return notify.requestor == window_ && notify.selection == atoms_.clipboard &&
                   notify.time == *time;
        });
        if (!answer) {
            return gave_up(timeout);
        }
        // No property: nobody owns the clipboard or it holds no text.
        if (as<xcb_selection_notify_event_t>(*answer).property == XCB_NONE) {
            return std::nullopt;
        }
        auto value = take_text_property(max_bytes);
        if (!value) {
            return tl::make_unexpected(value.error());
        }
        // Its value is only a lower bound of the length: not checked.
        if (value->type == atoms_.incr) {
            return take_increments(deadline, timeout, max_bytes);
        }
        if (value->longer) {
            return too_long(max_bytes);
        }
        if (value->type != atoms_.utf8_string) {
            return std::nullopt;
        }
        return std::optional(std::move(value->bytes));
    }

  private:
    void drop_pending_events() {
        while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection_.get())}) {
        }
    }

    tl::unexpected<PlatformError> gave_up(std::chrono::milliseconds timeout) const {
        if (connection_.broken()) {
            return linux_os::failure("the connection to the X server was lost");
        }
        return linux_os::failure(fmt::format(
            "the clipboard's owner did not hand its text over within {} ms", timeout.count()));
    }

    /// The first event the test accepts, dropping the others; null when the
    /// deadline passes first or the link breaks.
    template <typename Test>
    XcbPtr<xcb_generic_event_t> wait_for(SteadyClock::time_point deadline, const Test& accepts) {
        auto* c = connection_.get();
        for (;;) {
            while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
                if (accepts(*event)) {
                    return event;
                }
            }
            const auto left = deadline - SteadyClock::now();
            if (connection_.broken() || left <= SteadyClock::duration::zero()) {
                return nullptr;
            }
            pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            poll(&readable, 1, static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX)));
        }
    }

    /// The server's time now, from the notice of a change to a property.
    std::optional<xcb_timestamp_t> server_time(SteadyClock::time_point deadline) {
        auto* c = connection_.get();
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window_, atoms_.timestamp, XCB_ATOM_INTEGER,
                            32, 0, nullptr);
        xcb_flush(c);
        const auto notice = wait_for(deadline, [&](const xcb_generic_event_t& e) {
            return kind(e) == XCB_PROPERTY_NOTIFY &&
                   as<xcb_property_notify_event_t>(e).window == window_ &&
                   as<xcb_property_notify_event_t>(e).atom == atoms_.timestamp;
        });
        if (!notice) {
            return std::nullopt;
        }
        return as<xcb_property_notify_event_t>(*notice).time;
    }

    /// Reads and deletes the text property, up to one byte past the bound;
    /// deleting it is what asks an owner sending in parts for the next one.
    tl::expected<PropertyValue, PlatformError> take_text_property(std::size_t max_bytes) {
        auto* c = connection_.get();
        // In 32-bit units.
        const auto units =
            static_cast<std::uint32_t>(std::min<std::size_t>(max_bytes / 4 + 1, UINT32_MAX / 4));
        const XcbPtr<xcb_get_property_reply_t> reply{xcb_get_property_reply(
            c, xcb_get_property(c, 1, window_, atoms_.text, XCB_GET_PROPERTY_TYPE_ANY, 0, units),
            nullptr)};
        if (!reply) {
            return linux_os::failure(connection_.broken()
                                         ? "the connection to the X server was lost"
                                         : "the clipboard's text could not be read");
        }
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
        const bool longer = reply->bytes_after > 0 || length > max_bytes;
        if (longer) {
            // Left unread, it would not be deleted.
            xcb_delete_property(c, window_, atoms_.text);
        }
        return PropertyValue{reply->type, std::string(data, length), longer};
    }

    static tl::unexpected<PlatformError> too_long(std::size_t max_bytes) {
        return linux_os::failure(
            fmt::format("the clipboard's text is longer than {} bytes", max_bytes));
    }

    /// A long text in parts, each announced by a new value of the property
    /// and ended by an empty one.
    tl::expected<std::optional<std::string>, PlatformError> take_increments(
        SteadyClock::time_point deadline, std::chrono::milliseconds timeout,
        std::size_t max_bytes) {
        std::string text;
        bool all_text = true;
        for (;;) {
            const auto notice = wait_for(deadline, [&](const xcb_generic_event_t& e) {
                if (kind(e) != XCB_PROPERTY_NOTIFY) {
                    return false;
                }
                const auto& property = as<xcb_property_notify_event_t>(e);
                return property.window == window_ && property.atom == atoms_.text &&
                       property.state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!notice) {
                return gave_up(timeout);
            }
            auto part = take_text_property(max_bytes - text.size());
            if (!part) {
                return tl::make_unexpected(part.error());
            }
            if (part->longer) {
                return too_long(max_bytes);
            }
            if (part->bytes.empty()) {
                return all_text ? std::optional(std::move(text)) : std::nullopt;
            }
            all_text = all_text && part->type == atoms_.utf8_string;
            text += part->bytes;
        }
    }

    XcbConnection connection_;
    xcb_window_t window_;
    Atoms atoms_;
};

}  // namespace

tl::expected<std::unique_ptr<ClipboardReader>, PlatformError> open_clipboard_reader() {
    auto connection = XcbConnection::open();
    if (!connection) {
        return tl::make_unexpected(connection.error());
    }
    auto* c = connection->get();
    auto atoms = intern_atoms(c);
    if (!atoms) {
        return tl::make_unexpected(atoms.error());
    }
    // Unmapped and input-only: it only receives the owner's answers and the
    // notices of its own properties.
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    const XcbPtr<xcb_generic_error_t> error{xcb_request_check(
        c, xcb_create_window_checked(c, 0, window, connection->root(), 0, 0, 1, 1, 0,
                                     XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                     XCB_CW_EVENT_MASK, &events))};
    if (error) {
        return linux_os::failure(fmt::format(
            "the clipboard's window could not be made (X error {})", error->error_code));
    }
    return std::make_unique<X11ClipboardReader>(std::move(*connection), window, *atoms);
}

}  // namespace platform::x11
