// Decodes arbitrary argument buffers as the exported interface does. The
// first byte picks an argument shape of the function table, the rest is the
// buffer. Whatever decodes and can be written is written, read back and
// written again: the two encodings must be the same bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/codec/ipc_message_codecs.hpp"
#include "api/codec/value_codecs.hpp"
#include "api/codec/wire_codec.hpp"
#include "api/records/mouse_event_handler_config.hpp"
#include "api/records/udp_config.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/display_manager.hpp"
#include "common_skf/rendering_window.hpp"
#include "virtual_display/virtual_display_request.hpp"

namespace {

using namespace luskoxr_native;
using Buffer = std::span<const std::uint8_t>;

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::vector<std::uint8_t> encode(const auto& value) {
    WireWriter writer;
    write_value(writer, value);
    const auto bytes = writer.bytes().subspan(1);  // after the kind byte
    return {bytes.begin(), bytes.end()};
}

template <typename T>
void check(Buffer buffer) {
    WireReader reader(buffer);
    const auto value = read_value<T>(reader);
    require(reader.position() <= buffer.size());
    if constexpr (WireWritable<T>) {
        if (!value) {
            return;
        }
        const auto first = encode(*value);
        WireReader again(first);
        const auto back = read_value<T>(again);
        require(back && again.position() == first.size());
        if constexpr (std::is_same_v<T, common_skf::DisplayPositions>) {
            // A hash map's iteration order may differ between two equal maps.
            require(*back == *value);
        } else {
            require(encode(*back) == first);
        }
    }
}

void check_stream_sink(Buffer buffer) {
    WireReader reader(buffer);
    (void)reader.read_stream_sink();
    require(reader.position() <= buffer.size());
}

void check_handle_id(Buffer buffer) {
    WireReader reader(buffer);
    (void)reader.read_handle_id();
    require(reader.position() <= buffer.size());
}

using Shape = void (*)(Buffer);

constexpr std::array<Shape, 18> kShapes{
    check<std::optional<glasses_drivers::ArDeviceType>>,
    check<MouseEventHandlerConfig>,
    check<UdpConfig>,
    check<std::string>,
    check<virtual_display::VirtualDisplayRequest>,
    check<std::uint32_t>,
    check<common_skf::CliArgs>,
    check<common_skf::WindowHandle>,
    check<std::pair<std::int32_t, std::int32_t>>,
    check<common_skf::Fps>,
    check<common_skf::RenderingWindow>,
    check<std::tuple<common_skf::RenderingWindow, std::int32_t, std::int32_t>>,
    check<common_skf::Resolution>,
    check<std::tuple<std::string, std::optional<std::string>, std::string>>,
    check<common_skf::DisplayPositions>,
    check_stream_sink,
    check_handle_id,
    check<ipc_messages::ServerMessage>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    kShapes[data[0] % kShapes.size()](Buffer(data + 1, size - 1));
    return 0;
}
