/*
 * Holds parsed JSON as a tree and converts it from and to text. read_json_value builds the tree
 * recursively from a JsonReader, parse_json_value wraps it for a complete text, and
 * write_json_value walks the tree into a JsonWriter. Objects are lists of name and value pairs, so
 * members keep the order in which they were first read. The accessors report a mismatched type as
 * an empty optional or a null pointer.
 */
#include "common_skf/json_value.hpp"

#include <unordered_map>

#include "common_skf/json_writer.hpp"

namespace common_skf {

std::optional<bool> JsonValue::as_bool() const {
    if (const auto* v = std::get_if<bool>(&data_)) {
        return *v;
    }
    return std::nullopt;
}

// Numbers read from text are stored as doubles, so integers beyond 2^53 may come back rounded.
std::optional<double> JsonValue::as_number() const {
    if (const auto* v = std::get_if<double>(&data_)) {
        return *v;
    }
    return std::nullopt;
}

const std::string* JsonValue::as_string() const {
    return std::get_if<std::string>(&data_);
}
const JsonValue::Array* JsonValue::as_array() const {
    return std::get_if<Array>(&data_);
}
const JsonValue::Object* JsonValue::as_object() const {
    return std::get_if<Object>(&data_);
}

// Searches linearly and returns the first match, or null if the key is absent or this is not an
// object. The pointer refers into this value, so changing or destroying the value can invalidate
// it.
const JsonValue* JsonValue::find(std::string_view key) const {
    if (const auto* members = as_object()) {
        for (const auto& [name, value] : *members) {
            if (name == key) {
                return &value;
            }
        }
    }
    return nullptr;
}

// An index past the end and a value that is not an array both give null.
const JsonValue* JsonValue::at(std::size_t index) const {
    if (const auto* elements = as_array(); elements && index < elements->size()) {
        return &(*elements)[index];
    }
    return nullptr;
}

// Consumes exactly one value and leaves what follows to the caller. The recursion has no depth
// check of its own; it relies on begin_array and begin_object failing when the reader's budget
// runs out.
JsonResult<JsonValue> read_json_value(JsonReader& reader) {
    auto kind = reader.peek();
    if (!kind) {
        return tl::make_unexpected(std::move(kind.error()));
    }
    switch (*kind) {
        case JsonKind::Null:
            return reader.read_null().map([] { return JsonValue{}; });
        case JsonKind::Bool:
            return reader.read_bool().map([](bool v) { return JsonValue(v); });
        case JsonKind::Number:
            return reader.read_f64().map([](double v) { return JsonValue(v); });
        case JsonKind::String:
            return reader.read_string().map([](std::string v) { return JsonValue(std::move(v)); });
        case JsonKind::Array: {
            if (auto r = reader.begin_array(); !r) {
                return tl::make_unexpected(std::move(r.error()));
            }
            JsonValue::Array elements;
            while (true) {
                auto more = reader.next_element();
                if (!more) {
                    return tl::make_unexpected(std::move(more.error()));
                }
                if (!*more) {
                    return JsonValue(std::move(elements));
                }
                auto element = read_json_value(reader);
                if (!element) {
                    return element;
                }
                elements.push_back(std::move(*element));
            }
        }
        case JsonKind::Object: {
            if (auto r = reader.begin_object(); !r) {
                return tl::make_unexpected(std::move(r.error()));
            }
            JsonValue::Object members;
            // Where each key stands in `members`, so a repeated key is found
            // in constant time: a large object reads in linear time.
            std::unordered_map<std::string, std::size_t> index;
            while (true) {
                auto key = reader.next_key();
                if (!key) {
                    return tl::make_unexpected(std::move(key.error()));
                }
                if (!*key) {
                    return JsonValue(std::move(members));
                }
                // The key must be copied before the value is read, because its view may point into
                // the reader's buffer, which a string inside the value can overwrite.
                std::string name(**key);
                auto value = read_json_value(reader);
                if (!value) {
                    return value;
                }
                // A repeated key keeps its first position but takes the last value:
                // `{"a":1,"b":2,"a":3}` yields a = 3, then b = 2. The index gets its own copy of
                // the name, which leaves the original free to be moved into members.
                const auto [it, added] = index.try_emplace(name, members.size());
                if (added) {
                    members.emplace_back(std::move(name), std::move(*value));
                } else {
                    members[it->second].second = std::move(*value);
                }
            }
        }
    }
    return JsonValue{};
}

// Adds the check that nothing but blanks follows the value, which read_json_value cannot make
// because it also reads nested values.
JsonResult<JsonValue> parse_json_value(std::string_view text) {
    JsonReader reader(text);
    auto value = read_json_value(reader);
    if (!value) {
        return value;
    }
    if (auto r = reader.finish(); !r) {
        return tl::make_unexpected(std::move(r.error()));
    }
    return value;
}

// Visits elements and members in stored order, writing each key directly before its value. Numbers
// go out through write_f64 even if they were whole in the source, so their original spelling is
// not kept.
void write_json_value(JsonWriter& writer, const JsonValue& value) {
    const auto& data = value.data();
    if (std::holds_alternative<std::nullptr_t>(data)) {
        writer.write_null();
    } else if (const auto* b = std::get_if<bool>(&data)) {
        writer.write_bool(*b);
    } else if (const auto* d = std::get_if<double>(&data)) {
        writer.write_f64(*d);
    } else if (const auto* s = std::get_if<std::string>(&data)) {
        writer.write_string(*s);
    } else if (const auto* a = std::get_if<JsonValue::Array>(&data)) {
        writer.begin_array();
        for (const auto& e : *a) {
            write_json_value(writer, e);
        }
        writer.end_array();
    } else if (const auto* o = std::get_if<JsonValue::Object>(&data)) {
        writer.begin_object();
        for (const auto& [k, v] : *o) {
            writer.key(k);
            write_json_value(writer, v);
        }
        writer.end_object();
    }
}

}  // namespace common_skf
