/*
 * Appends JSON text straight to a string, with no tree in between. Each value writer first calls
 * before_value, which settles the comma and line break from the innermost entry of levels_; key
 * does the same for a member and then sets after_key_, so that the member's value follows its
 * colon directly. open and close push and pop levels_, whose depth is also the indent. The caller
 * must pair begins with ends and give each key a value; key and close check this with asserts
 * alone.
 */
#include "common_skf/json_writer.hpp"

#include <cassert>
#include <charconv>
#include <cmath>

#include "common_skf/json_float.hpp"

namespace common_skf {
namespace {

// Bytes from 0x80 up pass unescaped, so UTF-8 sequences are copied as they are, without being
// validated.
bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // Start of the stretch not yet copied. For ab"c the quote at i = 2 flushes ab and moves run to
    // 3; the tail c is appended after the loop.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c)) {
            continue;
        }
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\r':
                out.append("\\r");
                break;
            default:
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

void JsonWriter::newline_indent(std::size_t level) {
    out_.push_back('\n');
    out_.append(2 * level, ' ');
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // A top-level value stands in no container and takes no comma or indent.
    if (levels_.empty()) {
        return;
    }
    if (!levels_.back().empty) {
        out_.push_back(',');
    }
    levels_.back().empty = false;
    if (style_ == JsonStyle::Pretty) {
        newline_indent(levels_.size());
    }
}

void JsonWriter::key(std::string_view name) {
    assert(!levels_.empty() && !after_key_ && "a key belongs inside an object, before its value");
    if (!levels_.back().empty) {
        out_.push_back(',');
    }
    levels_.back().empty = false;
    if (style_ == JsonStyle::Pretty) {
        newline_indent(levels_.size());
    }
    append_json_string(out_, name);
    out_.append(style_ == JsonStyle::Pretty ? ": " : ":");
    after_key_ = true;
}

void JsonWriter::open(char bracket) {
    before_value();
    out_.push_back(bracket);
    levels_.push_back({});
}

void JsonWriter::close(char bracket) {
    assert(!levels_.empty() && !after_key_ && "closing a container that is not open");
    // Read before the pop discards it. An empty container closes on the line it was opened on, as
    // {} or [], in Pretty style too.
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty && style_ == JsonStyle::Pretty) {
        newline_indent(levels_.size());
    }
    out_.push_back(bracket);
}

void JsonWriter::begin_object() {
    open('{');
}
void JsonWriter::end_object() {
    close('}');
}
void JsonWriter::begin_array() {
    open('[');
}
void JsonWriter::end_array() {
    close(']');
}

void JsonWriter::write_null() {
    before_value();
    out_.append("null");
}

void JsonWriter::write_bool(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
}

void JsonWriter::write_i64(std::int64_t value) {
    before_value();
    // A 64-bit integer takes at most 20 characters with its sign, so to_chars cannot run out of
    // room and its error code needs no check.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
}

void JsonWriter::write_u64(std::uint64_t value) {
    before_value();
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
}

void JsonWriter::write_f32(float value) {
    write_float(value);
}
void JsonWriter::write_f64(double value) {
    write_float(value);
}

template <typename F>
void JsonWriter::write_float(F value) {
    before_value();
    // JSON has no NaN or infinity. null keeps the text valid, and the flag records that a number
    // was lost.
    if (!std::isfinite(value)) {
        wrote_non_finite_ = true;
        out_.append("null");
        return;
    }
    out_.append(float_text(value));
}

void JsonWriter::write_string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
}

}  // namespace common_skf
