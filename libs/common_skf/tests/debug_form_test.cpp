/*
 * Checks the debug text of plain values, containers, records and hand-written forms. Two local
 * types stand for the two ways of joining in: one lists its fields in a RecordFields
 * specialization, the other writes itself through DebugForm. The expected strings fix spacing,
 * escapes and the number format exactly.
 */
#include "common_skf/debug_form.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_skf/fps.hpp"

namespace common_skf {
namespace {

struct Payload {
    float a = 0;
    std::vector<double> b;
};

enum class Message { Ping, Show };

struct Tagged {
    Message kind = Message::Ping;
    std::string text;
};

}  // namespace

// The unnamed namespace is closed around the specializations, because they must be declared in a
// namespace that encloses the primary template.
template <>
struct RecordFields<Payload> {
    static constexpr std::string_view name = "Payload";
    // The order in this tuple is the order in the printed text.
    static constexpr auto fields = std::tuple{field("a", &Payload::a), field("b", &Payload::b)};
};

template <>
struct DebugForm<Tagged> {
    // A variant without fields prints as its bare name, and one with a field gets parentheses:
    // `Ping` against `ShowPopup("hi")`.
    static void write(std::string& out, const Tagged& t) {
        DebugTuple v(out, t.kind == Message::Ping ? "Ping" : "ShowPopup");
        if (t.kind == Message::Show) {
            v.field(t.text);
        }
        v.finish();
    }
};

namespace {

// The same 6.0F prints as 6 on its own but as 6.0 in a vector, pair or record. Minus zero keeps
// its sign, and 1e20 goes without a point.
TEST(DebugForm, FloatsKeepAPointInsideContainersOnly) {
    EXPECT_EQ(debug_form(6.0F), "6");
    EXPECT_EQ(debug_form(std::vector<float>{6.0F, 0.5F, 1e20F}), "[6.0, 0.5, 1e20]");
    EXPECT_EQ(debug_form(std::pair<float, int>{6.0F, 6}), "(6.0, 6)");
    EXPECT_EQ(debug_form(Payload{2.0F, {1.0, -0.0}}), "Payload { a: 2.0, b: [1.0, -0.0] }");
    EXPECT_EQ(debug_form(std::vector<float>{std::numeric_limits<float>::quiet_NaN()}), "[NaN]");
}

TEST(DebugForm, OptionalsMapsEnumsAndTexts) {
    EXPECT_EQ(debug_form(std::optional<int>{}), "None");
    EXPECT_EQ(debug_form(std::optional<std::string>{"x"}), R"(Some("x"))");
    EXPECT_EQ(debug_form(std::map<std::string, Fps>{{"a", Fps::F30}, {"b", Fps::F120}}),
              R"({"a": F30, "b": F120})");
    // The length 10 is given because the text holds a NUL, at which the constructor from a plain
    // pointer would stop.
    EXPECT_EQ(debug_form(std::string("q\"\\\t\n\r\x01\x7f\0z", 10)),
              R"("q\"\\\t\n\r\u{1}\u{7f}\0z")");
    // Valid non-ASCII text passes through unescaped, unlike the control characters above.
    EXPECT_EQ(debug_form(std::string("\xc3\xa9")), "\"\xc3\xa9\"");
}

TEST(DebugForm, HandWrittenVariants) {
    EXPECT_EQ(debug_form(Tagged{}), "Ping");
    EXPECT_EQ(debug_form(Tagged{Message::Show, "hi"}), R"(ShowPopup("hi"))");
    std::string out;
    // Unlike the specializations, the builder can be used directly on a string, with fields of
    // different types in one chain.
    DebugStruct(out, "Activate").field("id", 3).field("p", Payload{}).field("t", "x").finish();
    EXPECT_EQ(out, R"(Activate { id: 3, p: Payload { a: 0.0, b: [] }, t: "x" })");
}

}  // namespace
}  // namespace common_skf
