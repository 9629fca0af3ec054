/*
 * Checks how raw reports turn into events, how the driver behaves on a fake HID device, and which
 * glasses automatic detection picks. Builder functions lay out the report kinds byte by byte from
 * shared vectors, and a table runs lists of them through the parser alone. The driver tests then
 * send the same reports through the fake device to cover reading, queuing, errors and release.
 * Parser state such as held keys, proximity and half-finished sensor pairs carries over from one
 * report to the next, so the order within each list matters.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "common_skf/captured_lines.hpp"
#include "driver_env.hpp"
#include "glasses_drivers/factory.hpp"
#include "glasses_drivers/fake/fake_hid.hpp"
#include "glasses_drivers/fake/fake_tcp.hpp"
#include "le_bytes.hpp"
#include "platform/fake/fake_clock.hpp"
#include "rokid.hpp"

namespace glasses_drivers {
namespace {

using fake::Bytes;

using FakeEnv = fake::DriverEnv;

// Stores the float bit patterns in little-endian order whatever the host's byte order is, 12 bytes
// from the given offset.
void write_vec3(Bytes& b, std::size_t at, const Vec3& v) {
    write_u32_le(b, at, std::bit_cast<std::uint32_t>(v.x));
    write_u32_le(b, at + 4, std::bit_cast<std::uint32_t>(v.y));
    write_u32_le(b, at + 8, std::bit_cast<std::uint32_t>(v.z));
}

// The components of each vector differ, so a swapped axis or a lost sign changes the result.
constexpr Vec3 kAccel{1.0F, 2.0F, 3.0F};
constexpr Vec3 kGyro{0.25F, -0.5F, 0.75F};
constexpr Vec3 kMag{10.0F, 20.0F, 30.0F};
// The same vectors in the axes the driver hands out.
constexpr Vec3 kAccelOut{-1.0F, 3.0F, 2.0F};
// The output axes are (-x, z, y), for acceleration as well: (0.25, -0.5, 0.75) becomes (-0.25,
// 0.75, -0.5). The magnetometer vector is handed out unchanged.
constexpr Vec3 kGyroOut{-0.25F, 0.75F, -0.5F};

// One report with everything in it: time in bytes 1 to 8, then three vectors of 12 bytes each from
// offset 9, then the key mask and proximity. This time is divided by 1000 on the way out, so
// 5'000'000 is reported as 5000.
Bytes combined(std::uint64_t time, std::uint8_t keys = 0, std::uint8_t proximity = 0) {
    Bytes b(64, 0);
    b[0] = 0x11;
    write_u64_le(b, 1, time);
    write_vec3(b, 9, kAccel);
    write_vec3(b, 21, kGyro);
    write_vec3(b, 33, kMag);
    b[45] = keys;
    b[46] = proximity;
    return b;
}

// One sensor per report: 1 is the accelerometer, 2 the gyroscope and 3 the magnetometer. Its
// timestamp is handed out undivided, unlike the time of a combined report. Other sensor numbers
// get the magnetometer vector as filler, since the parser ignores them.
Bytes single(std::uint8_t sensor, std::uint64_t timestamp) {
    Bytes b(64, 0);
    b[0] = 0x04;
    b[1] = sensor;
    write_u64_le(b, 9, timestamp);
    write_vec3(b, 21, sensor == 1 ? kAccel : sensor == 2 ? kGyro : kMag);
    return b;
}

// Key and proximity state without a sample, at other offsets than in the combined report.
Bytes keys(std::uint8_t mask, std::uint8_t proximity = 0) {
    Bytes b(64, 0);
    b[0] = 0x02;
    b[47] = mask;
    b[51] = proximity;
    return b;
}

// A single parser handles the whole list, so state carries over between reports. The queue is
// emptied after each report because one report can yield several events.
std::vector<GlassesEvent> events_of(const std::vector<Bytes>& reports) {
    RokidReports parser;
    std::vector<GlassesEvent> out;
    for (const Bytes& r : reports) {
        parser.handle(r);
        while (auto e = parser.pop()) {
            out.push_back(*e);
        }
    }
    return out;
}

TEST(RokidReports, TurnReportsIntoEventsInOrder) {
    // The division by 1000 truncates, so the first case expects 5000 for both 5'000'000 and
    // 5'000'999.
    const ImuSampleWithMag combined_sample{5000, kAccelOut, kGyroOut, kMag};
    struct Case {
        const char* name;
        std::vector<Bytes> reports;
        std::vector<GlassesEvent> events;
    };
    // A key event marks a bit going from 0 to 1, with the bit number as the key: 0x05 gives keys 0
    // and 2, and a following 0x04 gives nothing, as bit 2 is still held and releases are silent.
    // In the last key case, 0x02 releases key 0, so 0x03 reports it again. Proximity starts at
    // zero, any nonzero value tried here means far, and only a change gives an event.
    // Accelerometer and gyroscope pair in either order, but only at equal timestamps.
    const Case cases[] = {
        {"combined with keys; held keys give nothing",
         {combined(5'000'000, 0x05), combined(5'000'999, 0x04)},
         {combined_sample, KeyPress{0}, KeyPress{2},
          ImuSampleWithMag{5000, kAccelOut, kGyroOut, kMag}}},
        {"accelerometer and gyroscope pair up",
         {single(1, 7), single(2, 7)},
         {ImuSample{7, kAccelOut, kGyroOut}}},
        {"magnetometer of the same time joins",
         {single(3, 7), single(1, 7), single(2, 7)},
         {ImuSampleWithMag{7, kAccelOut, kGyroOut, kMag}}},
        {"magnetometer of another time is dropped",
         {single(3, 6), single(2, 7), single(1, 7), single(1, 8), single(2, 8)},
         {ImuSample{7, kAccelOut, kGyroOut}, ImuSample{8, kAccelOut, kGyroOut}}},
        {"different times wait for a match",
         {single(1, 5), single(2, 6), single(1, 6)},
         {ImuSample{6, kAccelOut, kGyroOut}}},
        {"unknown sensors ignored", {single(4, 1), single(0, 1), keys(0x80)}, {KeyPress{7}}},
        {"proximity 1, 1, 0",
         {keys(0, 1), keys(0, 1), keys(0, 0)},
         {ProximityFar{}, ProximityNear{}}},
        {"sensor, keys, proximity order in one report",
         {combined(2'000, 0x81, 3)},
         {ImuSampleWithMag{2, kAccelOut, kGyroOut, kMag}, KeyPress{0}, KeyPress{7},
          ProximityFar{}}},
        {"key reports track the same key state",
         {keys(0x01), combined(1'000, 0x03), keys(0x02), keys(0x03)},
         {KeyPress{0}, ImuSampleWithMag{1, kAccelOut, kGyroOut, kMag}, KeyPress{1}, KeyPress{0}}},
        {"other report ids", {Bytes{0x03, 0xFF}, Bytes{0x12}, Bytes{}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(events_of(c.reports), c.events);
    }
}

// Opens the glasses among distractors: a device of another vendor listed before the wanted one,
// and a second device of the same vendor after it. The glasses member is declared last, so it is
// destroyed first, while the environment is still alive.
struct OpenedRokid {
    FakeEnv f;
    std::shared_ptr<fake::FakeDeviceState> device;
    GlassesPtr glasses;

    explicit OpenedRokid(std::optional<std::string> product = "Rokid Max") {
        f.api.attach_clock(&f.clock);
        f.api.add_device(fake::hid_info(0x3318, 0x0424, "/dev/air", 3));
        device = f.api.add_device(fake::hid_info(0x04D2, 0x162F, "/dev/rokid", 2, product));
        f.api.add_device(fake::hid_info(0x04D2, 0x162E, "/dev/rokid-2", 0, "Rokid Max"));
        auto opened = new_glasses(ArDeviceType::Rokid, f.env);
        EXPECT_TRUE(opened) << opened.error().debug();
        // On failure the pointer stays null, which is why each test asserts it first.
        if (opened) {
            glasses = std::move(*opened);
        }
    }
};

// The model depends on whether the product string contains "Max", matched with case: "NewMax"
// counts and "rokid max" does not. Anything else, including a missing string, gives the Air. The
// later device is named "Rokid Max" throughout, so the Air results also show that the name comes
// from the device that was opened.
TEST(Rokid, OpensTheFirstDeviceOfTheVendorNonBlocking) {
    struct Case {
        std::optional<std::string> product;
        const char* model;
    };
    const Case cases[] = {
        {"Rokid Max", "Rokid Max"}, {"Rokid Max Pro", "Rokid Max"}, {"NewMax", "Rokid Max"},
        {"rokid max", "Rokid Air"}, {"Rokid Air", "Rokid Air"},     {std::nullopt, "Rokid Air"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product.value_or("no product string"));
        OpenedRokid o(c.product);
        ASSERT_TRUE(o.glasses);
        EXPECT_EQ(o.glasses->model_name(), c.model);
        EXPECT_EQ(o.f.api.open_log, std::vector<std::string>{"path:/dev/rokid"});
        EXPECT_TRUE(o.device->nonblocking);
        EXPECT_EQ(o.glasses->serial_number(), std::string("Rokid"));
        EXPECT_EQ(o.glasses->current_display_mode(), DisplayMode{0});
        auto change = o.glasses->change_display_mode(1);
        ASSERT_FALSE(change);
        EXPECT_EQ(change.error(), GlassesError(NotImplemented{}));
        // Neither opening nor the refused mode change sends anything to the device.
        EXPECT_TRUE(o.device->writes.empty());
    }
}

TEST(Rokid, OpenFailures) {
    {
        FakeEnv f;
        // Same product id under another vendor, which must not be enough for a match.
        f.api.add_device(fake::hid_info(0x04D3, 0x162F, "/dev/other"));
        auto glasses = new_glasses(ArDeviceType::Rokid, f.env);
        ASSERT_FALSE(glasses);
        EXPECT_EQ(glasses.error(), GlassesError(NotFound{}));
        EXPECT_TRUE(f.api.open_log.empty());
    }
    {
        FakeEnv f;
        f.api.add_device(fake::hid_info(0x04D2, 0x162F, "/dev/rokid"));
        f.api.failing_paths.insert("/dev/rokid");
        f.api.open_error = "Permission denied";
        auto glasses = new_glasses(ArDeviceType::Rokid, f.env);
        ASSERT_FALSE(glasses);
        EXPECT_EQ(glasses.error(), GlassesError(HidError{"Permission denied"}));
    }
    {
        FakeEnv f;
        auto device = f.api.add_device(fake::hid_info(0x04D2, 0x162F, "/dev/rokid"));
        device->nonblocking_error = "ioctl failed";
        auto glasses = new_glasses(ArDeviceType::Rokid, f.env);
        ASSERT_FALSE(glasses);
        EXPECT_EQ(glasses.error(), GlassesError(HidError{"ioctl failed"}));
        // The device was already open when setting the mode failed, so the failed open has to
        // close it again.
        EXPECT_TRUE(device->closed);
    }
    {
        FakeEnv f;
        f.api.init_fails = true;
        auto glasses = new_glasses(ArDeviceType::Rokid, f.env);
        ASSERT_FALSE(glasses);
        EXPECT_EQ(glasses.error(), GlassesError(Other("Failed to initialize hidapi")));
    }
}

// A timeout is not an error for this driver: the first call reads twice in vain and then gets the
// report. That report yields three events, and the later calls take the other two from the queue.
TEST(Rokid, NextEventReadsThroughSilenceAndHandsOutOneEventPerCall) {
    OpenedRokid o;
    ASSERT_TRUE(o.glasses);
    o.device->push_timeout();
    o.device->push_timeout();
    o.device->push_report(combined(3'000'000, 0x01, 1));
    for (const GlassesEvent& expected : std::vector<GlassesEvent>{
             ImuSampleWithMag{3000, kAccelOut, kGyroOut, kMag}, KeyPress{0}, ProximityFar{}}) {
        auto event = o.glasses->next_event();
        ASSERT_TRUE(event) << event.error().debug();
        EXPECT_EQ(*event, expected);
    }
    // Three reads for three events: queued events need no read.
    EXPECT_EQ(o.device->read_calls, (std::vector<fake::FakeDeviceState::ReadCall>(3, {64, 250})));

    // A short report after a long one: its missing bytes read as zero.
    Bytes short_report = combined(4'000'000, 0x01, 1);
    // Ten bytes keep the id, the whole time and the first acceleration byte, which is zero for
    // 1.0F. Bytes left over from the previous report would show up as non-zero vectors and as
    // proximity still set.
    short_report.resize(10);
    o.device->push_report(short_report);
    auto event = o.glasses->next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, GlassesEvent(ImuSampleWithMag{4000, {}, {}, {}}));
    event = o.glasses->next_event();  // keys released and proximity 0
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, GlassesEvent(ProximityNear{}));
}

// The first call consumes the accelerometer report, which gives no event by itself, and then meets
// the error. The gyroscope report of the same time still finds its partner afterwards, so an error
// must not reset the parser.
TEST(Rokid, ReadErrorsReturnAndKeepPairingState) {
    OpenedRokid o;
    ASSERT_TRUE(o.glasses);
    o.device->push_report(single(1, 9));
    o.device->push_error("device disconnected");
    auto event = o.glasses->next_event();
    ASSERT_FALSE(event);
    EXPECT_EQ(event.error(), GlassesError(HidError{"device disconnected"}));
    o.device->push_report(single(2, 9));
    event = o.glasses->next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, GlassesEvent(ImuSample{9, kAccelOut, kGyroOut}));
}

TEST(Rokid, ReleaseClosesTheDeviceAndSendsNothing) {
    OpenedRokid o;
    ASSERT_TRUE(o.glasses);
    // Mask 0xFF queues eight key events behind the sample. Only the sample is taken, so the
    // glasses are released with events still waiting.
    o.device->push_report(combined(1, 0xFF));
    ASSERT_TRUE(o.glasses->next_event());
    o.glasses.reset();
    EXPECT_TRUE(o.device->closed);
    EXPECT_TRUE(o.device->writes.empty());
}

// Detection goes by kind, not by the order in which devices are listed: in the last case the Rokid
// is listed first and still loses.
TEST(Detection, FindsOurKindsInTheFixedOrder) {
    {
        // Only a Rokid: the XREAL kinds look at the list and pass.
        FakeEnv f;
        f.api.add_device(fake::hid_info(0x04D2, 0x162F, "/dev/rokid", 0, "Rokid Air"));
        auto glasses = any_glasses(f.env);
        ASSERT_TRUE(glasses) << glasses.error().debug();
        EXPECT_EQ((*glasses)->model_name(), "Rokid Air");
        EXPECT_EQ(f.api.open_log, std::vector<std::string>{"path:/dev/rokid"});
        // Without a matching XREAL One in the device list, no network connection is tried.
        EXPECT_TRUE(f.tcp.connects.empty());
    }
    {
        // An XREAL One that does not answer is passed over for the Rokid.
        FakeEnv f;
        f.api.add_device(fake::hid_info(0x3318, 0x0437, "/dev/one"));
        f.api.add_device(fake::hid_info(0x04D2, 0x162F, "/dev/rokid", 0, "Rokid Max"));
        auto glasses = any_glasses(f.env);
        ASSERT_TRUE(glasses) << glasses.error().debug();
        EXPECT_EQ((*glasses)->model_name(), "Rokid Max");
        // Exactly one connection attempt, so the silent device is not retried before detection
        // moves on.
        ASSERT_EQ(f.tcp.connects.size(), 1U);
        EXPECT_EQ(f.tcp.connects[0].endpoint, (TcpEndpoint{"127.0.0.1", 1}));
    }
    {
        // XREAL Air comes first of all; it opens even when it answers
        // nothing, and the Rokid is never touched.
        FakeEnv f;
        f.api.add_device(fake::hid_info(0x04D2, 0x162F, "/dev/rokid"));
        f.api.add_device(fake::hid_info(0x3318, 0x0428, "/dev/air-ctl", 4));
        f.api.add_device(fake::hid_info(0x3318, 0x0428, "/dev/air-imu", 3));
        // Lines printed while the device stays silent are captured but not compared.
        const common_skf::CapturedLines lines;
        auto glasses = any_glasses(f.env);
        ASSERT_TRUE(glasses) << glasses.error().debug();
        EXPECT_EQ((*glasses)->model_name(), "XREAL Air 2");
        // The control device is opened before the IMU device, and the Rokid path does not appear
        // at all.
        EXPECT_EQ(f.api.open_log,
                  (std::vector<std::string>{"path:/dev/air-ctl", "path:/dev/air-imu"}));
    }
}

}  // namespace
}  // namespace glasses_drivers
