/*
 * Checks the JSON text produced for nested records, strings, floats and integers. Two small
 * structs are described to the codec by RecordFields, and one shared value is written compactly
 * and with indentation, then read back to show that nothing is lost. Other tests look at escaping,
 * at the flag for floats JSON cannot hold, and at integer limits.
 */
#include "common_skf/json_writer.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/json_codec.hpp"

namespace common_skf {
namespace {

struct Inner {
    std::vector<int> list;
    std::map<std::string, float> table;
    // Needed by the round-trip check, which compares whole records.
    bool operator==(const Inner&) const = default;
};

struct Outer {
    std::string name;
    std::optional<int> maybe;
    Inner inner;
    std::vector<Inner> empty;
    bool operator==(const Outer&) const = default;
};

}  // namespace

// The unnamed namespace is closed first because a specialization must stand in a namespace that
// encloses its primary template. The tuple pairs each JSON key with a member pointer, and its
// order is the order of the output.
template <>
struct RecordFields<Inner> {
    static constexpr std::string_view name = "Inner";
    static constexpr auto fields =
        std::tuple{field("list", &Inner::list), field("table", &Inner::table)};
};

template <>
struct RecordFields<Outer> {
    static constexpr std::string_view name = "Outer";
    static constexpr auto fields =
        std::tuple{field("name", &Outer::name), field("maybe", &Outer::maybe),
                   field("inner", &Outer::inner), field("empty", &Outer::empty)};
};

namespace {

const Outer kOuter{"a", std::nullopt, {{1, -2}, {{"k", 0.5F}}}, {}};

TEST(JsonWriter, CompactHasNoBlanksAndKeepsDeclarationOrder) {
    EXPECT_EQ(to_json(kOuter),
              R"({"name":"a","maybe":null,"inner":{"list":[1,-2],"table":{"k":0.5}},"empty":[]})");
}

TEST(JsonWriter, PrettyIndentsTwoBlanksAndKeepsEmptyContainersOnOneLine) {
    EXPECT_EQ(to_json_pretty(kOuter),
              "{\n"
              "  \"name\": \"a\",\n"
              "  \"maybe\": null,\n"
              "  \"inner\": {\n"
              "    \"list\": [\n"
              "      1,\n"
              "      -2\n"
              "    ],\n"
              "    \"table\": {\n"
              "      \"k\": 0.5\n"
              "    }\n"
              "  },\n"
              "  \"empty\": []\n"
              "}");
    EXPECT_EQ(to_json_pretty(Inner{}), "{\n  \"list\": [],\n  \"table\": {}\n}");
    // Blanks and line breaks are skipped on reading, and the null of "maybe" comes back as an
    // empty optional.
    EXPECT_EQ(from_json<Outer>(to_json_pretty(kOuter)), kOuter);
}

TEST(JsonWriter, EscapesQuoteBackslashAndControlCharactersOnly) {
    EXPECT_EQ(to_json(std::string("q\"b\\t\tn\nr\rf\fb\bx\x01\x1f\x7f/\xc3\xa9\xe2\x80\xa8")),
              "\"q\\\"b\\\\t\\tn\\nr\\rf\\fb\\bx\\u0001\\u001f\x7f/\xc3\xa9\xe2\x80\xa8\"");
}

TEST(JsonWriter, ReportsANonFiniteFloatAnywhereInTheValue) {
    // The infinity sits in a map inside a record, so the flag has to travel up from the innermost
    // value.
    Inner inner{{}, {{"a", 1.0F}, {"b", std::numeric_limits<float>::infinity()}}};
    const JsonText t = to_json_text(inner, JsonStyle::Pretty);
    EXPECT_TRUE(t.non_finite);
    EXPECT_NE(t.text.find("\"b\": null"), std::string::npos);
    EXPECT_FALSE(to_json_text(kOuter).non_finite);
}

TEST(JsonWriter, IntegersAtTheirLimits) {
    // The minimum has no positive counterpart in 64 bits, so digits cannot be had by simply
    // negating it.
    EXPECT_EQ(to_json(std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), 0}),
              "[-9223372036854775808,0]");
    EXPECT_EQ(to_json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(to_json(std::pair<std::int32_t, std::int32_t>{2, -3}), "[2,-3]");
}

}  // namespace
}  // namespace common_skf
