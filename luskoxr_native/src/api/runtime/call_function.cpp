/*
 * Compares how far decoding has read with the announced data length, so both unread bytes and an
 * overrun fail the call.
 */
#include "api/runtime/call_function.hpp"

namespace luskoxr_native {

tl::expected<void, std::string> check_arguments_taken(const WireReader& reader,
                                                      std::int32_t data_length) {
    // With the reader at 8 and a data length of 12, the text is "arguments took 8 bytes of a data
    // length of 12".
    if (reader.position() != static_cast<std::size_t>(data_length)) {
        return tl::make_unexpected(fmt::format("arguments took {} bytes of a data length of {}",
                                               reader.position(), data_length));
    }
    return {};
}

}  // namespace luskoxr_native
