#pragma once

#include <cstddef>
#include <string_view>

#include "api/codec/wire_codec.hpp"
#include "common_skf/window_handle.hpp"
#include "glasses_drivers/ar_device_type.hpp"

// Wire forms of the interface's values that have no field or variant table
// of their own. Include this header wherever such a value is read or written.

namespace luskoxr_native {

/// Kinds 0 to 6. The "no kind" byte never travels: where the interface takes
/// a kind, the argument is optional and its absence stands for that byte.
template <>
struct WireEnum<glasses_drivers::ArDeviceType> {
    static constexpr std::string_view name = "ArDeviceType";
    static constexpr std::size_t count =
        static_cast<std::size_t>(glasses_drivers::ArDeviceType::RayNeo) + 1;
};

/// Read only. The wire names the fields apart from the position as spare
/// ones; they are kept, though the monitor lookup reads only the position.
template <>
struct WireCodec<common_skf::WindowHandle> {
    static constexpr std::size_t min_size = 26;
    static WireStatus read(WireReader& reader, common_skf::WindowHandle& out) {
        return detail::read_all(reader, out.name, out.physical_height, out.physical_width,
                                out.physical_position, out.refresh_rate_millihertz,
                                out.scale_factor);
    }
};

}  // namespace luskoxr_native
