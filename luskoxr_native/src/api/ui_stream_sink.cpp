/*
 * Encodes stream items and posts them to one port. The port sits in a shared Stream whose
 * destructor posts the end mark, so the end goes out once, when the last holder lets go.
 */
#include "api/ui_stream_sink.hpp"

#include "api/port_post.hpp"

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
    // An error is an ordinary item of its own kind; posting it does not end the stream.
    WireWriter item(ReplyKind::Error);
    item.write_text(text);
    return post(item);
}

tl::expected<void, std::string> FusionEventSink::post(const ar_bridge::FusionEvent& event,
                                                      const QuatRegistrar& register_quat) const {
    WireWriter item;
    write_fusion_event(item, event, register_quat);
    return sink_.post(item);
}

}  // namespace luskoxr_native
