/*
 * Pins the text form of floats in both directions. The two table tests format each value with
 * float_text and parse the same literal back with from_json, so writer and reader must agree on
 * one spelling. NaN and infinity are where the forms part: float_text names them, while
 * to_json_text writes null and raises a flag. The last test covers float_display, whose text has
 * no forced point and no exponent.
 */
#include "common_skf/json_float.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "common_skf/json_codec.hpp"

namespace common_skf {
namespace {

struct F32Case {
    float value;
    const char* text;
};

// Each row sits at or next to a boundary of the layout: the positional limit
// k <= 13 (f32) / 16 (f64), the switch to 0.000ddd at k > -6, and the
// exponent form below it.
TEST(FloatText, F32AtEachBoundary) {
    // Here k is the place of the decimal point counted from the first digit. 1e12 has 13 digits
    // before the point, so k = 13 and it stays positional, while 1e13 has k = 14 and turns to an
    // exponent. At the small end 1e-6 has k = -5 and is written out; 1e-7 has k = -6 and is not.
    const F32Case cases[] = {
        {0.0F, "0.0"},
        {-0.0F, "-0.0"},
        {60.0F, "60.0"},
        {1500.0F, "1500.0"},
        {59.94F, "59.94"},
        {1.25F, "1.25"},
        {-2.25F, "-2.25"},
        {0.1F, "0.1"},
        {0.05F, "0.05"},
        {1.234e-6F, "0.000001234"},
        {1e-6F, "0.000001"},
        {1e-7F, "1e-7"},
        {1.5e-7F, "1.5e-7"},
        {1e12F, "1000000000000.0"},
        {1e13F, "1e13"},
        {1.5e13F, "1.5e13"},
        {123456.79F, "123456.79"},
        {1e20F, "1e20"},
        {-1e20F, "-1e20"},
        {3.4028235e38F, "3.4028235e38"},
        {1.4e-45F, "1e-45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(float_text(c.value), c.text);
        EXPECT_EQ(to_json(c.value), c.text);
        auto back = from_json<float>(c.text);
        ASSERT_TRUE(back.has_value());
        // -0.0 == 0.0 holds, so the value check below would miss a lost sign.
        EXPECT_EQ(std::signbit(*back), std::signbit(c.value));
        EXPECT_EQ(*back, c.value);
    }
}

struct F64Case {
    double value;
    const char* text;
};

TEST(FloatText, F64AtEachBoundary) {
    // 1.1F widened to double needs many more digits to name that double than the float did.
    // 12345678901234567 has no exact double and prints as its stored neighbour, ending in 68.
    const F64Case cases[] = {
        {0.0, "0.0"},
        {1.25, "1.25"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1234567890123456.0, "1234567890123456.0"},
        {12345678901234567.0, "1.2345678901234568e16"},
        {1e21, "1e21"},
        {static_cast<double>(1.1F), "1.100000023841858"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(float_text(c.value), c.text);
        auto back = from_json<double>(c.text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.value);
    }
}

TEST(FloatText, NonFiniteIsNullInJsonAndNamedInText) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(float_text(nan), "NaN");
    EXPECT_EQ(float_text(inf), "inf");
    EXPECT_EQ(float_text(-inf), "-inf");
    for (float v : {nan, inf, -inf}) {
        const JsonText t = to_json_text(v);
        EXPECT_EQ(t.text, "null");
        EXPECT_TRUE(t.non_finite);
    }
    EXPECT_FALSE(to_json_text(1.0F).non_finite);
}

TEST(FloatDisplay, ShortestWithoutForcedPointOrExponent) {
    EXPECT_EQ(float_display(6.0F), "6");
    EXPECT_EQ(float_display(6.1F), "6.1");
    EXPECT_EQ(float_display(0.0F), "0");
    EXPECT_EQ(float_display(-0.0F), "-0");
    EXPECT_EQ(float_display(1920.0F), "1920");
    EXPECT_EQ(float_display(1e3), "1000");
    EXPECT_EQ(float_display(1e20F), "100000000000000000000");
    EXPECT_EQ(float_display(1e-7F), "0.0000001");
    EXPECT_EQ(float_display(-2.5), "-2.5");
    EXPECT_EQ(float_display(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

}  // namespace
}  // namespace common_skf
