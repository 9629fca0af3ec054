/*
 * Reads JSON step by step from a text view, with pos_ as the one cursor that the methods share. A
 * typed read calls peek to skip blanks and classify the value, then consumes it, and failures come
 * back as a JsonError inside the result instead of being thrown. For a container the caller begins
 * it, then alternates next_key or next_element with reading one value until the closing bracket is
 * reported. first_item_ decides whether a comma is due, depth_budget_ limits nesting, and scratch_
 * holds strings that cannot be returned as a plain view.
 */
#include "common_skf/json_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "common_skf/utf8.hpp"

namespace common_skf {
namespace {

// Bytes that end the plain-ASCII fast path of a string: the closing quote,
// a backslash, control characters and every non-ASCII byte.
constexpr auto kStringSpecial = [] {
    // The table is indexed by unsigned byte value, so lookups must cast char first; a negative
    // char would index outside it.
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
    }
    return table;
}();

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Whether a number literal's magnitude is below 1, judged from its digits and
// exponent alone (for literals beyond the type's range).
bool literal_below_one(std::string_view tok) {
    // `0.00123e-400` has k = -2 after its digits and -402 with the exponent, so it is below one.
    // `1e400` ends at k = 401, so it is not.
    std::size_t i = tok[0] == '-' ? 1 : 0;
    long long k = 0;  // position of the decimal point relative to the first significant digit
    bool significant = false;
    for (; i < tok.size() && is_digit(tok[i]); ++i) {
        if (tok[i] != '0' || significant) {
            significant = true;
            ++k;
        }
    }
    if (i < tok.size() && tok[i] == '.') {
        for (++i; i < tok.size() && is_digit(tok[i]); ++i) {
            if (significant) {
                continue;
            }
            if (tok[i] == '0') {
                --k;
            } else {
                significant = true;
            }
        }
    }
    // A literal made only of zeros is zero whatever its exponent says.
    if (!significant) {
        return true;
    }
    if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
        ++i;
        const bool neg = tok[i] == '-';
        if (tok[i] == '-' || tok[i] == '+') {
            ++i;
        }
        long long exp = 0;
        for (; i < tok.size(); ++i) {
            // Capping at each digit keeps a very long exponent from overflowing the integer.
            exp = std::min(exp * 10 + (tok[i] - '0'), 1000000LL);
        }
        k += neg ? -exp : exp;
    }
    return k <= 0;
}

// from_chars reports overflow and underflow with the same code, so literal_below_one tells them
// apart. `-1e-400` becomes negative zero, while `1e400` is an error.
template <typename F>
JsonResult<F> parse_float(const JsonReader& reader, std::string_view tok) {
    F value{};
    const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        if (literal_below_one(tok)) {
            return tok[0] == '-' ? -F{0} : F{0};
        }
        return tl::make_unexpected(reader.error("number out of range"));
    }
    if (r.ec != std::errc{} || r.ptr != tok.data() + tok.size()) {
        return tl::make_unexpected(reader.error("invalid number"));
    }
    return value;
}

bool is_integer_literal(std::string_view tok) {
    return tok.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace

JsonError JsonReader::error(std::string message) const {
    const std::size_t end = std::min(pos_, text_.size());
    const std::string_view before = text_.substr(0, end);
    JsonError e{std::move(message), 1, 0};
    e.line += static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const auto nl = before.rfind('\n');
    e.column = nl == std::string_view::npos ? end : end - nl - 1;
    return e;
}

// Steps over the offending byte first so that the column includes it: a bad first byte is reported
// at column 1, not 0. Use error instead when the text has ended or the cursor is already past the
// fault.
JsonError JsonReader::peek_error(std::string message) {
    ++pos_;
    return error(std::move(message));
}

// Consumes only blanks, so calling it again gives the same answer. The kind is judged from the
// first byte alone; `nope` still counts as Null here and fails later in expect_literal.
JsonResult<JsonKind> JsonReader::peek() {
    skip_blanks();
    if (pos_ >= text_.size()) {
        return tl::make_unexpected(error("EOF while parsing a value"));
    }
    switch (text_[pos_]) {
        case 'n':
            return JsonKind::Null;
        case 't':
        case 'f':
            return JsonKind::Bool;
        case '"':
            return JsonKind::String;
        case '[':
            return JsonKind::Array;
        case '{':
            return JsonKind::Object;
        default:
            if (text_[pos_] == '-' || is_digit(text_[pos_])) {
                return JsonKind::Number;
            }
            return tl::make_unexpected(peek_error("expected value"));
    }
}

// Advances byte by byte, so the error points at the first mismatch: `nul` at the end of the text
// is an EOF error, while `nux` fails on the `x`.
JsonResult<void> JsonReader::expect_literal(std::string_view word) {
    for (const char c : word) {
        if (pos_ >= text_.size()) {
            return tl::make_unexpected(error("EOF while parsing a value"));
        }
        if (text_[pos_] != c) {
            return tl::make_unexpected(peek_error("expected ident"));
        }
        ++pos_;
    }
    return {};
}

JsonResult<void> JsonReader::read_null() {
    auto kind = peek();
    if (!kind) {
        return tl::make_unexpected(std::move(kind.error()));
    }
    if (*kind != JsonKind::Null) {
        return tl::make_unexpected(invalid_type("null"));
    }
    return expect_literal("null");
}

JsonResult<bool> JsonReader::read_bool() {
    auto kind = peek();
    if (!kind) {
        return tl::make_unexpected(std::move(kind.error()));
    }
    if (*kind != JsonKind::Bool) {
        return tl::make_unexpected(invalid_type("a boolean"));
    }
    const bool value = text_[pos_] == 't';
    if (auto r = expect_literal(value ? "true" : "false"); !r) {
        return tl::make_unexpected(std::move(r.error()));
    }
    return value;
}

// Checks the JSON number grammar without converting anything and returns a view of the literal.
// The cursor must already be on a minus sign or a digit, as peek ensures, because the first access
// has no bounds check. Each use of the digits lambda demands at least one digit, which rejects
// `-`, `1.` and `2e+`.
JsonResult<std::string_view> JsonReader::scan_number() {
    const std::size_t start = pos_;
    auto digits = [&]() -> JsonResult<void> {
        if (pos_ >= text_.size()) {
            return tl::make_unexpected(error("EOF while parsing a value"));
        }
        if (!is_digit(text_[pos_])) {
            return tl::make_unexpected(peek_error("invalid number"));
        }
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            ++pos_;
        }
        return {};
    };
    if (text_[pos_] == '-') {
        ++pos_;
    }
    // A leading zero must stand alone before the fraction or exponent, so `0.5` passes and `01`
    // fails.
    if (pos_ < text_.size() && text_[pos_] == '0') {
        ++pos_;
        if (pos_ < text_.size() && is_digit(text_[pos_])) {
            return tl::make_unexpected(peek_error("invalid number"));
        }
    } else if (auto r = digits(); !r) {
        return tl::make_unexpected(std::move(r.error()));
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (auto r = digits(); !r) {
            return tl::make_unexpected(std::move(r.error()));
        }
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            ++pos_;
        }
        if (auto r = digits(); !r) {
            return tl::make_unexpected(std::move(r.error()));
        }
    }
    return text_.substr(start, pos_ - start);
}

// Shared front end of the numeric reads. With integer set, the spelling decides and not the value:
// `1.0` and `1e3` are refused although both are whole numbers. A syntax error from scan_number is
// passed on unchanged.
JsonResult<std::string_view> JsonReader::number_token(std::string_view type_name, bool integer) {
    auto kind = peek();
    if (!kind) {
        return tl::make_unexpected(std::move(kind.error()));
    }
    if (*kind != JsonKind::Number) {
        return tl::make_unexpected(invalid_type(type_name));
    }
    auto tok = scan_number();
    if (tok && integer && !is_integer_literal(*tok)) {
        return tl::make_unexpected(
            error(fmt::format("invalid type: floating point `{}`, expected {}", *tok, type_name)));
    }
    return tok;
}

// Parses at full 64-bit width and then applies the caller's bounds, so with a range of -128 to 127
// the literal `200` parses but is refused. Literals too large for 64 bits give the same error
// through r.ec.
JsonResult<std::int64_t> JsonReader::read_signed(std::int64_t min, std::int64_t max,
                                                 std::string_view type_name) {
    return number_token(type_name, true)
        .and_then([&](std::string_view tok) -> JsonResult<std::int64_t> {
            std::int64_t value = 0;
            const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), value);
            if (r.ec != std::errc{} || value < min || value > max) {
                return tl::make_unexpected(
                    error(fmt::format("invalid value: integer `{}`, expected {}", tok, type_name)));
            }
            return value;
        });
}

JsonResult<std::uint64_t> JsonReader::read_unsigned(std::uint64_t max, std::string_view type_name) {
    return number_token(type_name, true)
        .and_then([&](std::string_view tok) -> JsonResult<std::uint64_t> {
            // from_chars takes no minus sign for unsigned types, so negative zero needs its own
            // case; other negative literals are refused below.
            if (tok == "-0") {
                return 0;
            }
            std::uint64_t value = 0;
            const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), value);
            if (tok[0] == '-' || r.ec != std::errc{} || value > max) {
                return tl::make_unexpected(
                    error(fmt::format("invalid value: integer `{}`, expected {}", tok, type_name)));
            }
            return value;
        });
}

JsonResult<float> JsonReader::read_f32() {
    return number_token("f32", false).and_then([&](std::string_view tok) {
        return parse_float<float>(*this, tok);
    });
}

JsonResult<double> JsonReader::read_f64() {
    return number_token("f64", false).and_then([&](std::string_view tok) {
        return parse_float<double>(*this, tok);
    });
}

// Expects the cursor on the opening quote and leaves it after the closing one. The result views
// the text itself when the string is plain ASCII without escapes; otherwise it views scratch_,
// which the next such string overwrites.
JsonResult<std::string_view> JsonReader::parse_string_body() {
    ++pos_;  // opening quote
    const std::size_t start = pos_;
    // Fast path: plain ASCII without escapes is returned as a view of the text.
    while (pos_ < text_.size() && !kStringSpecial[static_cast<unsigned char>(text_[pos_])]) {
        ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '"') {
        return text_.substr(start, pos_++ - start);
    }
    // The fast path stopped early, so the prefix it already scanned is copied and decoding
    // continues from the same position.
    scratch_.assign(text_.substr(start, pos_ - start));
    while (true) {
        if (pos_ >= text_.size()) {
            return tl::make_unexpected(error("EOF while parsing a string"));
        }
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return std::string_view(scratch_);
        }
        if (c < 0x20) {
            return tl::make_unexpected(
                peek_error("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        if (c >= 0x80) {
            // The whole sequence is checked and copied unchanged, and skipping its full length
            // keeps continuation bytes from being examined as separate characters.
            const auto symbol = decode_utf8(text_.substr(pos_));
            if (!symbol) {
                return tl::make_unexpected(peek_error("invalid UTF-8 in string"));
            }
            scratch_.append(text_.substr(pos_, symbol->length));
            pos_ += symbol->length;
            continue;
        }
        if (c != '\\') {
            scratch_.push_back(static_cast<char>(c));
            ++pos_;
            continue;
        }
        ++pos_;
        if (pos_ >= text_.size()) {
            return tl::make_unexpected(error("EOF while parsing a string"));
        }
        const char esc = text_[pos_];
        switch (esc) {
            case '"':
                scratch_.push_back('"');
                break;
            case '\\':
                scratch_.push_back('\\');
                break;
            case '/':
                scratch_.push_back('/');
                break;
            case 'b':
                scratch_.push_back('\b');
                break;
            case 'f':
                scratch_.push_back('\f');
                break;
            case 'n':
                scratch_.push_back('\n');
                break;
            case 'r':
                scratch_.push_back('\r');
                break;
            case 't':
                scratch_.push_back('\t');
                break;
            case 'u': {
                // Starts with the cursor on `u` and ends on the fourth digit, not after it, so
                // that the shared increment below the switch works for this escape as for the
                // one-letter ones. `00e9` gives 14 * 16 + 9 = 233.
                auto hex4 = [&]() -> JsonResult<std::uint32_t> {
                    std::uint32_t v = 0;
                    for (int i = 0; i < 4; ++i) {
                        ++pos_;
                        if (pos_ >= text_.size()) {
                            return tl::make_unexpected(error("EOF while parsing a string"));
                        }
                        const int h = hex_value(text_[pos_]);
                        if (h < 0) {
                            return tl::make_unexpected(peek_error("invalid escape"));
                        }
                        v = v * 16 + static_cast<std::uint32_t>(h);
                    }
                    return v;
                };
                auto cp = hex4();
                if (!cp) {
                    return tl::make_unexpected(std::move(cp.error()));
                }
                if (*cp >= 0xDC00 && *cp <= 0xDFFF) {
                    return tl::make_unexpected(peek_error("lone trailing surrogate in hex escape"));
                }
                if (*cp >= 0xD800 && *cp <= 0xDBFF) {
                    if (pos_ + 2 >= text_.size() || text_[pos_ + 1] != '\\' ||
                        text_[pos_ + 2] != 'u') {
                        return tl::make_unexpected(
                            peek_error("lone leading surrogate in hex escape"));
                    }
                    // Lands on the second `u`, which is where hex4 expects to start.
                    pos_ += 2;
                    auto low = hex4();
                    if (!low) {
                        return tl::make_unexpected(std::move(low.error()));
                    }
                    if (*low < 0xDC00 || *low > 0xDFFF) {
                        return tl::make_unexpected(
                            peek_error("lone leading surrogate in hex escape"));
                    }
                    *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                }
                append_utf8(scratch_, *cp);
                break;
            }
            default:
                return tl::make_unexpected(peek_error("invalid escape"));
        }
        ++pos_;
    }
}

// Avoids a copy, but the view may point into scratch_. Use it or copy it before reading another
// string or key; read_string makes that copy.
JsonResult<std::string_view> JsonReader::read_string_view() {
    auto kind = peek();
    if (!kind) {
        return tl::make_unexpected(std::move(kind.error()));
    }
    if (*kind != JsonKind::String) {
        return tl::make_unexpected(invalid_type("a string"));
    }
    return parse_string_body();
}

JsonResult<std::string> JsonReader::read_string() {
    return read_string_view().map([](std::string_view v) { return std::string(v); });
}

// Consumes the opening bracket and takes one level from the budget, which the closing bracket
// gives back. Because the check follows the decrement, a budget of 3 allows two containers to be
// open at once. This limit is also what bounds the recursion in skip_value.
JsonResult<void> JsonReader::enter() {
    if (--depth_budget_ == 0) {
        return tl::make_unexpected(peek_error("recursion limit exceeded"));
    }
    ++pos_;
    first_item_ = true;
    return {};
}

JsonResult<void> JsonReader::begin_object(std::string_view expected) {
    auto kind = peek();
    if (!kind) {
        return tl::make_unexpected(std::move(kind.error()));
    }
    if (*kind != JsonKind::Object) {
        return tl::make_unexpected(invalid_type(expected));
    }
    return enter();
}

// Returns the next key with the cursor after its colon, or an empty optional once the closing
// brace is consumed. The caller must read or skip exactly one value before calling again, since
// the next call expects a comma or the brace. The key may view scratch_, so copy it if it must
// outlive that value.
JsonResult<std::optional<std::string_view>> JsonReader::next_key() {
    skip_blanks();
    if (pos_ >= text_.size()) {
        return tl::make_unexpected(error("EOF while parsing an object"));
    }
    if (text_[pos_] == '}') {
        ++pos_;
        ++depth_budget_;
        // One flag serves all depths: the container just closed was itself an item of its parent,
        // so the parent's next item needs a comma.
        first_item_ = false;
        return std::optional<std::string_view>{};
    }
    if (!first_item_) {
        if (text_[pos_] != ',') {
            return tl::make_unexpected(peek_error("expected `,` or `}`"));
        }
        ++pos_;
        skip_blanks();
        if (pos_ >= text_.size()) {
            return tl::make_unexpected(error("EOF while parsing an object"));
        }
        if (text_[pos_] == '}') {
            return tl::make_unexpected(peek_error("trailing comma"));
        }
    }
    first_item_ = false;
    if (text_[pos_] != '"') {
        return tl::make_unexpected(peek_error("key must be a string"));
    }
    auto key = parse_string_body();
    if (!key) {
        return tl::make_unexpected(std::move(key.error()));
    }
    skip_blanks();
    if (pos_ >= text_.size()) {
        return tl::make_unexpected(error("EOF while parsing an object"));
    }
    if (text_[pos_] != ':') {
        return tl::make_unexpected(peek_error("expected `:`"));
    }
    ++pos_;
    return std::optional<std::string_view>{*key};
}

// Demands that the object ends here, for callers that do not loop until next_key returns empty. A
// further member is an error, with a separate message when the comma is followed directly by the
// brace.
JsonResult<void> JsonReader::end_object() {
    skip_blanks();
    if (pos_ >= text_.size()) {
        return tl::make_unexpected(error("EOF while parsing an object"));
    }
    if (text_[pos_] == '}') {
        ++pos_;
        ++depth_budget_;
        first_item_ = false;
        return {};
    }
    if (text_[pos_] == ',') {
        ++pos_;
        skip_blanks();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            return tl::make_unexpected(peek_error("trailing comma"));
        }
    }
    return tl::make_unexpected(peek_error("expected `}`"));
}

JsonResult<void> JsonReader::begin_array(std::string_view expected) {
    auto kind = peek();
    if (!kind) {
        return tl::make_unexpected(std::move(kind.error()));
    }
    if (*kind != JsonKind::Array) {
        return tl::make_unexpected(invalid_type(expected));
    }
    return enter();
}

// Returns true with the cursor before an element, which the caller must then consume, or false
// once the closing bracket is consumed.
JsonResult<bool> JsonReader::next_element() {
    skip_blanks();
    if (pos_ >= text_.size()) {
        return tl::make_unexpected(error("EOF while parsing a list"));
    }
    if (text_[pos_] == ']') {
        ++pos_;
        ++depth_budget_;
        first_item_ = false;
        return false;
    }
    if (!first_item_) {
        if (text_[pos_] != ',') {
            return tl::make_unexpected(peek_error("expected `,` or `]`"));
        }
        ++pos_;
        skip_blanks();
        // Text that ends after the comma is not reported here; the peek of the following element
        // read reports it.
        if (pos_ < text_.size() && text_[pos_] == ']') {
            return tl::make_unexpected(peek_error("trailing comma"));
        }
    }
    first_item_ = false;
    return true;
}

// Counterpart of end_object for arrays whose elements the caller reads by count. `[1,2,3]` fails
// here if only two elements were taken.
JsonResult<void> JsonReader::end_array() {
    skip_blanks();
    if (pos_ >= text_.size()) {
        return tl::make_unexpected(error("EOF while parsing a list"));
    }
    if (text_[pos_] == ']') {
        ++pos_;
        ++depth_budget_;
        first_item_ = false;
        return {};
    }
    if (text_[pos_] == ',') {
        ++pos_;
        skip_blanks();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            return tl::make_unexpected(peek_error("trailing comma"));
        }
        // The cursor has already moved past the comma and blanks, so error is used without another
        // step.
        return tl::make_unexpected(error("trailing characters"));
    }
    return tl::make_unexpected(peek_error("trailing characters"));
}

// Recurses with skip_value, one level per container. It reuses next_key and next_element, so
// skipped content obeys the same comma, key and depth rules as content that is read.
JsonResult<void> JsonReader::skip_nested() {
    if (text_[pos_] == '{') {
        if (auto r = enter(); !r) {
            return r;
        }
        while (true) {
            auto key = next_key();
            if (!key) {
                return tl::make_unexpected(std::move(key.error()));
            }
            if (!*key) {
                return {};
            }
            if (auto r = skip_value(); !r) {
                return r;
            }
        }
    }
    if (auto r = enter(); !r) {
        return r;
    }
    while (true) {
        auto more = next_element();
        if (!more) {
            return tl::make_unexpected(std::move(more.error()));
        }
        if (!*more) {
            return {};
        }
        if (auto r = skip_value(); !r) {
            return r;
        }
    }
}

// Checks syntax without converting numbers: `1e999` is skipped without complaint, while read_f64
// reports it as out of range. Strings are still fully decoded, so bad escapes and invalid UTF-8
// are found.
JsonResult<void> JsonReader::skip_value() {
    auto kind = peek();
    if (!kind) {
        return tl::make_unexpected(std::move(kind.error()));
    }
    switch (*kind) {
        case JsonKind::Null:
            return expect_literal("null");
        case JsonKind::Bool:
            return expect_literal(text_[pos_] == 't' ? "true" : "false");
        case JsonKind::Number:
            return scan_number().map([](std::string_view) {});
        case JsonKind::String:
            return parse_string_body().map([](std::string_view) {});
        case JsonKind::Array:
        case JsonKind::Object:
            return skip_nested();
    }
    return {};
}

// Call after the top-level value: only blanks may remain, so `1 2` fails at the `2`.
JsonResult<void> JsonReader::finish() {
    skip_blanks();
    if (pos_ < text_.size()) {
        return tl::make_unexpected(peek_error("trailing characters"));
    }
    return {};
}

// Consumes the unexpected value in order to quote it, so the reported position is after that
// value. If the value is itself malformed, its syntax error is returned in place of the type
// mismatch.
JsonError JsonReader::invalid_type(std::string_view expected) {
    auto kind = peek();
    if (!kind) {
        return std::move(kind.error());
    }
    std::string found;
    switch (*kind) {
        case JsonKind::Null:
            if (auto r = expect_literal("null"); !r) {
                return std::move(r.error());
            }
            found = "null";
            break;
        case JsonKind::Bool: {
            const bool value = text_[pos_] == 't';
            if (auto r = expect_literal(value ? "true" : "false"); !r) {
                return std::move(r.error());
            }
            found = value ? "boolean `true`" : "boolean `false`";
            break;
        }
        case JsonKind::Number: {
            auto tok = scan_number();
            if (!tok) {
                return std::move(tok.error());
            }
            found = fmt::format("{} `{}`", is_integer_literal(*tok) ? "integer" : "floating point",
                                *tok);
            break;
        }
        case JsonKind::String: {
            auto s = parse_string_body();
            if (!s) {
                return std::move(s.error());
            }
            found = fmt::format("string \"{}\"", *s);
            break;
        }
        case JsonKind::Array:
            // Containers are only named, so stepping over the bracket is enough and the contents
            // stay unchecked.
            ++pos_;
            found = "sequence";
            break;
        case JsonKind::Object:
            ++pos_;
            found = "map";
            break;
    }
    return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

// Accepts exactly one value with optional blanks around it. Empty text fails in peek with an EOF
// error.
JsonResult<void> validate_json(std::string_view text) {
    JsonReader reader(text);
    if (auto r = reader.skip_value(); !r) {
        return r;
    }
    return reader.finish();
}

}  // namespace common_skf
