#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "api/codec/fusion_event_codec.hpp"
#include "api/codec/ipc_message_codecs.hpp"
#include "api/codec/value_codecs.hpp"
#include "api/codec/wire_codec.hpp"
#include "api/codec/wire_writer.hpp"
#include "api/records/ar_device.hpp"
#include "api/runtime/handle_table.hpp"
#include "ar_bridge/fusion_event.hpp"
#include "ar_bridge/quat.hpp"

namespace luskoxr_native {

/// The library's end of one stream of the user interface, named by its port.
/// Copies share the stream: the service that stored it and every task that
/// took one. When the last copy goes, the stream-end message (kind 2 alone)
/// is posted, exactly once. Posting is safe from any thread; a failed post
/// gives its text for the holder to log.
class UiStreamSink {
  public:
    explicit UiStreamSink(std::int64_t port);

    std::int64_t port() const noexcept { return stream_->port; }

    /// A value item: `item` is a writer begun as a success message.
    [[nodiscard]] tl::expected<void, std::string> post(const WireWriter& item) const;
    /// An error item: kind 1 and the text. The stream goes on.
    [[nodiscard]] tl::expected<void, std::string> post_error(std::string_view text) const;

  private:
    struct Stream {
        std::int64_t port;
        explicit Stream(std::int64_t p) : port(p) {}
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        ~Stream();
    };
    std::shared_ptr<const Stream> stream_;
};

/// A stream of one item type.
template <WireWritable T>
class StreamSinkOf {
  public:
    explicit StreamSinkOf(UiStreamSink sink) : sink_(std::move(sink)) {}

    [[nodiscard]] tl::expected<void, std::string> post(const T& item) const {
        WireWriter writer;
        write_value(writer, item);
        return sink_.post(writer);
    }
    [[nodiscard]] tl::expected<void, std::string> post_error(std::string_view text) const {
        return sink_.post_error(text);
    }
    const UiStreamSink& sink() const noexcept { return sink_; }

  private:
    UiStreamSink sink_;
};

using ClientMessageSink = StreamSinkOf<ipc_messages::ClientMessage>;
using ArDeviceListSink = StreamSinkOf<std::vector<ArDevice>>;

/// The fusion-event stream: an orientation item carries a new Quat handle.
class FusionEventSink {
  public:
    explicit FusionEventSink(UiStreamSink sink) : sink_(std::move(sink)) {}

    /// An orientation goes into `quats` first; when the item cannot be
    /// posted nobody learns its id, so that handle is released at once.
    [[nodiscard]] tl::expected<void, std::string> post(
        const ar_bridge::FusionEvent& event, HandleTable<ar_bridge::Quat>& quats) const;
    [[nodiscard]] tl::expected<void, std::string> post_error(std::string_view text) const {
        return sink_.post_error(text);
    }
    const UiStreamSink& sink() const noexcept { return sink_; }

  private:
    UiStreamSink sink_;
};

}  // namespace luskoxr_native
