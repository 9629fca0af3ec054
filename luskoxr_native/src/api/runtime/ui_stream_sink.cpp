/*
 * Builds the messages of a user interface stream and posts them to the port of one shared Stream,
 * whose destructor posts the end message. For fusion events an orientation is lent out while the
 * item is encoded and taken back when the post fails.
 */
#include "api/runtime/ui_stream_sink.hpp"

#include <memory>
#include <optional>

#include "api/runtime/port_post.hpp"

namespace luskoxr_native {

UiStreamSink::UiStreamSink(std::int64_t port) : stream_(std::make_shared<const Stream>(port)) {}

UiStreamSink::Stream::~Stream() {
    const WireWriter end(ReplyKind::StreamEnd);
    // Nobody is left to tell when the end cannot be posted.
    (void)post_to_port(port, end.bytes());
}

tl::expected<void, std::string> UiStreamSink::post(const WireWriter& item) const {
    return post_to_port(stream_->port, item.bytes());
}

tl::expected<void, std::string> UiStreamSink::post_error(std::string_view text) const {
    WireWriter item(ReplyKind::Error);
    item.write_text(text);
    return post(item);
}

tl::expected<void, std::string> FusionEventSink::post(
    const ar_bridge::FusionEvent& event, HandleTable<ar_bridge::Quat>& quats) const {
    std::optional<std::uint64_t> registered;
    WireWriter item;
    write_fusion_event(item, event, [&](const ar_bridge::Quat& orientation) {
        // The item carries the id, so the handle has to exist before the message is complete;
        // registered stays empty when this callback is not invoked.
        registered = quats.insert(std::make_shared<ar_bridge::Quat>(orientation));
        return *registered;
    });
    auto posted = sink_.post(item);
    if (!posted && registered) {
        (void)quats.release(*registered);
    }
    return posted;
}

}  // namespace luskoxr_native
