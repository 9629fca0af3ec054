/*
 * Encodes arguments and decodes replies field by field, with no tags or padding between values.
 * Writer and reader therefore have to agree on order and width, and one wrong field shifts the
 * rest. Reads go through take, which checks the bounds and moves the position on.
 */
#include "ui_wire.hpp"

namespace luskoxr_native::test_support {

// The length prefix counts bytes, not letters, and no terminator is written.
ArgumentWriter& ArgumentWriter::text(std::string_view value) {
    put(static_cast<std::int32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
}

// put takes each width from the field's type, so changing a member's type changes the wire form.
// Booleans take one byte and the two enums four. A window with names of 4 and 6 bytes comes to 54
// + 10 = 64 bytes.
ArgumentWriter& ArgumentWriter::rendering_window(const common_skf::RenderingWindow& window) {
    put(window.id).text(window.name).text(window.friendly_name);
    put(window.x).put(window.y).put(window.width).put(window.height);
    put(window.rotation).put(window.scale_factor).put(window.frequency).put(window.is_primary);
    put(window.properties.enabled);
    put(static_cast<std::int32_t>(window.properties.capture_resolution));
    put(static_cast<std::int32_t>(window.properties.capture_fps));
    return *this;
}

// Subtracting avoids the overflow that position_ + count could have, and holds because position_
// never passes the size. With 2 bytes left, a request for 4 throws and leaves the position where
// it was.
std::span<const std::uint8_t> ReplyReader::take(std::size_t count) {
    if (message_.size() - position_ < count) {
        throw std::out_of_range("the message ended early");
    }
    const auto bytes = message_.subspan(position_, count);
    position_ += count;
    return bytes;
}

// A length of zero or below gives an empty text and takes no further bytes.
std::string ReplyReader::text() {
    const auto length = get<std::int32_t>();
    if (length <= 0) {
        return {};
    }
    const auto bytes = take(static_cast<std::size_t>(length));
    return {bytes.begin(), bytes.end()};
}

// The hint is read and dropped, so the position ends up past all 12 bytes.
std::uint64_t ReplyReader::new_handle() {
    const auto id = get<std::uint64_t>();
    (void)get<std::int32_t>();
    return id;
}

// Mirrors ArgumentWriter::rendering_window; the two must change together. Enum numbers are cast
// without a range check.
common_skf::RenderingWindow ReplyReader::rendering_window() {
    common_skf::RenderingWindow window;
    window.id = get<std::uint32_t>();
    window.name = text();
    window.friendly_name = text();
    window.x = get<std::int32_t>();
    window.y = get<std::int32_t>();
    window.width = get<std::uint32_t>();
    window.height = get<std::uint32_t>();
    window.rotation = get<float>();
    window.scale_factor = get<double>();
    window.frequency = get<float>();
    window.is_primary = get<bool>();
    window.properties.enabled = get<bool>();
    window.properties.capture_resolution = static_cast<common_skf::Resolution>(get<std::int32_t>());
    window.properties.capture_fps = static_cast<common_skf::Fps>(get<std::int32_t>());
    return window;
}

ArDeviceItem ReplyReader::ar_device() {
    ArDeviceItem device;
    device.id = text();
    device.name = text();
    device.device_type_name = text();
    device.vendor_id = get<std::uint16_t>();
    device.product_id = get<std::uint16_t>();
    device.device_type = get<std::int32_t>();
    return device;
}

// The variant decides which payload follows. For the others only the number is read, so bytes left
// behind show up through at_end.
ClientMessageItem ReplyReader::client_message() {
    ClientMessageItem item;
    item.variant = get<std::int32_t>();
    switch (item.variant) {
        case 4:  // AddDisplay
            item.width = get<float>();
            item.height = get<float>();
            break;
        case 6:  // RemoveDisplay
        case 7:  // CopyDisplay
            item.window = rendering_window();
            break;
        default:
            break;
    }
    return item;
}

// Fields that the variant does not use keep their defaults, which lets a test compare whole items.
FusionEventItem ReplyReader::fusion_event() {
    FusionEventItem item;
    item.variant = get<std::int32_t>();
    switch (item.variant) {
        case 0:  // CalibrationProgress
            item.progress = get<float>();
            break;
        case 1:  // CalibrationStarted
        case 2:  // Calibrated
            item.flag = get<bool>();
            break;
        case 3:  // GlassConnected
        case 4:  // GlassDisconnected
        case 6:  // Error
            item.text = text();
            break;
        case 5:  // UpdateImu
            // The payload is a new object's id, read in the same form as in a constructor's reply.
            item.quat_handle = new_handle();
            break;
        default:
            break;
    }
    return item;
}

Bytes success_with(const ArgumentWriter& values) {
    // Braces make this a vector holding one zero byte; it is not a size.
    Bytes reply{0};
    reply.insert(reply.end(), values.bytes().begin(), values.bytes().end());
    return reply;
}

// Kind 1 with "no" gives 01 02000000 6E 6F, 7 bytes in all.
Bytes reply_with_text(std::uint8_t kind, std::string_view text) {
    ArgumentWriter values;
    values.text(text);
    Bytes reply{kind};
    reply.insert(reply.end(), values.bytes().begin(), values.bytes().end());
    return reply;
}

}  // namespace luskoxr_native::test_support
