#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "glasses_drivers/glasses.hpp"
#include "glasses_drivers/hid.hpp"

namespace glasses_drivers {

/// How many reports an exchange reads before it gives up on its answer.
inline constexpr int kMaxExchangeReads = 64;

/// Why an exchange gave up: the sensor streamed other reports the whole time,
/// or the controller sent only packets answering something else.
inline constexpr Other kNoAcknowledgement("Couldn't get acknowledgement to command");
inline constexpr Other kTooManyUnrelated("Received too many unrelated packets");

/// Writes `request` to `device`, then waits for its answer: reads up to
/// kMaxExchangeReads reports of `ReportSize` bytes, each into a zeroed
/// buffer, waiting at most `timeout_ms` for each. `answer(report)` gives the
/// exchange's result for the report that answers it (a value or an error)
/// and nothing for any other report, which it may keep. A failed write or
/// read ends the exchange with HidError, a read that times out with
/// PacketTimeout, kMaxExchangeReads reports without the answer with
/// `gave_up`.
template <std::size_t ReportSize, typename Answer>
[[nodiscard]] auto exchange_hid_command(HidDevice& device, std::span<const std::uint8_t> request,
                                        int timeout_ms, Other gave_up, Answer&& answer) ->
    typename std::invoke_result_t<Answer&,
                                  const std::array<std::uint8_t, ReportSize>&>::value_type {
    using Result =
        typename std::invoke_result_t<Answer&,
                                      const std::array<std::uint8_t, ReportSize>&>::value_type;
    if (auto written = device.write(request); !written) {
        return tl::make_unexpected(GlassesError(std::move(written.error())));
    }
    for (int i = 0; i < kMaxExchangeReads; ++i) {
        std::array<std::uint8_t, ReportSize> report{};
        auto received = device.read_timeout(report, timeout_ms);
        if (!received) {
            return tl::make_unexpected(GlassesError(std::move(received.error())));
        }
        if (*received == 0) {
            return tl::make_unexpected(GlassesError(PacketTimeout{}));
        }
        if (std::optional<Result> result = answer(std::as_const(report))) {
            return std::move(*result);
        }
    }
    return tl::make_unexpected(GlassesError(gave_up));
}

}  // namespace glasses_drivers
