// Feeds arbitrary bytes to the reader of the saved display setups, the one
// settings file both programs read and write. Whatever it accepts must save
// in the pretty form and read back to an equal record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common_skf/display_setups.hpp"
#include "common_skf/json_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace common_skf;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto record = from_json<SkyloomDisplaySetup>(text);
    if (!record) {
        return 0;
    }
    const JsonText pretty = to_json_text(*record, JsonStyle::Pretty);
    auto back = from_json<SkyloomDisplaySetup>(pretty.text);
    if (pretty.non_finite || !back || !(*back == *record)) {
        std::abort();
    }
    return 0;
}
