#include "common_skf/utf8.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace common_skf {
namespace {

// Each text is read symbol by symbol until its end or the first byte that
// starts no well-formed sequence.
TEST(Utf8, DecodesEachSymbolUpToTheFirstFaultAndEncodesThemBack) {
    const struct {
        std::string_view text;
        std::vector<char32_t> code_points;
        std::size_t stops_at;
    } cases[] = {
        {"", {}, 0},
        {"A\x7F", {U'A', 0x7F}, 2},
        {"\xC2\x80\xDF\xBF", {0x80, 0x7FF}, 4},
        {"\xE0\xA0\x80\xEF\xBF\xBF", {0x800, 0xFFFF}, 6},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}, 8},
        {"\xC3\xA9\xF0\x9F\x91\x93", {0xE9, 0x1F453}, 6},  // é👓 side by side
        {"\xF0\x9F\x91\x93\xF0\x9F\x92\xBB", {0x1F453, 0x1F4BB}, 8},
        {"a\xF0\x9F\x91", {U'a'}, 1},          // a four-byte sequence cut short
        {"\xF0\x9F\x91" "a", {}, 0},           // its last byte no continuation
        {"\xE2\x82", {}, 0},                   // a three-byte one cut short
        {"\xFF" "a", {}, 0},                   // an invalid lead byte
        {"\xF5\x80\x80\x80", {}, 0},           // a lead byte past U+10FFFF's
        {"a\x80", {U'a'}, 1},                  // a continuation without a lead
        {"\xC0\xAF", {}, 0},                   // overlong
        {"\xE0\x9F\xBF", {}, 0},               // overlong
        {"\xF0\x8F\xBF\xBF", {}, 0},           // overlong
        {"\xED\xA0\x80", {}, 0},               // a surrogate
        {"\xF4\x90\x80\x80", {}, 0},           // above U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        std::vector<char32_t> read;
        std::size_t at = 0;
        while (const auto symbol = decode_utf8(c.text.substr(at))) {
            read.push_back(symbol->code_point);
            at += symbol->length;
        }
        EXPECT_EQ(read, c.code_points);
        EXPECT_EQ(at, c.stops_at);
        EXPECT_EQ(first_invalid_utf8(c.text).value_or(c.text.size()), c.stops_at);

        std::string written;
        for (const char32_t code_point : read) {
            append_utf8(written, code_point);
        }
        EXPECT_EQ(written, c.text.substr(0, c.stops_at));
    }
}

}  // namespace
}  // namespace common_skf
