/*
 * Decodes one driver frame by recursive descent, straight into the typed structs. `read_frame`
 * calls `read_command`, which picks the message kind by its key and reads the monitor list; from
 * there `read_value` chooses by type between records, lists and the codec, and recurses for the
 * modes inside a monitor. The order of a record's `RecordFields` serves both as the bit index in
 * `KeysSeen` and as the position in the array form. The first error ends every level above it, and
 * `read_frame` turns it into nullopt.
 */
#include "driver_ipc/frame_reader.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common_skf/json_codec.hpp"
#include "common_skf/json_reader.hpp"
#include "common_skf/record_fields.hpp"

namespace driver_ipc {
namespace {

using common_skf::JsonKind;
using common_skf::JsonReader;
using common_skf::JsonResult;
using common_skf::Record;

template <typename T>
struct IsList : std::false_type {};
template <typename T>
struct IsList<std::vector<T>> : std::true_type {};

// Declared ahead because the record and list readers call it for their contents, while it calls
// them in turn.
template <typename T>
[[nodiscard]] JsonResult<void> read_value(JsonReader& reader, T& out);

// The keys met in one object: the record's own by bit, others by name, so
// that any key given twice is caught. common_skf's record codec lets a
// repeated unknown key pass; a frame from the driver must not have one.
class KeysSeen {
  public:
    // False when the key was met before. `field` is its field index, or
    // npos for a key of another name.
    bool first_time(std::size_t field, std::string_view key) {
        // Bit n stands for field n, so a record may not have more fields than `unsigned` has bits.
        // For a Monitor, "enabled" is field 2 and sets bit value 4; a second "enabled" finds it
        // set and gives false.
        if (field != npos) {
            const unsigned bit = 1U << field;
            const bool first = (fields_ & bit) == 0;
            fields_ |= bit;
            return first;
        }
        // The set keeps its own copy of the key, so it does not rely on how long the caller's view
        // stays valid.
        return others_.emplace(key).second;
    }
    bool has(std::size_t field) const { return (fields_ & (1U << field)) != 0; }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  private:
    unsigned fields_ = 0;
    std::set<std::string, std::less<>> others_;
};

// Compares the key with the field names in turn, stopping at the first match: "name" gives 1 for a
// Monitor but npos for a Mode, where it counts as unknown.
template <Record T, std::size_t... I>
std::size_t field_index(std::string_view key, std::index_sequence<I...>) {
    std::size_t index = KeysSeen::npos;
    (void)((std::get<I>(common_skf::RecordFields<T>::fields).name == key ? (index = I, true)
                                                                         : false) ||
           ...);
    return index;
}

// Turns the run-time `index` into a member chosen at compile time. The fold stops at the matching
// field even when its read failed, since the failure travels in `r`. An index that matches no
// field would read nothing and still report success, so callers must pass a valid one.
template <Record T, std::size_t... I>
JsonResult<void> read_field(JsonReader& reader, T& out, std::size_t index,
                            std::index_sequence<I...>) {
    JsonResult<void> r;
    (void)((index == I
                ? (r = read_value(reader,
                                  out.*(std::get<I>(common_skf::RecordFields<T>::fields).member)),
                   true)
                : false) ||
           ...);
    return r;
}

template <typename M>
constexpr bool kOptionalMember = false;
// Marks the members whose key may be absent, such as a Monitor's name, which then stays nullopt.
template <typename M>
constexpr bool kOptionalMember<std::optional<M>> = true;

template <Record T, std::size_t... I>
bool has_required(const KeysSeen& seen, std::index_sequence<I...>) {
    using Fields = std::remove_cvref_t<decltype(common_skf::RecordFields<T>::fields)>;
    // For a Monitor, the keys id, enabled and modes set bits 1 + 4 + 8 = 13 and pass without a
    // name; id and modes alone give 9 and fail on enabled.
    return ((seen.has(I) ||
             kOptionalMember<typename std::tuple_element_t<I, Fields>::member_type>)&&...);
}

// Fields are stored as their keys arrive, so after a failure `out` may be partly filled and must
// not be used.
template <Record T>
JsonResult<void> read_object(JsonReader& reader, T& out) {
    constexpr auto fields = std::make_index_sequence<common_skf::record_field_count<T>>{};
    if (auto r = reader.begin_object(); !r) {
        return r;
    }
    KeysSeen seen;
    while (true) {
        auto key = reader.next_key();
        if (!key) {
            return tl::make_unexpected(std::move(key.error()));
        }
        if (!*key) {
            break;
        }
        const std::size_t index = field_index<T>(**key, fields);
        // Checked before the value is read, so a repeated key can't overwrite the first value.
        // Unknown keys go through the same check before they are skipped.
        if (!seen.first_time(index, **key)) {
            return tl::make_unexpected(reader.error("key given twice"));
        }
        auto r =
            index == KeysSeen::npos ? reader.skip_value() : read_field(reader, out, index, fields);
        if (!r) {
            return r;
        }
    }
    if (!has_required<T>(seen, fields)) {
        return tl::make_unexpected(reader.error("missing field"));
    }
    return {};
}

// Element i fills field i, so [3, null, true, []] is monitor 3 without a name, enabled, with no
// modes. Unlike in the object form, the name can't be left out: it has to be null to keep the
// later positions right.
template <Record T, std::size_t... I>
JsonResult<void> read_array(JsonReader& reader, T& out, std::index_sequence<I...> fields) {
    if (auto r = reader.begin_array(); !r) {
        return r;
    }
    for (std::size_t i = 0; i < sizeof...(I); ++i) {
        auto more = reader.next_element();
        if (!more) {
            return tl::make_unexpected(std::move(more.error()));
        }
        if (!*more) {
            return tl::make_unexpected(reader.error("too few elements"));
        }
        if (auto r = read_field(reader, out, i, fields); !r) {
            return r;
        }
    }
    // The loop takes exactly one element per field; a further one makes the array fail here.
    return reader.end_array();
}

template <Record T>
JsonResult<void> read_record(JsonReader& reader, T& out) {
    // Peeking consumes nothing, so the chosen reader still finds the opening bracket it expects.
    auto kind = reader.peek();
    if (!kind) {
        return tl::make_unexpected(std::move(kind.error()));
    }
    if (*kind == JsonKind::Object) {
        return read_object(reader, out);
    }
    if (*kind == JsonKind::Array) {
        return read_array(reader, out,
                          std::make_index_sequence<common_skf::record_field_count<T>>{});
    }
    return tl::make_unexpected(reader.error("expected an object or an array"));
}

template <typename T>
JsonResult<void> read_list(JsonReader& reader, std::vector<T>& out) {
    if (auto r = reader.begin_array(); !r) {
        return r;
    }
    while (true) {
        auto more = reader.next_element();
        if (!more) {
            return tl::make_unexpected(std::move(more.error()));
        }
        if (!*more) {
            return {};
        }
        // The element is added first and filled in place, so a failed read leaves a partial one at
        // the end of `out`; the error then makes `read_command` drop the whole list.
        if (auto r = read_value(reader, out.emplace_back()); !r) {
            return r;
        }
    }
}

// Records and lists of them by the rules above; numbers, flags and texts
// through the codec, which takes a u32 only as an integer within range and a
// name only as a string or null.
template <typename T>
JsonResult<void> read_value(JsonReader& reader, T& out) {
    // Decided at compile time, so the codec is instantiated only for types that are neither
    // records nor vectors.
    if constexpr (Record<T>) {
        return read_record(reader, out);
    } else if constexpr (IsList<T>::value) {
        return read_list(reader, out);
    } else {
        return common_skf::json_read(reader, out);
    }
}

JsonResult<ClientCommand> read_command(JsonReader& reader) {
    if (auto r = reader.begin_object(); !r) {
        return tl::make_unexpected(std::move(r.error()));
    }
    auto key = reader.next_key();
    if (!key) {
        return tl::make_unexpected(std::move(key.error()));
    }
    // An empty object yields no key, and testing that first keeps the comparisons from
    // dereferencing an empty optional.
    if (!*key || (**key != "State" && **key != "Changed")) {
        return tl::make_unexpected(reader.error("neither a State reply nor a Changed event"));
    }
    // Noted now so that the key isn't needed once the reader has moved past it.
    const bool reply = **key == "State";
    std::vector<Monitor> monitors;
    if (auto r = read_list(reader, monitors); !r) {
        return tl::make_unexpected(std::move(r.error()));
    }
    // A second key fails here, so {"State":[],"Changed":[]} is rejected rather than read as a
    // State reply.
    if (auto r = reader.end_object(); !r) {
        return tl::make_unexpected(std::move(r.error()));
    }
    if (reply) {
        return ReplyCommand{reply_command::State{std::move(monitors)}};
    }
    return EventCommand{event_command::Changed{std::move(monitors)}};
}

}  // namespace

std::optional<ClientCommand> read_frame(std::string_view frame) {
    JsonReader reader(frame);
    auto command = read_command(reader);
    // `finish` is reached only after a good command and rejects trailing text: {"State":[]}
    // followed by another value gives nullopt.
    if (!command || !reader.finish()) {
        return std::nullopt;
    }
    return std::move(*command);
}

}  // namespace driver_ipc
