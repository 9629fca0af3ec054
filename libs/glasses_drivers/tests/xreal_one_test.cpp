/*
 * Checks the XREAL One driver, which finds the glasses in the HID list but reads its samples from
 * a TCP stream. Most tests script that stream with a fake connector, others feed XrealOneFrames or
 * the sanity check directly, and the last one uses a real loopback socket. Bytes pass from the
 * stream into the frame buffer, where a header and a marker delimit a frame, and a frame becomes a
 * sample only if its values are plausible. The stream has to be prepared before new_glasses is
 * called, because opening already connects.
 */
#include <gtest/gtest.h>

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common_skf/captured_lines.hpp"
#include "driver_env.hpp"
#include "glasses_drivers/factory.hpp"
#include "glasses_drivers/fake/fake_hid.hpp"
#include "glasses_drivers/fake/fake_tcp.hpp"
#include "le_bytes.hpp"
#include "platform/fake/fake_clock.hpp"
#include "xreal_one.hpp"

namespace glasses_drivers {
namespace {

using fake::Bytes;

// Every environment here reaches the glasses at a loopback endpoint: the
// glasses' own address is never a target.
using FakeEnv = fake::DriverEnv;

constexpr Vec3 kStillGyro{0.01F, -0.02F, 0.03F};
// Has a length of about 9.71, inside the accepted range of 5 to 15, so frames built from the
// defaults pass the sanity checks.
constexpr Vec3 kGravity{0.1F, -9.7F, 0.4F};

// Stores the bit pattern of each float in four little-endian bytes, 12 in all.
void write_vec3(Bytes& b, std::size_t at, const Vec3& v) {
    write_u32_le(b, at, std::bit_cast<std::uint32_t>(v.x));
    write_u32_le(b, at + 4, std::bit_cast<std::uint32_t>(v.y));
    write_u32_le(b, at + 8, std::bit_cast<std::uint32_t>(v.z));
}

// The filler 0x11 occurs in neither the header nor the marker, so it cannot be mistaken for
// either. Time is at byte 14, gyro at 34, accel at 46 and the default marker directly behind it at
// 58; the other fields stay put when marker_at moves. A marker_at that leaves fewer than six bytes
// gives a frame without a marker.
Bytes frame(std::uint64_t time_ns, const Vec3& gyro = kStillGyro, const Vec3& accel = kGravity,
            std::size_t marker_at = 58) {
    Bytes b(kXrealOneFrameSize, 0x11);
    const Bytes header{0x28, 0x36, 0x00, 0x00, 0x00, 0x80};
    std::copy(header.begin(), header.end(), b.begin());
    write_u64_le(b, 14, time_ns);
    write_vec3(b, 34, gyro);
    write_vec3(b, 46, accel);
    if (marker_at + 6 <= b.size()) {
        const Bytes marker{0x00, 0x40, 0x1F, 0x00, 0x00, 0x40};
        std::copy(marker.begin(), marker.end(), b.begin() + static_cast<std::ptrdiff_t>(marker_at));
    }
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Takes samples until next() has none left, so what stays in the buffer is not yet a usable frame.
std::vector<std::uint64_t> timestamps(XrealOneFrames& frames) {
    std::vector<std::uint64_t> out;
    while (auto sample = frames.next()) {
        out.push_back(sample->timestamp);
    }
    return out;
}

// Members are destroyed in reverse order, so the glasses go before the environment they were
// opened with. If opening fails the pointer stays null, and the tests check it before they go on.
struct OpenedOne {
    FakeEnv f;
    std::shared_ptr<fake::FakeStreamState> stream;
    GlassesPtr glasses;

    OpenedOne() {
        f.api.add_device(fake::hid_info(0x3318, 0x0437, "/dev/hidraw-one"));
        stream = f.tcp.accept_next();
        auto opened = new_glasses(ArDeviceType::XrealOne, f.env);
        EXPECT_TRUE(opened) << opened.error().debug();
        if (opened) {
            glasses = std::move(*opened);
        }
    }
};

TEST(XrealOne, OpensByTheHidListAndConnectsToTheGivenEndpoint) {
    struct Case {
        std::vector<HidDeviceInfo> devices;
        const char* model;  // nullptr: not found
    };
    // 0x0435 and 0x0436 are the OnePro, 0x0437 and 0x0438 the One, and 0x0434 and 0x0439 lie just
    // outside that range. With several matches the first in the list decides, so 0x0438 ahead of
    // 0x0435 gives the One.
    const Case cases[] = {
        {{}, nullptr},
        {{fake::hid_info(0x3318, 0x0424, "/dev/air")}, nullptr},
        {{fake::hid_info(0x3319, 0x0435, "/dev/other")}, nullptr},
        {{fake::hid_info(0x3318, 0x0434, "/dev/a"), fake::hid_info(0x3318, 0x0439, "/dev/b")},
         nullptr},
        {{fake::hid_info(0x3318, 0x0435, "/dev/one")}, "Xreal OnePro"},
        {{fake::hid_info(0x3318, 0x0436, "/dev/one")}, "Xreal OnePro"},
        {{fake::hid_info(0x3318, 0x0437, "/dev/one")}, "Xreal One"},
        {{fake::hid_info(0x3318, 0x0424, "/dev/air"), fake::hid_info(0x3318, 0x0438, "/dev/one"),
          fake::hid_info(0x3318, 0x0435, "/dev/pro")},
         "Xreal One"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model ? c.model : "none");
        FakeEnv f;
        for (const HidDeviceInfo& info : c.devices) {
            f.api.add_device(info);
        }
        // Prepared even for the cases that find nothing, so an empty connect log there means that
        // no attempt was made.
        f.tcp.accept_next();
        auto glasses = new_glasses(ArDeviceType::XrealOne, f.env);
        EXPECT_TRUE(f.api.open_log.empty());  // presence only, never opened
        if (c.model == nullptr) {
            ASSERT_FALSE(glasses);
            EXPECT_EQ(glasses.error(), GlassesError(NotFound{}));
            EXPECT_TRUE(f.tcp.connects.empty());
            continue;
        }
        ASSERT_TRUE(glasses) << glasses.error().debug();
        EXPECT_EQ((*glasses)->model_name(), c.model);
        ASSERT_EQ(f.tcp.connects.size(), 1U);
        EXPECT_EQ(f.tcp.connects[0].endpoint, (TcpEndpoint{"127.0.0.1", 1}));
        EXPECT_EQ(f.tcp.connects[0].timeout, std::chrono::milliseconds(2000));
        // These three are fixed replies that need no data from the glasses; the stream has no read
        // scripted for them.
        EXPECT_EQ((*glasses)->serial_number(), std::string("-"));
        EXPECT_EQ((*glasses)->current_display_mode(), DisplayMode{0});
        EXPECT_TRUE((*glasses)->change_display_mode(2));
    }
}

TEST(XrealOne, OpenFailures) {
    {
        FakeEnv f;
        f.api.add_device(fake::hid_info(0x3318, 0x0436, "/dev/one"));
        // The connector's error has to come back unchanged, with both its kind and its text.
        const IoError refused{IoErrorKind::TimedOut, "connection timed out"};
        f.tcp.refuse_next(refused);
        auto glasses = new_glasses(ArDeviceType::XrealOne, f.env);
        ASSERT_FALSE(glasses);
        EXPECT_EQ(glasses.error(), GlassesError(refused));
    }
    {
        // The HID list is consulted before connecting, so a failure there leaves the connect log
        // empty.
        FakeEnv f;
        f.api.init_fails = true;
        auto glasses = new_glasses(ArDeviceType::XrealOne, f.env);
        ASSERT_FALSE(glasses);
        EXPECT_EQ(glasses.error(), GlassesError(Other("Failed to initialize hidapi")));
        EXPECT_TRUE(f.tcp.connects.empty());
    }
}

TEST(XrealOne, FramesBecomeSamplesWithTheirAxesTurned) {
    OpenedOne o;
    ASSERT_TRUE(o.glasses);
    // A vector (x, y, z) comes out as (-x, -z, -y): accel (1, -9.5, 2.5) becomes (-1, -2.5, 9.5).
    // The time is cut and not rounded, so 5,000,999 ns gives 5000 microseconds.
    const Vec3 gyro{0.5F, -1.25F, 2.0F};
    const Vec3 accel{1.0F, -9.5F, 2.5F};
    // Two frames in one read: the second call needs no read of its own.
    o.stream->push_bytes(concat({frame(5'000'999, gyro, accel), frame(6'000'000)}));
    auto first = o.glasses->next_event();
    ASSERT_TRUE(first) << first.error().debug();
    EXPECT_EQ(*first, GlassesEvent(ImuSample{5000, {-1.0F, -2.5F, 9.5F}, {-0.5F, -2.0F, 1.25F}}));
    auto second = o.glasses->next_event();
    ASSERT_TRUE(second);
    EXPECT_EQ(std::get<ImuSample>(*second).timestamp, 6000U);
    ASSERT_EQ(o.stream->read_calls.size(), 1U);
    EXPECT_EQ(o.stream->read_calls[0],
              (fake::FakeStreamState::ReadCall{4096, std::chrono::milliseconds(2000)}));
}

TEST(XrealOne, FramingDropsWhatCannotBeAFrame) {
    // Begins like a header, breaks off at the fourth byte and ends in 0x28 right before the real
    // header. A search that skips too far after a false start would miss the frame.
    const Bytes garbage{0x28, 0x36, 0x00, 0x01, 0x99, 0x28};
    const Bytes kLoneHeader{0x28, 0x36, 0x00, 0x00, 0x00, 0x80};
    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        std::vector<std::uint64_t> timestamps;
    };
    const Bytes whole = frame(1'000);
    // With 24 zeros between them, the second header's marker lies at 30 + 58 = 88, beyond the
    // first header's window. Without the zeros it lies at 6 + 58 = 64, so the first header does
    // form a candidate, but its fields are shifted by six bytes and fail the checks; the search
    // must then resume inside it. 78 is the last offset where the six marker bytes fit.
    const Case cases[] = {
        {"bytes ahead of the header", {concat({garbage, whole})}, {1}},
        {"frame split over reads",
         {concat({garbage, Bytes(whole.begin(), whole.begin() + 50)}),
          Bytes(whole.begin() + 50, whole.end())},
         {1}},
        {"header split over reads",
         {Bytes(whole.begin(), whole.begin() + 3), Bytes(whole.begin() + 3, whole.end())},
         {1}},
        // The first header's 84 bytes hold no marker; the search goes on
        // six bytes later and finds the frame that starts inside them.
        {"header without marker", {concat({kLoneHeader, Bytes(24, 0x00), frame(2'000)})}, {2}},
        {"rejected frame searched again", {concat({kLoneHeader, frame(6'000)})}, {6}},
        {"marker at the last position", {frame(3'000, kStillGyro, kGravity, 78)}, {3}},
        {"rejected frame skipped", {concat({frame(8'000, kStillGyro, Vec3{}), frame(4'000)})}, {4}},
        {"frames behind a partial one wait", {concat({whole, frame(5'000)}), {}}, {1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XrealOneFrames frames;
        std::vector<std::uint64_t> got;
        for (const Bytes& chunk : c.chunks) {
            frames.append(chunk);
            const auto more = timestamps(frames);
            got.insert(got.end(), more.begin(), more.end());
        }
        EXPECT_EQ(got, c.timestamps);
        // Once next() has run dry, less than one frame may remain, however the input was split.
        EXPECT_LT(frames.buffered(), kXrealOneFrameSize);
    }
}

TEST(XrealOne, BufferStaysBoundedWithoutAHeader) {
    XrealOneFrames frames;
    Bytes noise(10'000);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        // Neighbouring bytes differ by 7, so 0x28 is followed by 0x2F and not by the 0x36 that a
        // header needs.
        noise[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    for (int round = 0; round < 5; ++round) {
        frames.append(noise);
        EXPECT_FALSE(frames.next());
        // Up to five bytes may stay, one less than the header, because they could be its
        // beginning.
        EXPECT_LE(frames.buffered(), 5U);
    }
    const Bytes f = frame(42'000);
    // Cuts the header after its fifth byte, the longest part of it that can be left waiting.
    frames.append(Bytes(f.begin(), f.begin() + 5));
    EXPECT_FALSE(frames.next());
    frames.append(Bytes(f.begin() + 5, f.end()));
    auto sample = frames.next();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->timestamp, 42U);
}

TEST(XrealOne, SanityChecksInTheirOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Vec3 gyro;
        Vec3 accel;
        const char* reason;  // nullptr: accepted
    };
    // The first check that applies gives the reason: NaN is reported although the accel is
    // infinite too, and all zeros are named before the length is judged. The limits themselves
    // pass, as with 1000, a length of 15 and (3, 4, 0) with its length of exactly 5. The sign does
    // not matter, as -1000.5 shows.
    const Case cases[] = {
        {kStillGyro, kGravity, nullptr},
        {{nan, 0, 0}, {inf, 0, 0}, "NaN values in sensor data"},
        {{0, 0, 0}, {0, 0, -inf}, "Infinite values in sensor data"},
        {{-1000.5F, 0, 0}, kGravity, "Extreme gyroscope values detected"},
        {{1000.0F, 0, 0}, kGravity, nullptr},
        {{0, 0, 0}, {0, 100.5F, 0}, "Extreme accelerometer values detected"},
        {{0, 0, 0}, {0, 0, 0}, "Suspicious zero sensor data"},
        {{0.5F, 0, 0}, {0, 0, 0}, "Unreasonable accelerometer magnitude"},
        {{0, 0, 0}, {0, 0, 15.0F}, nullptr},
        {{0, 0, 0}, {0, 0, 15.001F}, "Unreasonable accelerometer magnitude"},
        {{0, 0, 0}, {3.0F, 4.0F, 0}, nullptr},
        {{0, 0, 0}, {0, 4.99F, 0}, "Unreasonable accelerometer magnitude"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason ? c.reason : "accepted");
        const auto reason = xreal_one_sanity_check(c.gyro, c.accel);
        if (c.reason == nullptr) {
            EXPECT_FALSE(reason);
        } else {
            ASSERT_TRUE(reason);
            EXPECT_EQ(reason->text, c.reason);
        }
    }
}

TEST(XrealOne, ReadFailuresEndTheCall) {
    struct Case {
        const char* name;
        fake::StreamStep step;
        GlassesError error;
        const char* line;
    };
    // A closed connection prints its text alone, while the other failures get a common prefix.
    const Case cases[] = {
        {"silence", fake::StreamStep::timeout(), IoError{IoErrorKind::TimedOut, "read timed out"},
         "Error reading glasses event: read timed out"},
        {"reset",
         fake::StreamStep::failure(IoError{IoErrorKind::Other, "Connection reset by peer"}),
         IoError{IoErrorKind::Other, "Connection reset by peer"},
         "Error reading glasses event: Connection reset by peer"},
        {"closed", fake::StreamStep::eof(),
         IoError{IoErrorKind::UnexpectedEof, "Connection closed"}, "Connection closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedOne o;
        ASSERT_TRUE(o.glasses);
        const Bytes f = frame(1'000);
        // 40 bytes are not yet a frame, so the call reads again and meets the failure there, which
        // makes two reads. The partial frame yields no sample.
        o.stream->push_bytes(Bytes(f.begin(), f.begin() + 40));
        o.stream->reads.push_back(c.step);
        common_skf::CapturedLines lines;
        auto event = o.glasses->next_event();
        ASSERT_FALSE(event);
        EXPECT_EQ(event.error(), c.error);
        EXPECT_EQ(lines.out(), std::vector<std::string>{c.line});
        EXPECT_EQ(o.stream->read_calls.size(), 2U);
    }
}

TEST(XrealOne, ReleaseClosesTheConnection) {
    OpenedOne o;
    ASSERT_TRUE(o.glasses);
    EXPECT_FALSE(o.stream->closed);
    // Releasing the glasses is what closes the stream; no other call ends the connection.
    o.glasses.reset();
    EXPECT_TRUE(o.stream->closed);
}

TEST(XrealOne, ReadsFramesFromALoopbackPeer) {
    // Port 0 lets the system pick a free port, which is then handed to the driver. The objects
    // that go into env are declared before the glasses and so outlive them.
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context,
                                     asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    auto connector = make_tcp_connector();
    fake::FakeHidApi api;
    api.add_device(fake::hid_info(0x3318, 0x0435, "/dev/hidraw-one"));
    HidContext hid(api);
    platform::fake::FakeClock clock;
    GlassesEnv env{hid, *connector, clock,
                   TcpEndpoint{"127.0.0.1", acceptor.local_endpoint().port()}};

    auto glasses = new_glasses(ArDeviceType::XrealOne, env);
    ASSERT_TRUE(glasses) << glasses.error().debug();
    // The system completes a connection to a listening socket before accept is called, so opening
    // and accepting can follow each other in a single thread.
    asio::ip::tcp::socket peer = acceptor.accept();
    const Bytes stream = concat({Bytes{0x01, 0x02, 0x03}, frame(7'000'000), frame(8'000'000)});
    // 100 bytes cover the 3 stray bytes, the 84 of the first frame and 13 of the second. The later
    // call has to join those 13 with the remaining 71.
    asio::write(peer, asio::buffer(stream.data(), 100));
    auto event = (*glasses)->next_event();
    ASSERT_TRUE(event) << event.error().debug();
    EXPECT_EQ(std::get<ImuSample>(*event).timestamp, 7000U);
    asio::write(peer, asio::buffer(stream.data() + 100, stream.size() - 100));
    event = (*glasses)->next_event();
    ASSERT_TRUE(event) << event.error().debug();
    EXPECT_EQ(std::get<ImuSample>(*event).timestamp, 8000U);

    // The glasses' end reads this close as the end of the stream, which has to give the same error
    // and line as the scripted end of stream in ReadFailuresEndTheCall.
    peer.close();
    common_skf::CapturedLines lines;
    event = (*glasses)->next_event();
    ASSERT_FALSE(event);
    EXPECT_EQ(event.error(),
              GlassesError(IoError{IoErrorKind::UnexpectedEof, "Connection closed"}));
    EXPECT_EQ(lines.out(), std::vector<std::string>{"Connection closed"});
}

}  // namespace
}  // namespace glasses_drivers
