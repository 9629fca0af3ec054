// Feeds arbitrary input reports to the Rokid report handler: every report is
// handled without a crash and yields at most a sensor event, eight key
// presses and one proximity change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_script.hpp"
#include "rokid.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glasses_drivers;
    using fuzzing::check;
    std::span<const std::uint8_t> input(data, size);
    RokidReports reports;
    while (!input.empty()) {
        // The first byte of each piece is the length of the report after it,
        // so short and over-long reads are both covered.
        const std::size_t n = std::min<std::size_t>(input.size() - 1, input[0]);
        reports.handle(input.subspan(1, n));
        input = input.subspan(1 + n);
        check(reports.queued() <= 10);
        while (reports.pop()) {
        }
    }
    return 0;
}
