/*
 * Builds compound reply values from the header's primitive writes, laid out as WireReader reads
 * them back.
 */
#include "api/codec/wire_writer.hpp"

#include <cassert>
#include <limits>

namespace luskoxr_native {

void WireWriter::write_text(std::string_view text) {
    write_count(text.size());
    // No terminator follows; an empty text is just its four zero count bytes.
    append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void WireWriter::write_count(std::size_t count) {
    assert(count <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) &&
           "a wire count is an i32");
    write(static_cast<std::int32_t>(count));
}

void WireWriter::write_new_handle(HandleKind kind, std::uint64_t id) {
    write(id);
    write(handle_size_hint(kind));
}

}  // namespace luskoxr_native
