#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common_skf/json_codec.hpp"
#include "common_skf/json_reader.hpp"

namespace common_skf {

/// A JSON document as a tree, for documents read by key and index (such as
/// the glasses' configuration). Numbers are f64. Object members keep their
/// order; a repeated key keeps the later value at the first one's place.
class JsonValue {
  public:
    using Array = std::vector<JsonValue>;
    using Object = std::vector<std::pair<std::string, JsonValue>>;
    using Data = std::variant<std::nullptr_t, bool, double, std::string, Array, Object>;

    JsonValue() = default;
    explicit JsonValue(Data data) : data_(std::move(data)) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(data_); }
    std::optional<bool> as_bool() const;
    std::optional<double> as_number() const;
    const std::string* as_string() const;
    const Array* as_array() const;
    const Object* as_object() const;

    /// The member `key` of an object; nullptr when absent or not an object.
    const JsonValue* find(std::string_view key) const;
    /// Element `index` of an array; nullptr when out of range or not an array.
    const JsonValue* at(std::size_t index) const;

    const Data& data() const { return data_; }

    bool operator==(const JsonValue&) const = default;

  private:
    Data data_;
};

/// Reads one whole text (one value, only blanks around it).
[[nodiscard]] JsonResult<JsonValue> parse_json_value(std::string_view text);

/// Reads one value at the reader's position, e.g. a free-form member of a record.
[[nodiscard]] JsonResult<JsonValue> read_json_value(JsonReader& reader);

void write_json_value(JsonWriter& writer, const JsonValue& value);

template <>
struct JsonCodec<JsonValue> {
    static void write(JsonWriter& writer, const JsonValue& value) {
        write_json_value(writer, value);
    }
    static JsonResult<void> read(JsonReader& reader, JsonValue& out) {
        return read_json_value(reader).map([&](JsonValue v) { out = std::move(v); });
    }
};

}  // namespace common_skf
