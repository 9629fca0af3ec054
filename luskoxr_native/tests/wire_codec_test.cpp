/*
 * Pins down the byte layout of values crossing the interface by comparing codec output with
 * hand-written dumps and by decoding such dumps back into values. Output goes from a WireWriter
 * through reply_of into a byte vector, while input goes from a dump through decode, which also
 * demands that a successful read use up the buffer. Replies carry a leading kind byte and
 * arguments do not, so a round trip has to strip that byte between the two directions. Failures
 * come back as a WireResult whose message is compared word for word. The last two tests cover
 * event items, where an orientation travels as a handle obtained from a callback.
 */
#include "api/codec/wire_codec.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/codec/fusion_event_codec.hpp"
#include "api/codec/value_codecs.hpp"
#include "api/records/ar_device.hpp"
#include "api/records/mouse_event_handler_config.hpp"
#include "api/records/record_target.hpp"
#include "api/records/udp_config.hpp"
#include "common_skf/cli_args.hpp"
#include "common_skf/display_manager.hpp"
#include "common_skf/rendering_window.hpp"
#include "golden_monitor.hpp"
#include "virtual_display/virtual_display_request.hpp"
#include "wire_bytes.hpp"

namespace luskoxr_native {
namespace {

using common_skf::CliArgs;
using common_skf::DisplayFinder;
using common_skf::DisplayPositions;
using common_skf::Fps;
using common_skf::RenderingWindow;
using common_skf::Resolution;
using glasses_drivers::ArDeviceType;
using test_support::bytes_of;
using test_support::kLeftMonitor;
using test_support::left_monitor;
using test_support::wire;
using Bytes = std::vector<std::uint8_t>;

// Encodes a value as a successful reply. The default writer already holds its kind byte 00 before
// write_value appends anything, so a bool true comes out as 00 01. The bytes are copied into a
// vector because the writer is local and ends with this call.
template <typename T>
Bytes reply_of(const T& value) {
    WireWriter writer;
    write_value(writer, value);
    return bytes_of(writer.bytes());
}

/// Reads one whole buffer as a T; bytes left over fail the test.
template <typename T>
WireResult<T> decode(const Bytes& buffer) {
    // The reader starts at offset 0, so the buffer must hold arguments without a reply kind byte.
    WireReader reader(buffer);
    auto value = read_value<T>(reader);
    // The position is checked only after a success. A failed read is handed back without a test
    // failure, so failure_of can look at its message.
    if (value) {
        EXPECT_EQ(reader.position(), buffer.size());
    }
    return value;
}

TEST(WireCodec, RepliesHoldTheirValuesAfterTheKindByte) {
    EXPECT_EQ(reply_of(Fps::F60), wire("00 01000000"));
    EXPECT_EQ(reply_of(true), wire("00 01"));
    // A writer that was given no value still holds one byte, the kind.
    EXPECT_EQ(WireWriter{}.bytes().size(), 1U);
    // An absent optional costs a single 00, and a present one is 01 followed by its value.
    EXPECT_EQ(reply_of(std::optional<std::uint32_t>{}), wire("00 00"));
    EXPECT_EQ(reply_of(std::optional<std::uint32_t>{42}), wire("00 01 2A000000"));
    // The text is a four-byte count of 9 and then its bytes, with no terminator. The port follows
    // in two bytes, low byte first: 92 10 is 0x1092, or 4242. Fields follow each other without
    // padding, so their order is part of the format.
    EXPECT_EQ(reply_of(udp_config_default()),
              wire(R"(00 09000000 "127.0.0.1" 9210 01 01 01 00 00 00)"));
    EXPECT_EQ(reply_of(left_monitor()), wire(std::string("00 ") + kLeftMonitor));
    // After the kind byte come three absent optionals of one byte each, the four-byte count of the
    // empty monitor list, and one more absent optional.
    EXPECT_EQ(reply_of(CliArgs{}), wire("00 00 00 00 00000000 00"));
    // Negative zero has the bits 0x80000000. A writer that lost the sign would give four zero
    // bytes here, although both zeros compare equal as floats.
    EXPECT_EQ(reply_of(MouseEventHandlerConfig{.sensitivity = -0.0F}), wire("00 00000080"));
    EXPECT_EQ(reply_of(std::vector<std::uint32_t>{1, 2}), wire("00 02000000 01000000 02000000"));
    // The map writes its entries in key order, so "desk" comes before "travel" even though it is
    // inserted second. The leading 2 counts entries, each of them a key followed by its value.
    EXPECT_EQ(reply_of(std::map<std::string, std::uint32_t>{{"travel", 1}, {"desk", 3}}),
              wire(R"(00 02000000 04000000 "desk" 03000000 06000000 "travel" 01000000)"));
    // The two ids take two bytes each, so 0x3318 appears as 18 33, while the device type takes
    // four bytes like the other enums.
    EXPECT_EQ(reply_of(ArDevice{.id = "1-4",
                                .name = "XREAL Air",
                                .device_type_name = "Xreal",
                                .vendor_id = 0x3318,
                                .product_id = 0x0424,
                                .device_type = ArDeviceType::Xreal}),
              wire(R"(00 03000000 "1-4" 09000000 "XREAL Air" 05000000 "Xreal" 1833 2404 01000000)"));
    EXPECT_EQ(reply_of(std::vector<RecordTarget>{}), wire("00 00000000"));
    // A list of records is a count followed by the fields of each record, with no mark between
    // records. The number -1 is written in two's complement as FFFFFFFF.
    EXPECT_EQ(reply_of(std::vector<RecordTarget>{{.number = -1, .label = "x", .flag = true}}),
              wire(R"(00 01000000 FFFFFFFF 01000000 "x" 01)"));
}

TEST(WireCodec, WriterStartsWithTheReplyKind) {
    // Whatever kind is passed in, its numeric value is the first byte, and later writes append
    // after it. The text "x" adds a count of 1 in four bytes and then the character.
    for (const auto kind :
         {ReplyKind::Success, ReplyKind::Error, ReplyKind::StreamEnd, ReplyKind::Failure}) {
        WireWriter writer(kind);
        writer.write_text("x");
        EXPECT_EQ(bytes_of(writer.bytes()),
                  (Bytes{static_cast<std::uint8_t>(kind), 1, 0, 0, 0, 'x'}));
    }
}

TEST(WireCodec, NewHandlesCarryTheirKindsSizeHint) {
    const std::pair<HandleKind, const char*> cases[] = {
        {HandleKind::ArBridgeService, "68000000"}, {HandleKind::SkyloomDisplaySetupManager, "B0000000"},
        {HandleKind::GlassesService, "40000000"},  {HandleKind::Quat, "50000000"},
        {HandleKind::SocketService, "58000000"},   {HandleKind::VirtualDisplay, "40000000"},
    };
    // A new handle is eight bytes of handle value, low byte first, followed by a four-byte size
    // hint that depends on the kind alone. The fixed handle 3 keeps the hint as the one part that
    // varies, for example 0x68 = 104 for the first case.
    for (const auto& [kind, hint] : cases) {
        SCOPED_TRACE(hint);
        WireWriter writer;
        writer.write_new_handle(kind, 3);
        EXPECT_EQ(bytes_of(writer.bytes()), wire(std::string("00 0300000000000000 ") + hint));
    }
}

TEST(WireCodec, ArgumentsReadAsTheInterfaceSendsThem) {
    using RunAsAdmin = std::tuple<std::string, std::optional<std::string>, std::string>;
    // Tuple elements are read one after another with no count in front. The lone 00 in the middle
    // is the absent optional, and the next text starts right behind it.
    EXPECT_EQ(decode<RunAsAdmin>(wire(R"(08000000 "setup.sh" 00 04000000 "/tmp")")),
              RunAsAdmin("setup.sh", std::nullopt, "/tmp"));

    // Each map entry is its key, here an id and a name, and then the x and y pair. The name is 12
    // bytes (0C) because neither the raw string nor wire() treats a backslash as an escape.
    // 80070000 is 0x780, or 1920.
    EXPECT_EQ(decode<DisplayPositions>(wire(
                  R"(01000000 05000000 0C000000 "\\.\DISPLAY1" 80070000 00000000)")),
              (DisplayPositions{{DisplayFinder{5, R"(\\.\DISPLAY1)"}, {1920, 0}}}));

    EXPECT_EQ(decode<RenderingWindow>(wire(kLeftMonitor)), left_monitor());

    // The flag is sent as 02 and must still read as true, since a nonzero byte counts as set.
    EXPECT_EQ(decode<virtual_display::VirtualDisplayRequest>(
                  wire(R"(80070000 38040000 07000000 02 3C000000 05000000 "Virt1")")),
              (virtual_display::VirtualDisplayRequest{.width = 1920,
                                                      .height = 1080,
                                                      .spare_number = 7,
                                                      .spare_flag = true,
                                                      .refresh_rate = 60,
                                                      .name = "Virt1"}));

    // In this record the height is sent before the width, so swapping the two fields would turn
    // 1920x1080 into 1080x1920. The name and the refresh rate each have a presence byte 01.
    // 80F8FFFF is 0xFFFFF880, which is -1920 as a signed number, and 60EA0000 is 60000.
    EXPECT_EQ(decode<common_skf::WindowHandle>(wire(
                  R"(01 02000000 "W1" 38040000 80070000 80F8FFFF 64000000 01 60EA0000 000000000000F03F)")),
              (common_skf::WindowHandle{.name = "W1",
                                        .physical_height = 1080,
                                        .physical_width = 1920,
                                        .physical_position = {-1920, 100},
                                        .refresh_rate_millihertz = 60000,
                                        .scale_factor = 1.0}));

    using PointOnMonitor = std::tuple<RenderingWindow, std::int32_t, std::int32_t>;
    // The two numbers behind the record show that reading it stops at exactly its last byte. One
    // byte too many or too few would spoil -100 (9CFFFFFF) and 10.
    EXPECT_EQ(decode<PointOnMonitor>(wire(std::string(kLeftMonitor) + " 9CFFFFFF 0A000000")),
              PointOnMonitor(left_monitor(), -100, 10));
}

TEST(WireCodec, AbsentDeviceTypeStandsForNoKind) {
    // The result wraps an optional, so the assertion below says that decoding worked, not that a
    // device type is present. Dereferencing once gives the empty optional that ar_device_type_byte
    // turns into kNoArDeviceType.
    const auto absent = decode<std::optional<ArDeviceType>>(wire("00"));
    ASSERT_TRUE(absent);
    EXPECT_EQ(glasses_drivers::ar_device_type_byte(*absent), glasses_drivers::kNoArDeviceType);
    const auto rayneo = decode<std::optional<ArDeviceType>>(wire("01 06000000"));
    ASSERT_TRUE(rayneo);
    EXPECT_EQ(glasses_drivers::ar_device_type_byte(*rayneo), 6);
}

// Returns the error message, or the word "decoded" on success, so that input accepted by mistake
// shows up as a plain text mismatch.
template <typename T>
std::string failure_of(const char* bytes) {
    const auto value = decode<T>(wire(bytes));
    return value ? "decoded" : value.error().message;
}

TEST(WireCodec, MalformedArgumentsFailWithTheirMessage) {
    // The messages are computed while this table is built, so every decode has run before the loop
    // compares them. Enum values are read as signed, hence -1 for FFFFFFFF. Offsets count from the
    // start of the buffer: the cut record uses 4 bytes for the id, 8 for "DP-1", 10 for the
    // six-byte text and 16 for four numbers, which makes 38 and leaves 2 of the 4 bytes needed.
    const struct {
        std::string message;
        std::string expected;
    } cases[] = {
        {failure_of<Fps>("05000000"), "Invalid variant for Fps: 5"},
        {failure_of<Fps>("FFFFFFFF"), "Invalid variant for Fps: -1"},
        {failure_of<Resolution>("07000000"), "Invalid variant for Resolution: 7"},
        {failure_of<Resolution>("FFFFFFFF"), "Invalid variant for Resolution: -1"},
        {failure_of<std::optional<ArDeviceType>>("01 07000000"),
         "Invalid variant for ArDeviceType: 7"},
        {failure_of<std::optional<ArDeviceType>>("02 FFFFFFFF"),
         "Invalid variant for ArDeviceType: -1"},
        // A record cut inside its rotation.
        {failure_of<RenderingWindow>(
             R"(01000000 04000000 "DP-1" 06000000 C389 "cran" 80F8FFFF 00000000 80070000 38040000 0000)"),
         "argument buffer ended early: 4 bytes needed at offset 38, buffer length 40"},
        {failure_of<RenderingWindow>(
             R"(01000000 04000000 "DP-1" 02000000 C080)"),
         "invalid UTF-8 in text at offset 16"},
        // A huge count with one element's worth of bytes: no reservation
        // from the count (ASan would report it), a clean failure.
        {failure_of<std::vector<RenderingWindow>>("FFFFFF7F 01000000"),
         "argument buffer ended early: 4 bytes needed at offset 8, buffer length 8"},
        {failure_of<std::vector<std::uint32_t>>("FFFFFF7F 01000000"),
         "argument buffer ended early: 4 bytes needed at offset 8, buffer length 8"},
        {failure_of<DisplayPositions>("FFFFFF7F 05000000 00000000 01000000"),
         "argument buffer ended early: 4 bytes needed at offset 16, buffer length 16"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message, c.expected);
    }
}

// Both entries have the key (5, "A"), so the map ends up with one entry and the second position,
// {3, 4}, replaces {1, 2}.
TEST(WireCodec, DisplayPositionsKeepTheLaterOfEqualFinders) {
    const auto same = decode<DisplayPositions>(wire(
        R"(02000000 05000000 01000000 "A" 01000000 02000000 05000000 01000000 "A" 03000000 04000000)"));
    EXPECT_EQ(same, (DisplayPositions{{DisplayFinder{5, "A"}, {3, 4}}}));

    // The names are equal but the ids differ, so both entries stay: the whole finder is the key,
    // not its name.
    const auto by_id = decode<DisplayPositions>(wire(
        R"(02000000 05000000 01000000 "A" 01000000 02000000 06000000 01000000 "A" 03000000 04000000)"));
    EXPECT_EQ(by_id, (DisplayPositions{{DisplayFinder{5, "A"}, {1, 2}},
                                       {DisplayFinder{6, "A"}, {3, 4}}}));
}

// Equality that tells -0.0 from 0.0 and compares NaNs by their bits.
template <typename T>
bool same_bits(const T& a, const T& b) {
    // The order of the branches matters, because the first that fits decides how T is compared.
    // Floats must be caught here, since == would call a NaN different from itself and the two
    // zeros equal.
    if constexpr (std::is_floating_point_v<T>) {
        using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        return std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b);
    } else if constexpr (common_skf::Record<T>) {
        bool same = true;
        // Visits the fields of the record and recurses into each, so a float deep inside nested
        // records is still compared by bits. Once one field differs, && skips the comparison of
        // the rest.
        common_skf::for_each_field<T>(
            [&](const auto& f) { same = same && same_bits(a.*f.member, b.*f.member); });
        return same;
    } else if constexpr (requires { a.has_value(); }) {
        // Presence has to match first. When both are empty, !a ends the test before either is
        // dereferenced.
        return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
    } else if constexpr (requires { a.size(); a[0]; } && !std::is_same_v<T, std::string>) {
        // Sizes are compared before indexing, which keeps b[i] in range in the loop below. Strings
        // also have size and indexing but are left to plain ==.
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_bits(a[i], b[i])) {
                return false;
            }
        }
        return true;
    } else {
        return a == b;
    }
}

template <typename T>
void expect_round_trip(const T& value) {
    Bytes encoded = reply_of(value);
    // reply_of puts the kind byte in front, and arguments have none. Left in place, it would shift
    // each field by one byte.
    encoded.erase(encoded.begin());
    const auto back = decode<T>(encoded);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_TRUE(same_bits(*back, value));
}

TEST(WireCodec, ValuesTheInterfaceTakesAndReturnsRoundTripBitForBit) {
    // The top mantissa bit is clear, which makes this a signalling NaN on common hardware.
    // Arithmetic or a detour through double could set that bit, and the bitwise comparison would
    // notice.
    const float nan_with_payload = std::bit_cast<float>(0x7FA00123U);
    RenderingWindow odd = left_monitor();
    // Two three-byte characters, a blank and a digit: the text is 8 bytes long but 4 characters,
    // so a count taken in characters would cut it short.
    odd.name = "\xE6\x98\xBE\xE7\xA4\xBA 2";
    odd.rotation = -0.0F;
    odd.scale_factor = std::bit_cast<double>(0xFFF8000000000042ULL);
    odd.frequency = nan_with_payload;
    odd.properties = {false, Resolution::Captured, Fps::F120};
    RenderingWindow far = left_monitor();
    far.rotation = std::numeric_limits<float>::infinity();
    far.scale_factor = -std::numeric_limits<double>::infinity();
    far.x = std::numeric_limits<std::int32_t>::min();
    far.width = std::numeric_limits<std::uint32_t>::max();

    expect_round_trip(odd);
    expect_round_trip(far);
    // Puts an optional record, an optional pair and a list of records into one value, so an error
    // in the length of any part shifts what follows it.
    expect_round_trip(CliArgs{
        .monitor = odd,
        .ar_device = "\xF0\x9F\x91\x93 XREAL",
        .fixed_row_column = std::pair{2, -3},
        .initial_rendering_monitors = {far, left_monitor(), odd},
        .skyloom_display_setup = "Bureau \xC3\xA9t\xC3\xA9",
    });
    expect_round_trip(UdpConfig{.host = "::1",
                                .port = 65535,
                                .enable_yaw = false,
                                .enable_pitch = true,
                                .enable_roll = false,
                                .invert_yaw = true,
                                .invert_pitch = false,
                                .invert_roll = true});
    expect_round_trip(MouseEventHandlerConfig{.sensitivity = nan_with_payload});
    expect_round_trip(MouseEventHandlerConfig{.sensitivity = -0.0F});
    // Covers the values 0 to 4; the malformed cases above show that 5 is refused.
    for (std::uint8_t i = 0; i < 5; ++i) {
        expect_round_trip(static_cast<Fps>(i));
    }
    // Covers 0 to 6, with 7 refused in the same way.
    for (std::uint8_t i = 0; i < 7; ++i) {
        expect_round_trip(static_cast<Resolution>(i));
    }
}

TEST(FusionEventCodec, ItemsCarryTheVariantNumberAndPayload) {
    namespace fe = ar_bridge::fusion_event;
    // Each item is the kind byte, a four-byte variant number and the payload. Number 5 is left out
    // here because its payload needs a handle, which the next test covers.
    const struct {
        ar_bridge::FusionEvent event;
        const char* item;
    } cases[] = {
        {fe::CalibrationProgress{0.5F}, "00 00000000 0000003F"},
        {fe::CalibrationStarted{true}, "00 01000000 01"},
        {fe::Calibrated{false}, "00 02000000 00"},
        {fe::GlassConnected{"XREAL Air"}, R"(00 03000000 09000000 "XREAL Air")"},
        {fe::GlassDisconnected{"Air"}, R"(00 04000000 03000000 "Air")"},
        {fe::Error{"ReadError: x"}, R"(00 06000000 0C000000 "ReadError: x")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        WireWriter writer;
        // The callback supplies the handle for an orientation. None of these events carries one,
        // so a call here is itself a failure.
        write_fusion_event(writer, c.event, [](const ar_bridge::Quat&) -> std::uint64_t {
            ADD_FAILURE() << "only an orientation is a new handle";
            return 0;
        });
        EXPECT_EQ(bytes_of(writer.bytes()), wire(c.item));
    }
}

TEST(FusionEventCodec, AnOrientationBecomesANewQuatHandle) {
    const ar_bridge::Quat orientation{0.5F, -0.5F, 0.5F, 0.5F};
    std::vector<ar_bridge::Quat> registered;
    WireWriter writer;
    // The handle has eight different bytes, so a wrong byte order cannot go unnoticed. The
    // callback records what it was given, which also shows that it ran exactly once with the
    // unchanged orientation.
    write_fusion_event(writer, ar_bridge::fusion_event::UpdateImu{orientation},
                       [&](const ar_bridge::Quat& quat) -> std::uint64_t {
                           registered.push_back(quat);
                           return 0x0102030405060708ULL;
                       });
    EXPECT_EQ(registered, std::vector{orientation});
    // The variant number 5 is followed by the handle, low byte first, and the same size hint 0x50
    // that a new Quat handle carries in a reply.
    EXPECT_EQ(bytes_of(writer.bytes()), wire("00 05000000 0807060504030201 50000000"));
}

}  // namespace
}  // namespace luskoxr_native
