#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "glasses_drivers/fake/fake_hid.hpp"
#include "glasses_drivers/fake/fake_tcp.hpp"
#include "glasses_drivers/glasses_env.hpp"
#include "glasses_drivers/glasses_error.hpp"
#include "glasses_drivers/hid_context.hpp"
#include "platform/fake/fake_clock.hpp"

namespace glasses_drivers::fake {

/// Fake HID library, connector and clock behind one environment. Glasses
/// opened from it must be released before it.
struct DriverEnv {
    fake::FakeHidApi api;
    HidContext hid{api};
    fake::FakeTcpConnector tcp;
    platform::fake::FakeClock clock{1'700'000'000'000'000};
    GlassesEnv env{hid, tcp, clock, TcpEndpoint{"127.0.0.1", 1}};
};

/// The failed result `error`, to compare results with.
inline tl::unexpected<GlassesError> fails(GlassesError error) {
    return tl::make_unexpected(std::move(error));
}

inline fake::Bytes bytes_of(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

inline fake::Bytes bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace glasses_drivers::fake
