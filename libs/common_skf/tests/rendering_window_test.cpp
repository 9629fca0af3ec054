/*
 * Pins the text forms of the window record and the small types around it: the JSON a
 * RenderingWindow is written as, which texts are read back or refused and with what message, and
 * the debug form. One example record and its golden text are the base; the decode cases are mostly
 * small edits of that text, run through both the reader that explains errors and the one that
 * returns only nullopt. The remaining tests fix the exact texts and defaults of Fps and
 * Resolution, and the equality and hash of DisplayFinder.
 */
#include "common_skf/rendering_window.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "common_skf/debug_form.hpp"
#include "common_skf/display_finder.hpp"
#include "common_skf/json_codec.hpp"

namespace common_skf {
namespace {

// Must stay equal to kExample below. The empty `properties` takes the defaults, which are enabled,
// R1080p and F60, the values spelled out in the golden text.
RenderingWindow example() {
    return RenderingWindow{
        .id = 65537,
        .name = R"(\\.\DISPLAY1)",
        .friendly_name = "DELL U2720Q",
        .x = 0,
        .y = 0,
        .width = 1920,
        .height = 1080,
        .rotation = 0.0F,
        .scale_factor = 1.25,
        .frequency = 60.0F,
        .is_primary = true,
        .properties = {},
    };
}

// Fixes the key order and the number forms: integers have no point, while whole floats keep one,
// as in 0.0 and 60.0. Each backslash of the name is doubled by JSON, so the two leading ones
// appear as four.
const std::string kExample =
    R"({"id":65537,"name":"\\\\.\\DISPLAY1","friendly_name":"DELL U2720Q","x":0,"y":0,)"
    R"("width":1920,"height":1080,"rotation":0.0,"scale_factor":1.25,"frequency":60.0,)"
    R"("is_primary":true,"properties":{"enabled":true,"capture_resolution":"R1080p",)"
    R"("capture_fps":"F60"}})";

// Must match the properties part of kExample character for character, because cases below search
// for it there.
const std::string kProperties =
    R"({"enabled":true,"capture_resolution":"R1080p","capture_fps":"F60"})";

// Changes the first match only. A `from` that is absent is reported with its text, and the replace
// call then throws std::out_of_range. Searching for "name" with both quotes finds the name key and
// not friendly_name, where no quote stands before the word.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(RenderingWindow, ExampleEncodesToTheGoldenTextAndBack) {
    EXPECT_EQ(rendering_window_encode_to_json(example()), kExample);
    EXPECT_EQ(rendering_window_decode_from_json(kExample), example());
}

// A case either sets `error`, and then `expected` is not looked at, or leaves it empty and must
// decode to `expected`. The error is compared without its line and column.
struct DecodeCase {
    std::string name;
    std::string text;
    // Empty when the text decodes to `expected`.
    std::string error;
    RenderingWindow expected = example();
};

std::vector<DecodeCase> decode_cases() {
    // Besides the order, this writes the floats 60 and 0 without a point, which must read as the
    // same values.
    const std::string reversed =
        R"({"properties":{"capture_fps":"F60","capture_resolution":"R1080p","enabled":true},)"
        R"("is_primary":true,"frequency":60,"scale_factor":1.25,"rotation":0,"height":1080,)"
        R"("width":1920,"y":0,"x":0,"friendly_name":"DELL U2720Q","name":"\\\\.\\DISPLAY1",)"
        R"("id":65537})";
    // Nested on purpose, so skipping it takes more than one token. It ends in a comma to fit
    // before another key; the case that puts it last cuts that comma off.
    const std::string unknown = R"("k":[{"a":[1,{}]}],)";
    // The positional form: twelve values in field order, the last being the three properties as an
    // array of their own.
    const std::string array_form =
        R"([65537,"\\\\.\\DISPLAY1","DELL U2720Q",0,0,1920,1080,0.0,1.25,60.0,true,)"
        R"([true,"R1080p","F60"]])";
    RenderingWindow left = example();
    left.x = -1;
    RenderingWindow turned = example();
    turned.rotation = 90.0F;
    RenderingWindow fps_object = example();
    fps_object.properties.capture_fps = Fps::F120;
    // JSON uses the variant names such as F60; the text "60" belongs to fps_from_string and is
    // refused here.
    const std::string fps_variants =
        "unknown variant `60`, expected one of `F30`, `F60`, `F75`, `F90`, `F120`";
    return {
        {"keys reversed", reversed, ""},
        {"unknown key first", replace(kExample, "{\"id\"", "{" + unknown + "\"id\""), ""},
        {"unknown key in the middle", replace(kExample, "\"x\":", unknown + "\"x\":"), ""},
        {"unknown key last",
         replace(kExample, "\"F60\"}}", "\"F60\"}," + unknown.substr(0, unknown.size() - 1) + "}"),
         ""},
        {"unknown key inside properties",
         replace(kExample, "{\"enabled\"", "{" + unknown + "\"enabled\""), ""},
        {"text followed by a line feed", kExample + "\n", ""},
        {"blanks between tokens", replace(kExample, "\"id\":", " \"id\" :\r\n\t"), ""},
        {"array form", array_form, ""},
        {"array form inside object", replace(kExample, kProperties, R"([true,"R1080p","F60"])"),
         ""},
        {"negative x", replace(kExample, "\"x\":0", "\"x\":-1"), "", left},
        {"integer rotation", replace(kExample, "\"rotation\":0.0", "\"rotation\":90"), "", turned},
        {"fps as one-key object",
         replace(kExample, "\"capture_fps\":\"F60\"", R"("capture_fps":{"F120":null})"), "",
         fps_object},
        {"no properties", replace(kExample, R"(,"properties":)" + kProperties, ""),
         "missing field `properties`"},
        {"properties without capture_fps", replace(kExample, R"(,"capture_fps":"F60")", ""),
         "missing field `capture_fps`"},
        {"empty object", "{}", "missing field `id`"},
        {"fps text form", replace(kExample, "\"F60\"", "\"60\""), fps_variants},
        {"fps number", replace(kExample, "\"F60\"", "1"),
         "invalid type: integer `1`, expected enum Fps"},
        {"negative width", replace(kExample, "\"width\":1920", "\"width\":-1"),
         "invalid value: integer `-1`, expected u32"},
        {"id beyond u32", replace(kExample, "65537", "4294967296"),
         "invalid value: integer `4294967296`, expected u32"},
        {"id with fraction", replace(kExample, "65537", "1.0"),
         "invalid type: floating point `1.0`, expected u32"},
        {"null frequency", replace(kExample, "\"frequency\":60.0", "\"frequency\":null"),
         "invalid type: null, expected f32"},
        {"is_primary as number", replace(kExample, "\"is_primary\":true", "\"is_primary\":1"),
         "invalid type: integer `1`, expected a boolean"},
        {"trailing x", kExample + "x", "trailing characters"},
        {"second record", kExample + kExample, "trailing characters"},
        {"duplicate id", replace(kExample, "\"name\"", "\"id\":2,\"name\""),
         "duplicate field `id`"},
        {"duplicate id by escape", replace(kExample, "\"name\"", "\"\\u0069d\":2,\"name\""),
         "duplicate field `id`"},
        {"11-element array", replace(array_form, R"(,[true,"R1080p","F60"]])", "]"),
         "invalid length 11, expected struct RenderingWindow with 12 elements"},
        {"13-element array", replace(array_form, "]]", "],1]"), "trailing characters"},
        {"array with trailing comma", replace(array_form, "]]", "],]"), "trailing comma"},
        {"2-element properties array", replace(array_form, R"(,"F60"])", "]"),
         "invalid length 2, expected struct RenderingWindowProperties with 3 elements"},
        {"number instead of record", "7",
         "invalid type: integer `7`, expected struct RenderingWindow"},
        {"lone surrogate in name", replace(kExample, "DELL", "\\ud800"),
         "lone leading surrogate in hex escape"},
        {"unknown key holding 126 levels",
         replace(kExample, "{\"id\"",
                 "{\"k\":" + std::string(126, '[') + std::string(126, ']') + ",\"id\""),
         ""},
        {"unknown key holding 127 levels",
         replace(kExample, "{\"id\"",
                 "{\"k\":" + std::string(127, '[') + std::string(127, ']') + ",\"id\""),
         "recursion limit exceeded"},
    };
}

// Both readers must agree: where from_json returns an error, rendering_window_decode_from_json
// gives nullopt.
TEST(RenderingWindow, DecodeFollowsTheStrictReaderRules) {
    for (const auto& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        auto r = from_json<RenderingWindow>(c.text);
        if (c.error.empty()) {
            // Guards the dereference below. A failed assertion leaves the whole test, so later
            // cases do not run; the trace names the case.
            ASSERT_TRUE(r.has_value()) << r.error().to_string();
            EXPECT_EQ(*r, c.expected);
            EXPECT_EQ(rendering_window_decode_from_json(c.text), c.expected);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, c.error);
            EXPECT_EQ(rendering_window_decode_from_json(c.text), std::nullopt);
        }
    }
}

TEST(RenderingWindow, ErrorsCarryLineAndColumn) {
    // In the third line the repeated key fills columns 3 to 6 after two blanks, so column 7 is the
    // colon right behind it.
    auto r = from_json<RenderingWindow>("{\n  \"id\": 1,\n  \"id\": 2\n}");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "duplicate field `id` at line 3 column 7");
}

// JSON has no NaN, so the writer puts null, and the reader refuses null for a float. Such a record
// is written without an error but is lost on reading.
TEST(RenderingWindow, NonFiniteFrequencyIsWrittenAsNullAndDoesNotReadBack) {
    RenderingWindow w = example();
    w.frequency = std::numeric_limits<float>::quiet_NaN();
    const std::string text = rendering_window_encode_to_json(w);
    EXPECT_NE(text.find("\"frequency\":null"), std::string::npos);
    EXPECT_EQ(rendering_window_decode_from_json(text), std::nullopt);
    // NaN differs from itself, and this carries over to the comparison of whole records.
    EXPECT_NE(w, w);
}

TEST(RenderingWindow, TextsWithEscapesRoundTrip) {
    RenderingWindow w = example();
    w.friendly_name = "a\"b\\c\td\x01\xc3\xa9";
    const std::string text = rendering_window_encode_to_json(w);
    // The expected text is joined from two literals because a raw string cannot spell the two
    // bytes of the letter by their codes.
    EXPECT_NE(text.find(R"("friendly_name":"a\"b\\c\td\u0001)"
                        "\xc3\xa9\""),
              std::string::npos);
    EXPECT_EQ(rendering_window_decode_from_json(text), w);
}

TEST(RenderingWindow, DebugFormNamesEveryField) {
    // Unlike in JSON, the enum values stand without quotes here; texts are quoted with their
    // backslashes doubled.
    EXPECT_EQ(
        debug_form(example()),
        R"(RenderingWindow { id: 65537, name: "\\\\.\\DISPLAY1", friendly_name: "DELL U2720Q", )"
        "x: 0, y: 0, width: 1920, height: 1080, rotation: 0.0, scale_factor: 1.25, "
        "frequency: 60.0, is_primary: true, properties: RenderingWindowProperties { "
        "enabled: true, capture_resolution: R1080p, capture_fps: F60 } }");
}

TEST(Fps, TextFormsAreExact) {
    // The text is the bare number without the F, which lets the loop check fps_to_int against the
    // same text.
    const std::pair<Fps, std::string> table[] = {
        {Fps::F30, "30"}, {Fps::F60, "60"}, {Fps::F75, "75"}, {Fps::F90, "90"}, {Fps::F120, "120"}};
    for (const auto& [fps, text] : table) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fps_to_string_value(fps), text);
        EXPECT_EQ(fps_from_string(text), fps);
        EXPECT_EQ(fps_to_int(fps), std::stoul(text));
    }
    // Nothing is trimmed or normalized: the variant name, blanks on either side, a leading zero,
    // an empty text and a mere prefix are all refused.
    for (const char* text : {"F60", "60 ", " 60", "060", "", "6"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fps_from_string(text), std::nullopt);
    }
    EXPECT_EQ(fps_to_int(Fps::F75), 75U);
    EXPECT_EQ(fps_default(), Fps::F60);
}

TEST(Resolution, TextFormsAreExact) {
    // The sizes drop the R of their variant name, but Captured is written exactly as the variant.
    const std::pair<Resolution, std::string> table[] = {
        {Resolution::R480p, "480p"},       {Resolution::R720p, "720p"},
        {Resolution::R1080p, "1080p"},     {Resolution::R1440p, "1440p"},
        {Resolution::R2160p, "2160p"},     {Resolution::R4320p, "4320p"},
        {Resolution::Captured, "Captured"}};
    for (const auto& [resolution, text] : table) {
        SCOPED_TRACE(text);
        EXPECT_EQ(resolution_to_string_value(resolution), text);
        EXPECT_EQ(resolution_from_string(text), resolution);
    }
    // Matching is case-sensitive, so "captured" and "1080P" fail, as do the variant names with R.
    for (const char* text : {"R480p", "R1080p", "captured", "1080P", " 1080p", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(resolution_from_string(text), std::nullopt);
    }
    EXPECT_EQ(resolution_default(), Resolution::R1080p);
    EXPECT_EQ(rendering_window_properties_default(),
              (RenderingWindowProperties{true, Resolution::R1080p, Fps::F60}));
}

TEST(DisplayFinder, EqualAndHashedByIdAndName) {
    // Four entries with one repeated give three: a different id or a different name is enough to
    // make a separate entry.
    std::unordered_set<DisplayFinder> set{{1, "A"}, {2, "A"}, {1, "B"}, {1, "A"}};
    EXPECT_EQ(set.size(), 3U);
    EXPECT_EQ(DisplayFinderHash{}(DisplayFinder{1, "A"}),
              DisplayFinderHash{}(DisplayFinder{1, "A"}));
    // Shows that the id enters the hash. Two different keys may share a hash in general, so this
    // holds for these values and is no rule for others.
    EXPECT_NE(DisplayFinderHash{}(DisplayFinder{1, "A"}),
              DisplayFinderHash{}(DisplayFinder{2, "A"}));
    EXPECT_EQ(debug_form(DisplayFinder{3, R"(\\.\DISPLAY2)"}),
              R"(DisplayFinder { id: 3, name: "\\\\.\\DISPLAY2" })");
}

}  // namespace
}  // namespace common_skf
