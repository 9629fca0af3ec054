/*
 * Drives the JSON reader from raw text up to typed values. Syntax faults are checked by message,
 * line and column through validate_json, and parse_json_value must report the same error for the
 * same text. The typed tests go through from_json for integers, floats, maps, enums, pairs and
 * arrays, mostly comparing the exact message on a mismatch. The last tests walk the generic value
 * tree by key and index, including repeated keys in a large object.
 */
#include "common_skf/json_reader.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common_skf/fps.hpp"
#include "common_skf/json_codec.hpp"
#include "common_skf/json_value.hpp"

namespace common_skf {
namespace {

struct SyntaxCase {
    std::string text;
    // Empty when the text is well-formed.
    std::string error;
    // The position is compared only for rows with an error; well-formed rows leave these defaults
    // unused.
    std::size_t line = 1;
    std::size_t column = 0;
};

TEST(ValidateJson, AcceptsWellFormedValuesAndLocatesEachFault) {
    // Columns count from 1 and point at the offending byte: in `[1,]` the bracket is the fourth.
    // At the end of the input the column is the number of bytes read on that line, so empty text
    // gives 0 and three blanks give 3. A bad UTF-8 sequence is reported at its first byte, but a
    // lone surrogate at the last hex digit read, which is column 13 when a second escape had to be
    // read to find out.
    const SyntaxCase cases[] = {
        {"{}", ""},
        {" \t\n\r[1, -0, 0.5e+10, 1E5, -1.25e-3] ", ""},
        {R"({"a":{"b":[null,true,false,"x"]}})", ""},
        {"\"\\ud83d\\ude00 \\u00e9 \\/ \\b\\f\\n\\r\\t\"", ""},
        {"\"\xF0\x9F\x98\x80 \xC3\xA9 \xE2\x82\xAC\"", ""},
        {"", "EOF while parsing a value", 1, 0},
        {"   ", "EOF while parsing a value", 1, 3},
        {"\xEF\xBB\xBF{}", "expected value", 1, 1},
        {"\f{}", "expected value", 1, 1},
        {"+1", "expected value", 1, 1},
        {"[1,]", "trailing comma", 1, 4},
        {"{\"a\":1,}", "trailing comma", 1, 8},
        {"[1 2]", "expected `,` or `]`", 1, 4},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
        {"{\"a\" 1}", "expected `:`", 1, 6},
        {"{1:2}", "key must be a string", 1, 2},
        {"{,}", "key must be a string", 1, 2},
        {"01", "invalid number", 1, 2},
        {"1.e5", "invalid number", 1, 3},
        {"-a", "invalid number", 1, 2},
        {"1e", "EOF while parsing a value", 1, 2},
        {"1 x", "trailing characters", 1, 3},
        {"[1]\n  x", "trailing characters", 2, 3},
        {"{}{}", "trailing characters", 1, 3},
        {"\"\\x\"", "invalid escape", 1, 3},
        {"\"\\u12G4\"", "invalid escape", 1, 6},
        {"\"\\ud800\"", "lone leading surrogate in hex escape", 1, 7},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape", 1, 7},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
        {"\"\xC3\x28\"", "invalid UTF-8 in string", 1, 2},
        {"\"\xC0\xAF\"", "invalid UTF-8 in string", 1, 2},
        {"\"\xED\xA0\x80\"", "invalid UTF-8 in string", 1, 2},
        {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string", 1, 2},
        {"\"\xE2\x82\"", "invalid UTF-8 in string", 1, 2},
        {"\"abc", "EOF while parsing a string", 1, 4},
        {"tru", "EOF while parsing a value", 1, 3},
        {"trux", "expected ident", 1, 4},
        {"[", "EOF while parsing a list", 1, 1},
        {"{\"a\":1", "EOF while parsing an object", 1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = validate_json(c.text);
        if (c.error.empty()) {
            // The streamed part is evaluated only when the expectation fails, so error() is not
            // called on a good result.
            EXPECT_TRUE(r.has_value()) << r.error().to_string();
            continue;
        }
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, c.error);
        EXPECT_EQ(r.error().line, c.line);
        EXPECT_EQ(r.error().column, c.column);
        // The value tree uses the same reader and must fail the same way.
        auto tree = parse_json_value(c.text);
        ASSERT_FALSE(tree.has_value());
        EXPECT_EQ(tree.error(), r.error());
    }
}

TEST(JsonError, TextNamesLineAndColumn) {
    EXPECT_EQ(validate_json("[1,]").error().to_string(), "trailing comma at line 1 column 4");
}

// Builds empty arrays inside each other: nested(2) is `[[]]`, which is two levels deep.
std::string nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

TEST(JsonReader, NestingBudgetAllows127LevelsAndRejects128) {
    EXPECT_TRUE(validate_json(nested(127)).has_value());
    auto r = validate_json(nested(128));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "recursion limit exceeded");
    // The error falls on the 128th opening bracket, so the budget is checked on entering a level
    // and not after the closing brackets.
    EXPECT_EQ(r.error().column, 128U);
    // Objects count the same as arrays, and closed levels are given back.
    std::string objects;
    // 126 objects around one empty array make 127 levels, exactly the limit.
    for (int i = 0; i < 126; ++i) {
        objects += "{\"k\":";
    }
    objects += "[]" + std::string(126, '}');
    EXPECT_TRUE(validate_json(objects).has_value());
    // Each branch is 1 + 126 = 127 levels deep. The second one fits only if the first gave its
    // levels back; a counter that only rises would fail here. The next line makes the second
    // branch 128 deep.
    EXPECT_TRUE(validate_json("[" + nested(126) + "," + nested(126) + "]").has_value());
    EXPECT_FALSE(validate_json("[" + nested(126) + "," + nested(127) + "]").has_value());
}

struct IntegerCase {
    std::string text;
    std::string error;  // empty: reads as `value`
    // 64 bits hold every value of the types tested below, so one case type serves signed and
    // unsigned targets.
    std::int64_t value = 0;
};

// Reads each text as T and compares either the value, widened to 64 bits, or the exact message. T
// must fit in std::int64_t, or the cast would change large values.
template <typename T>
void check_integers(const std::vector<IntegerCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = from_json<T>(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << r.error().to_string();
            EXPECT_EQ(static_cast<std::int64_t>(*r), c.value);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

TEST(JsonReader, IntegersTakeOnlyIntegerLiteralsInRange) {
    // Two kinds of refusal are kept apart. A whole literal outside the type is an invalid value,
    // quoted as written even when it is too long for 64 bits. A literal with a point or an
    // exponent is an invalid type, although 1.0 and 1e0 are whole numbers. -0 is accepted and
    // reads as 0, also for an unsigned target.
    check_integers<std::uint32_t>({
        {"4294967295", "", 4294967295},
        {"0", "", 0},
        {"-0", "", 0},
        {"4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"-1", "invalid value: integer `-1`, expected u32"},
        {"99999999999999999999999",
         "invalid value: integer `99999999999999999999999`, expected u32"},
        {"1.0", "invalid type: floating point `1.0`, expected u32"},
        {"1e0", "invalid type: floating point `1e0`, expected u32"},
        {"null", "invalid type: null, expected u32"},
        {"\"1\"", "invalid type: string \"1\", expected u32"},
        {"true", "invalid type: boolean `true`, expected u32"},
        {"[1]", "invalid type: sequence, expected u32"},
    });
    // Both ends of the signed range and the first integer beyond each.
    check_integers<std::int32_t>({
        {"-2147483648", "", -2147483648},
        {"2147483647", "", 2147483647},
        {"2147483648", "invalid value: integer `2147483648`, expected i32"},
        {"-2147483649", "invalid value: integer `-2147483649`, expected i32"},
    });
    check_integers<std::uint16_t>({
        {"65535", "", 65535},
        {"65536", "invalid value: integer `65536`, expected u16"},
    });
}

TEST(JsonReader, FloatsTakeAnyNumberWithinRange) {
    // An integer literal is fine for a float target; the reverse, 1.0 for an integer, is refused.
    EXPECT_EQ(from_json<float>("90"), 90.0F);
    EXPECT_EQ(from_json<float>("0.1"), 0.1F);
    EXPECT_EQ(from_json<double>("-1.5e-300"), -1.5e-300);
    // Below the smallest subnormal: rounds to a zero of the same sign.
    EXPECT_EQ(from_json<float>("1e-50"), 0.0F);
    // Only the sign bit can tell this result from a plain zero, because -0.0F == 0.0F.
    EXPECT_TRUE(
        std::signbit(*from_json<float>("-0.0000000000000000000000000000000000000000000000001")));
    // Overflow is an error although underflow is not: 1e39 is above the largest float, about
    // 3.4e38, but would still fit a double, so the limit depends on the target type.
    EXPECT_EQ(from_json<float>("1e39").error().message, "number out of range");
    EXPECT_EQ(from_json<double>("1e400").error().message, "number out of range");
    EXPECT_EQ(from_json<float>("null").error().message, "invalid type: null, expected f32");
}

TEST(JsonReader, MapsKeepTheLaterOfRepeatedMembers) {
    auto m = from_json<std::map<std::string, int>>(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, (std::map<std::string, int>{{"a", 3}, {"b", 2}}));

    auto by_enum = from_json<std::map<Fps, int>>(R"({"F60":1,"F30":2,"F60":4})");
    ASSERT_TRUE(by_enum.has_value());
    EXPECT_EQ(*by_enum, (std::map<Fps, int>{{Fps::F30, 2}, {Fps::F60, 4}}));
    // The output follows the order of the map's keys and not of the text, where F60 came first.
    EXPECT_EQ(to_json(*by_enum), R"({"F30":2,"F60":4})");
    // The extra parentheses keep the comma of the template arguments from splitting the macro's
    // arguments; the alias below serves the same end.
    EXPECT_EQ((from_json<std::map<std::string, int>>("[]").error().message),
              "invalid type: sequence, expected a map");
    using FpsMap = std::map<Fps, int>;
    // An enum used as a key goes through the same name lookup as an enum value, so a bad key gives
    // the variant message.
    EXPECT_EQ(from_json<FpsMap>(R"({"F6":1})").error().message,
              "unknown variant `F6`, expected one of `F30`, `F60`, `F75`, `F90`, `F120`");
}

TEST(JsonReader, EnumsReadFromTheNameOrTheOneKeyObject) {
    struct Case {
        std::string text;
        std::string error;
    };
    // An enum is either its name as a string or an object whose single key is the name and whose
    // value is null. Names match exactly, so neither the bare number nor a lower-case name will
    // do. After the null the object has to close, which is why a second member fails with a
    // missing brace and not with an unknown key.
    const Case cases[] = {
        {R"("F75")", ""},
        {R"({"F75":null})", ""},
        {R"( { "F75" : null } )", ""},
        {R"("75")", "unknown variant `75`, expected one of `F30`, `F60`, `F75`, `F90`, `F120`"},
        {R"("f75")", "unknown variant `f75`, expected one of `F30`, `F60`, `F75`, `F90`, `F120`"},
        {R"({"F75":null,"x":1})", "expected `}`"},
        {R"({"F75":1})", "invalid type: integer `1`, expected unit variant"},
        {R"({})", "invalid type: empty map, expected enum Fps"},
        {"75", "invalid type: integer `75`, expected enum Fps"},
        {"null", "invalid type: null, expected enum Fps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = from_json<Fps>(c.text);
        if (c.error.empty()) {
            EXPECT_EQ(r, Fps::F75);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

TEST(JsonReader, PairsAndFixedArraysNeedTheirExactLength) {
    using Pair = std::pair<std::int32_t, std::int32_t>;
    EXPECT_EQ(from_json<Pair>("[2,3]"), Pair(2, 3));
    // Too few elements are counted and reported as a length. Too many are noticed as soon as
    // something other than the closing bracket follows the last expected element, so there the
    // message is a syntax one and names no length.
    EXPECT_EQ(from_json<Pair>("[2]").error().message,
              "invalid length 1, expected a tuple of size 2");
    EXPECT_EQ(from_json<Pair>("[2,3,4]").error().message, "trailing characters");
    EXPECT_EQ(from_json<Pair>("[2,3,]").error().message, "trailing comma");
    using Triple = std::array<float, 3>;
    EXPECT_EQ(from_json<Triple>("[1,2.5,-3]"), (Triple{1.0F, 2.5F, -3.0F}));
    EXPECT_EQ(from_json<Triple>("[1,2]").error().message,
              "invalid length 2, expected an array of length 3");
}

TEST(JsonValue, LooksUpByKeyAndIndex) {
    // The later "a" replaces the first array as a whole; the two are not merged. That is why index
    // 0 gives 2.5 and index 1 gives nothing. The key keeps its first position, so it is still
    // written before "n".
    auto v = parse_json_value(R"({"a":[1,{"b":"x"}],"n":null,"a":[2.5]})");
    ASSERT_TRUE(v.has_value()) << v.error().to_string();
    ASSERT_NE(v->find("a"), nullptr);
    EXPECT_EQ(v->find("a")->at(0)->as_number(), 2.5);
    EXPECT_EQ(v->find("a")->at(1), nullptr);
    // A member that is null is found and yields a value; only a missing key yields a null pointer.
    EXPECT_TRUE(v->find("n")->is_null());
    EXPECT_EQ(v->find("missing"), nullptr);
    // Asking an object for an index gives a null pointer, not an error.
    EXPECT_EQ(v->at(0), nullptr);
    EXPECT_EQ(to_json(*v), R"({"a":[2.5],"n":null})");

    auto nested = parse_json_value(R"([{"b":"x","c":true}])");
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(*nested->at(0)->find("b")->as_string(), "x");
    EXPECT_EQ(nested->at(0)->find("c")->as_bool(), true);
    // Asking for the wrong type gives an empty optional; the string is not converted.
    EXPECT_EQ(nested->at(0)->find("b")->as_number(), std::nullopt);
}

TEST(JsonValue, LargeObjectIsReadWholeAndItsRepeatedKeysKeepTheLaterValue) {
    constexpr int kKeys = 50'000;
    std::string text = "{";
    for (int i = 0; i < kKeys; ++i) {
        text += fmt::format(R"("k{}":{},)", i, i);
    }
    // Every tenth key again, from the last one back.
    for (int i = kKeys - 10; i >= 0; i -= 10) {
        // Runs through 49990, 49980 and so on down to 0 and negates the value, giving 5,000
        // repeats in the reverse of the order in which the keys first came.
        text += fmt::format(R"("k{}":{},)", i, -i);
    }
    // Overwrites the comma left by the last member, which the reader would refuse as trailing.
    text.back() = '}';

    const auto v = parse_json_value(text);
    ASSERT_TRUE(v.has_value()) << v.error().to_string();
    const auto* members = v->as_object();
    ASSERT_NE(members, nullptr);
    // Repeats must not add members: 55,000 were written and 50,000 are kept.
    ASSERT_EQ(members->size(), std::size_t{kKeys});
    for (int i = 0; i < kKeys; ++i) {
        // Members stay in the order of their first appearance, so position i holds key i even
        // where a later repeat changed the value. Member 20, for example, is k20 with -20, and
        // member 21 is k21 with 21.
        const auto& [key, value] = (*members)[static_cast<std::size_t>(i)];
        ASSERT_EQ(key, fmt::format("k{}", i));
        ASSERT_EQ(value.as_number(), i % 10 == 0 ? -i : i) << key;
    }
}

}  // namespace
}  // namespace common_skf
