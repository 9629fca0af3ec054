#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common_skf {

enum class JsonStyle : std::uint8_t {
    /// No blank or line break anywhere: the form exchanged between programs.
    Compact,
    /// One member or element per line, indented by two blanks per level, "key": value;
    /// empty containers as {} and []; no line break after the last bracket.
    Pretty,
};

/// Streaming JSON writer. The caller emits a well-formed sequence of calls
/// (a key before each object member, containers closed in order); the writer
/// places separators and layout. Floats are written in their shortest
/// round-trip form (see json_float.hpp); a non-finite one becomes null and is
/// remembered, so a caller that must not store such a value can refuse it.
class JsonWriter {
  public:
    explicit JsonWriter(JsonStyle style = JsonStyle::Compact) : style_(style) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    /// Starts an object member; its value follows with one of the write_* calls or a container.
    void key(std::string_view name);

    void write_null();
    void write_bool(bool value);
    void write_i64(std::int64_t value);
    void write_u64(std::uint64_t value);
    void write_f32(float value);
    void write_f64(double value);
    /// `text` is written byte for byte apart from the escapes of `"`, `\` and control characters.
    void write_string(std::string_view text);

    /// True once any float written so far was NaN or infinite (and so became null).
    bool wrote_non_finite() const { return wrote_non_finite_; }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    void before_value();
    template <typename F>
    void write_float(F value);
    void open(char bracket);
    void close(char bracket);
    void newline_indent(std::size_t level);

    struct Level {
        bool empty = true;
    };

    JsonStyle style_;
    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
    bool wrote_non_finite_ = false;
};

/// Appends the JSON string form of `text` (quotes included) to `out`.
void append_json_string(std::string& out, std::string_view text);

}  // namespace common_skf
