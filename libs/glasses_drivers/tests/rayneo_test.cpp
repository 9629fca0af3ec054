/*
 * Exercises the two sample filters directly, then the whole driver against a fake HID device. The
 * filter tests feed worked sequences whose outputs reveal which value entered the average, the
 * median window or the low pass. The driver tests share a rig that holds the fake environment and
 * the device state; they open glasses through the factory, queue reports or errors on that state,
 * and compare events, writes, reads and printed lines. Sensor reports are queued after opening,
 * because opening itself reads one report for each start command.
 */
#include "rayneo.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common_skf/captured_lines.hpp"
#include "driver_env.hpp"
#include "glasses_drivers/factory.hpp"
#include "rayneo_filters.hpp"

namespace glasses_drivers {
namespace {

using fake::Bytes;
using fake::fails;
using Lines = std::vector<std::string>;

constexpr float kPi = 3.1415927F;

// The first four outputs are the input itself. From the fifth call on, the output is the mean of
// the last five samples, so 1..5 gives 3 and 2..6 gives 4.
TEST(RayNeoFilters, AverageStartsAfterFiveSamples) {
    AccelerometerFilter filter;
    // Steps of 1 keep the head "moving": raw samples feed the average.
    const float expected[] = {1, 2, 3, 4, 3, 4, 5};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const auto x = static_cast<float>(i + 1);
        // Each axis gets its own sign or scale, so a filter that mixed up axes or shared one
        // window between them would fail.
        const Vec3 out = filter.filter({x, -x, 2 * x});
        EXPECT_FLOAT_EQ(out.x, expected[i]);
        EXPECT_FLOAT_EQ(out.y, -expected[i]);
        EXPECT_FLOAT_EQ(out.z, 2 * expected[i]);
    }
}

// A still sample enters the five-value average as a median only once five still samples fill the
// median window; before that it enters raw. At step 13 the average holds 0, 0, 0, 0 and 0.25,
// which gives 0.05. At step 15 it holds 0, 0, 0.25, 0 and 0.25, which gives 0.1.
TEST(RayNeoFilters, StillSamplesFeedMediansFromTheFifthMedianPush) {
    struct Step {
        float x;
        float out;
    };
    // The first sample is within 0.5 of the zero start, so the still count
    // is 1 from the first sample on; the tenth sample starts the median
    // window and the fourteenth is the first median to enter the average.
    const Step steps[] = {
        {0, 0},          {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},         {0, 0},
        {0, 0},          {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0.25F, 0.05F},  // 13: raw still enters
                                                                          // the average
        {0.375F, 0.05F},  // 14: median of (0, 0, 0, 0.25, 0.375) = 0 enters, not 0.375
        {0.375F, 0.1F},   // 15: median of (0, 0, 0.25, 0.375, 0.375) = 0.25
    };
    AccelerometerFilter filter;
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(++n);
        EXPECT_FLOAT_EQ(filter.filter({step.x, 0, 0}).x, step.out);
    }
    // The average now holds 0, 0.25, 0, 0.25 and the median 0.375.
    EXPECT_FLOAT_EQ(filter.filter({0.375F, 0, 0}).x, (0.25F + 0 + 0.25F + 0.375F) * 0.2F);
}

TEST(RayNeoFilters, AStepOfExactlyHalfResetsTheStillCount) {
    AccelerometerFilter filter;
    for (int i = 0; i < 12; ++i) {
        (void)filter.filter({0, 0, 0});
    }
    (void)filter.filter({0, 0.5F, 0});  // 13: not still
    // Had 0.5 counted as still, the median 0 would enter here (mean 0.1).
    EXPECT_FLOAT_EQ(filter.filter({0, 0.5F, 0}).y, 0.2F);
}

// A sample with an unusable gap leaves the state alone, but its time still becomes the reference
// for the next gap. The last step proves this: 2'010'000 is 10 ms after the ignored 2'000'000, yet
// it lies before the 3'000'500 seen earlier.
TEST(RayNeoFilters, GyroLowPassIgnoresGapsOutsideOneMillisecondToOneSecond) {
    GyroLowPass filter;
    // Weight of the new sample for a 10 ms gap, the only gap in the table that the filter accepts.
    const float alpha = 0.01F / (GyroLowPass::kTimeConstant + 0.01F);
    struct Step {
        const char* name;
        std::uint64_t t;
        Vec3 in;
        Vec3 state;
    };
    const Vec3 first{1, -2, 4};
    // The new input is zero, so only the old state's share, 1 - alpha, remains.
    const Vec3 moved{(1 - alpha) * 1, (1 - alpha) * -2, (1 - alpha) * 4};
    const Step steps[] = {
        {"the first sample passes", 1'000'000, first, first},
        {"2 s later", 3'000'000, {0, 0, 0}, first},
        {"0.5 ms later", 3'000'500, {0, 0, 0}, first},
        {"an earlier time", 2'000'000, {0, 0, 0}, first},
        {"10 ms after the earlier time", 2'010'000, {0, 0, 0}, moved},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const Vec3 out = filter.filter(step.in, step.t);
        EXPECT_FLOAT_EQ(out.x, step.state.x);
        EXPECT_FLOAT_EQ(out.y, step.state.y);
        EXPECT_FLOAT_EQ(out.z, step.state.z);
    }
}

// Builds a report with the type in byte 1 and three float triples at offsets 4, 16 and 28, so a
// complete one needs 40 bytes. The size must be at least 28, or the unsigned size - at would wrap
// around.
Bytes sensor_report(std::size_t size, Vec3 accel, Vec3 gyro, Vec3 angles) {
    Bytes report(size, 0);
    report[1] = 0x65;
    const auto put = [&](std::size_t at, const Vec3& v) {
        const float values[3] = {v.x, v.y, v.z};
        // A short report keeps only the bytes that fit: with size 35, the angles get 7 of their 12
        // bytes.
        std::memcpy(report.data() + at, values, std::min<std::size_t>(12, size - at));
    };
    put(4, accel);
    put(16, gyro);
    put(28, angles);
    return report;
}

struct RayNeoRig {
    RayNeoRig() {
        device = f.api.add_device(fake::hid_info(0x1BBB, 0xAF50, "/dev/hidraw-rayneo"));
        // Starts in the opposite mode to the one the driver needs, so the opening test can see
        // that the driver switched it.
        device->nonblocking = true;
        // Queues one reply per write, so the read that follows each start command finds something.
        device->on_write = [](auto, fake::FakeDeviceState& s) { s.push_report({0x66}); };
    }

    // Returns null after recording a failure, so callers must assert the result before using it.
    // The error is evaluated only when the expectation fails, since a successful result holds
    // none.
    GlassesPtr open() {
        auto glasses = new_glasses(ArDeviceType::RayNeo, f.env);
        EXPECT_TRUE(glasses) << glasses.error().debug();
        return glasses ? std::move(*glasses) : nullptr;
    }

    fake::DriverEnv f;
    std::shared_ptr<fake::FakeDeviceState> device;
};

// The leading zero is the report id that hidapi expects in front of the data. Commands 0 and 1 are
// sent on opening, command 2 on release.
const Bytes kCommand0{0x00, 0x66, 0x00, 0x00};
const Bytes kCommand1{0x00, 0x66, 0x01, 0x00};
const Bytes kCommand2{0x00, 0x66, 0x02, 0x00};

// The second device differs only in its product id and must stay unopened. The read log shows one
// 64-byte read with a timeout of 250 for each command.
TEST(RayNeo, OpensWithTwoCommandsAndReleasesWithAThird) {
    RayNeoRig rig;
    rig.f.api.add_device(fake::hid_info(0x1BBB, 0xAF51, "/dev/hidraw-other"));
    auto glasses = rig.open();
    ASSERT_TRUE(glasses);
    EXPECT_EQ(rig.f.api.open_log, (Lines{"path:/dev/hidraw-rayneo"}));
    EXPECT_FALSE(rig.device->nonblocking);
    EXPECT_EQ(rig.device->writes, (std::vector<Bytes>{kCommand0, kCommand1}));
    EXPECT_EQ(rig.device->read_calls,
              (std::vector<fake::FakeDeviceState::ReadCall>{{64, 250}, {64, 250}}));
    EXPECT_EQ(glasses->model_name(), "RayNeo");
    EXPECT_EQ(glasses->serial_number(), std::string("-"));
    EXPECT_EQ(glasses->current_display_mode(), DisplayMode{0});
    EXPECT_TRUE(glasses->change_display_mode(1));
    glasses.reset();
    EXPECT_EQ(rig.device->writes.back(), kCommand2);
    EXPECT_TRUE(rig.device->closed);
}

TEST(RayNeo, ReportsBecomeFilteredSamplesOnTheHostClock) {
    RayNeoRig rig;
    auto glasses = rig.open();
    ASSERT_TRUE(glasses);
    rig.device->push_report(sensor_report(64, {0.5F, 9.5F, -1}, {180, 90, 45}, {90, -180, 360}));
    // Set after the report is queued: the sample carries the host time at which it is handled, not
    // a time from the report.
    rig.f.clock.set_system_time_us(1'700'000'123'456'789);
    auto event = glasses->next_event();
    ASSERT_TRUE(event);
    const auto& sample = std::get<ImuSampleWithMag>(*event);
    EXPECT_EQ(sample.timestamp, 1'700'000'123'456'789U);
    EXPECT_EQ(sample.accelerometer, (Vec3{0.5F, 9.5F, -1}));  // first samples pass raw
    // Degrees become radians and the axes change from (x, y, z) to (-x, z, y), so 180, 90, 45
    // turns into -pi, pi/4, pi/2. The angles below are converted too but keep their order.
    EXPECT_FLOAT_EQ(sample.gyroscope.x, -kPi);
    EXPECT_FLOAT_EQ(sample.gyroscope.y, kPi / 4);
    EXPECT_FLOAT_EQ(sample.gyroscope.z, kPi / 2);
    EXPECT_FLOAT_EQ(sample.magnetometer.x, kPi / 2);
    EXPECT_FLOAT_EQ(sample.magnetometer.y, -kPi);
    EXPECT_FLOAT_EQ(sample.magnetometer.z, 2 * kPi);
}

// One call must read past every unusable report. The skipped ones carry an acceleration of 1 and
// the accepted one 2, so the value tells which report was used.
TEST(RayNeo, ShortAndForeignReportsAreSkipped) {
    RayNeoRig rig;
    auto glasses = rig.open();
    ASSERT_TRUE(glasses);
    for (int i = 0; i < 1000; ++i) {
        Bytes foreign = sensor_report(64, {1, 1, 1}, {}, {});
        foreign[1] = 0x66;
        rig.device->push_report(foreign);
    }
    // One byte short of the end of the second angle, which occupies bytes 32 to 35.
    rig.device->push_report(sensor_report(35, {1, 1, 1}, {}, {}));
    // 38 bytes: the third angle's bytes are cut, so it reads as 0.
    Bytes cut = sensor_report(64, {2, 2, 2}, {}, {10, 20, 30});
    cut.resize(38);
    rig.device->push_report(cut);
    auto event = glasses->next_event();
    ASSERT_TRUE(event);
    const auto& sample = std::get<ImuSampleWithMag>(*event);
    EXPECT_EQ(sample.accelerometer, (Vec3{2, 2, 2}));
    EXPECT_FLOAT_EQ(sample.magnetometer.y, 20 * kPi / 180);
    EXPECT_EQ(sample.magnetometer.z, 0.0F);

    // Forty bytes is the smallest size that holds the third angle whole.
    rig.device->push_report(sensor_report(40, {2, 2, 2}, {}, {10, 20, 30}));
    auto full = glasses->next_event();
    ASSERT_TRUE(full);
    EXPECT_FLOAT_EQ(std::get<ImuSampleWithMag>(*full).magnetometer.z, 30 * kPi / 180);
}

// A timeout ends the call with an error here, just as a failed read does, and the device's own
// error text is not passed on.
TEST(RayNeo, ReadFailuresAreErrors) {
    RayNeoRig rig;
    auto glasses = rig.open();
    ASSERT_TRUE(glasses);
    rig.device->push_error("gone");
    EXPECT_EQ(glasses->next_event(), fails(Other("Failed to read sensor data")));
    rig.device->push_timeout();
    EXPECT_EQ(glasses->next_event(), fails(Other("No data received from device")));
}

TEST(RayNeo, CommandFailures) {
    {
        SCOPED_TRACE("second start command cannot be written");
        RayNeoRig rig;
        // Write indexes count from zero, so 1 is the second start command and 2, used further
        // down, is the release command.
        rig.device->fail_write_at = 1;
        common_skf::CapturedLines lines;
        EXPECT_EQ(new_glasses(ArDeviceType::RayNeo, rig.f.env),
                  fails(Other("Failed to send command")));
        EXPECT_EQ(lines.out(), (Lines{"Failed to send command: write failed"}));
        EXPECT_EQ(rig.device->writes.back(), kCommand2);  // released as usual
        EXPECT_TRUE(rig.device->closed);
    }
    {
        SCOPED_TRACE("replies that cannot be read are only reported");
        RayNeoRig rig;
        rig.device->on_write = [](auto, fake::FakeDeviceState& s) { s.push_error("busy"); };
        common_skf::CapturedLines lines;
        auto glasses = rig.open();
        ASSERT_TRUE(glasses);
        EXPECT_EQ(lines.out(),
                  (Lines{"Failed to read response: busy", "Failed to read response: busy"}));
    }
    {
        SCOPED_TRACE("cleanup command cannot be written");
        RayNeoRig rig;
        rig.device->fail_write_at = 2;
        auto glasses = rig.open();
        ASSERT_TRUE(glasses);
        // Capturing begins after opening, so only lines printed during release are compared. A
        // destructor cannot return an error, so printing is how this failure shows.
        common_skf::CapturedLines lines;
        glasses.reset();
        EXPECT_EQ(lines.out(), (Lines{"Failed to send command: write failed",
                                      "Error during cleanup: Failed to send command"}));
        EXPECT_TRUE(rig.device->closed);
    }
}

// Vendor and product id must both match: each device in the first case has only one of them right.
// The remaining cases fail at setting the mode, opening the path and initializing the library.
TEST(RayNeo, OpeningFailures) {
    {
        fake::DriverEnv f;
        f.api.add_device(fake::hid_info(0x1BBB, 0xAF51, "/dev/a"));
        f.api.add_device(fake::hid_info(0x1BBC, 0xAF50, "/dev/b"));
        EXPECT_EQ(new_glasses(ArDeviceType::RayNeo, f.env), fails(NotFound{}));
        EXPECT_TRUE(f.api.open_log.empty());
    }
    {
        RayNeoRig rig;
        rig.device->nonblocking_error = "bad mode";
        EXPECT_EQ(new_glasses(ArDeviceType::RayNeo, rig.f.env), fails(HidError{"bad mode"}));
        EXPECT_TRUE(rig.device->closed);
        // The mode is set before any command, so a failure there leaves nothing to undo except
        // closing the device.
        EXPECT_TRUE(rig.device->writes.empty());
    }
    {
        RayNeoRig rig;
        rig.f.api.failing_paths.insert("/dev/hidraw-rayneo");
        EXPECT_EQ(new_glasses(ArDeviceType::RayNeo, rig.f.env), fails(HidError{"open failed"}));
    }
    {
        RayNeoRig rig;
        rig.f.api.init_fails = true;
        EXPECT_EQ(new_glasses(ArDeviceType::RayNeo, rig.f.env),
                  fails(Other("Failed to initialize hidapi")));
    }
}

TEST(RayNeo, AutoDetectionOpensIt) {
    RayNeoRig rig;
    auto glasses = any_glasses(rig.f.env);
    ASSERT_TRUE(glasses);
    EXPECT_EQ((*glasses)->model_name(), "RayNeo");
}

}  // namespace
}  // namespace glasses_drivers
