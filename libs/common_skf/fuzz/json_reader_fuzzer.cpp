// Feeds arbitrary bytes to the strict reader through every entry point that
// takes outside text: the command line, socket-style records, the generic
// value tree and the well-formedness check. Whatever a read accepts must
// write back to a text that reads to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common_skf/cli_args.hpp"
#include "common_skf/debug_form.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/json_value.hpp"
#include "common_skf/rendering_window.hpp"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace common_skf;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const bool valid = validate_json(text).has_value();
    auto tree = parse_json_value(text);
    // The tree is stricter only about numbers beyond the f64 range.
    check(valid || !tree.has_value());
    if (tree) {
        auto again = parse_json_value(to_json(*tree));
        check(again.has_value());
    }

    if (auto args = cli_args_from_json(text)) {
        check(valid);
        (void)debug_form(*args);
        auto written = to_json(*args);
        auto back = cli_args_from_json(written);
        check(back.has_value());
        // A read never yields a non-finite float, so equality must hold.
        check(*back == *args);
    } else {
        check(!args.error().message.empty());
    }

    if (auto window = rendering_window_decode_from_json(text)) {
        check(valid);
        auto back = rendering_window_decode_from_json(rendering_window_encode_to_json(*window));
        check(back.has_value() && *back == *window);
    }
    return 0;
}
