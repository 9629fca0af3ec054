/*
 * Feeds glasses events to FusionData on a single thread and checks the orientation, the events
 * sent and the records saved. Two times matter: the sample timestamps in microseconds drive the
 * gyroscope integration, while the fake wall clock drives the five-second calibration run. A
 * stored record is read when a FusionData is constructed, so tests that need other biases set
 * records_.initial and build their own instance instead of using the fixture's.
 */
#include "ar_bridge/fusion_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "common_skf/captured_lines.hpp"
#include "common_skf/captured_logs.hpp"
#include "memory_calibration_store.hpp"
#include "platform/fake/fake_clock.hpp"

namespace ar_bridge {
namespace {

using glasses_drivers::ImuSample;
using glasses_drivers::ImuSampleWithMag;
using glasses_drivers::Vec3;
using namespace fusion_event;
using namespace std::chrono_literals;

class FusionTest : public ::testing::Test {
  protected:
    FusionTest() {
        // Large enough that a single-threaded test never blocks on a send.
        auto [tx, rx] = channels::bounded_channel<FusionEvent>(100'000);
        // Opens the record right away with the default biases; changing records_.initial later has
        // no effect on this instance.
        fusion_.emplace("XREAL Air 2", std::move(tx), records_.opener(), clock_);
        rx_.emplace(std::move(rx));
    }

    // Takes what has been sent so far without waiting, so a second call returns only newer events.
    std::vector<FusionEvent> drain() {
        std::vector<FusionEvent> events;
        while (auto e = rx_->try_recv()) {
            events.push_back(std::move(*e));
        }
        return events;
    }

    // One IMU sample every 10 ms of both the glasses' and the wall clock.
    void feed_samples(int count, Vec3 gyro, Vec3 accel = {0, 0, 9.8F}) {
        for (int i = 0; i < count; ++i) {
            // Advanced before the update, so the n-th sample after a start is seen at n * 10 ms
            // and the 500th completes a run.
            clock_.advance(10ms);
            timestamp_ += 10'000;
            fusion_->fusion_update(ImuSample{timestamp_, accel, gyro});
        }
    }

    // fusion_ works with the records and the clock, so both are declared before it and destroyed
    // after it.
    fake::MemoryCalibrationRecords records_;
    platform::fake::FakeClock clock_;
    std::optional<FusionData> fusion_;
    // Optional so that a test can reset it and make later sends fail.
    std::optional<channels::Receiver<FusionEvent>> rx_;
    std::uint64_t timestamp_ = 1'000'000;
};

TEST_F(FusionTest, RecordNameReplacesEveryBlank) {
    EXPECT_EQ(records_.opened, std::vector<std::string>{"calibration_data_XREAL_Air_2"});
    EXPECT_EQ(calibration_record_name("Rokid Max"), "calibration_data_Rokid_Max");
    // Runs of blanks are not merged and a leading one is not trimmed: each becomes its own
    // underscore.
    EXPECT_EQ(calibration_record_name(" a  b"), "calibration_data__a__b");
}

TEST_F(FusionTest, GyroIntegrationByTimeStep) {
    struct Case {
        const char* what;
        std::uint64_t second_timestamp;
        bool sends;
        float dt;
    };
    // Timestamps are in microseconds and dt in seconds, so 5,000 becomes 0.005. Steps that are
    // zero or negative are replaced by 10 ms, and from 100,000 µs on the step is skipped.
    const Case cases[] = {
        {"5 ms later", 5'000, true, 0.005F},
        {"same timestamp counts as 10 ms", 0, true, 0.01F},
        {"earlier timestamp counts as 10 ms", 0, true, 0.01F},
        {"just under the gap", 99'999, true, 0.099999F},
        {"a gap of 100 ms integrates nothing", 100'000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto [tx, rx] = channels::bounded_channel<FusionEvent>(8);
        FusionData fusion("Rokid Max", std::move(tx), records_.opener(), clock_);
        // The start time is picked by the label, so rewording that label would silently turn the
        // case into the one above it.
        const std::uint64_t t0 = std::string_view(c.what).starts_with("earlier") ? 50'000 : 0;
        fusion.fusion_update(ImuSample{t0, {}, {1, 0, 0}});
        EXPECT_EQ(rx.try_recv().error(), channels::TryRecvError::Empty)
            << "the first sample sends nothing";
        fusion.fusion_update(ImuSample{c.second_timestamp, {}, {1, 0, 0}});
        auto event = rx.try_recv();
        ASSERT_EQ(event.has_value(), c.sends);
        if (c.sends) {
            const Quat q = std::get<UpdateImu>(*event).orientation;
            // At 1 rad/s the angle equals dt, and a quaternion holds half of it. The sign is
            // negative because gyroscope x turns about the scene's -X: 5 ms gives h = -0.0025.
            const float h = -c.dt * 0.5F;
            EXPECT_NEAR(q.x, std::sin(h), 1e-7F);
            EXPECT_EQ(q.y, 0.0F);
            EXPECT_EQ(q.z, 0.0F);
            EXPECT_NEAR(q.w, std::cos(h), 1e-7F);
        }
    }
}

TEST_F(FusionTest, GyroAxesMapToSceneAxesAfterTheBias) {
    // Must be set before the FusionData below is constructed, which loads it.
    records_.initial.gyro_bias = {0.5F, 0.5F, 0.5F};
    auto [tx, rx] = channels::bounded_channel<FusionEvent>(8);
    FusionData fusion("Viture One", std::move(tx), records_.opener(), clock_);
    fusion.fusion_update(ImuSample{0, {}, {0.5F, 1.5F, 0.5F}});
    fusion.fusion_update(ImuSample{10'000, {}, {0.5F, 1.5F, 0.5F}});
    // Gyroscope y (less the bias) turns about the scene's Z axis.
    const Quat q = std::get<UpdateImu>(rx.try_recv().value()).orientation;
    // 1.5 less the bias of 0.5 is 1 rad/s; over 10 ms that is 0.01 rad, half of which is 0.005.
    EXPECT_NEAR(q.z, std::sin(0.005F), 1e-7F);
    EXPECT_EQ(q.x, 0.0F);
    EXPECT_EQ(q.y, 0.0F);

    fusion.fusion_update(ImuSample{20'000, {}, {0.5F, 0.5F, 1.5F}});
    const Quat r = std::get<UpdateImu>(rx.try_recv().value()).orientation;
    // The new step is multiplied on the right, so it turns about the already rotated axes.
    // Swapping the factors would change the sign of the small x component.
    const Quat expected = q * Quat{0, std::sin(0.005F), 0, std::cos(0.005F)};
    EXPECT_NEAR(r.y, expected.y, 1e-7F);
    EXPECT_NEAR(r.x, expected.x, 1e-7F);
}

TEST_F(FusionTest, NanSampleIsDroppedAndTheNextStartsFromTheLastGoodOrientation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    fusion_->fusion_update(ImuSample{0, {}, {1, 0, 0}});
    fusion_->fusion_update(ImuSample{5'000, {}, {1, 0, 0}});
    const Quat good = fusion_->orientation();
    fusion_->fusion_update(ImuSample{10'000, {}, {nan, 0, 0}});
    EXPECT_EQ(fusion_->orientation(), good);
    fusion_->fusion_update(ImuSample{15'000, {}, {1, 0, 0}});
    const auto events = drain();
    // The NaN sample sends nothing, and neither does the first one.
    ASSERT_EQ(events.size(), 2U);
    // The final angle is 0.01 rad: 5 ms before the NaN and 5 ms after it. The dropped sample still
    // moves the time base to 10,000 µs; measured from 5,000 the last step would be 10 ms and the
    // half angle 0.0075.
    EXPECT_NEAR(std::get<UpdateImu>(events[1]).orientation.x, std::sin(-0.005F), 1e-6F);
}

// These readings are absolute, so each replaces the orientation instead of adding to it, and the
// cases can share one FusionData. The axis mapping differs from the gyroscope's, where x turns
// about -X and y about Z.
TEST_F(FusionTest, OrientationAndEulerEventsRemapAxes) {
    constexpr float a = 0.4F;
    struct Case {
        const char* what;
        glasses_drivers::GlassesEvent event;
        Quat expected;
    };
    // Orientation takes w first, while Quat holds it last.
    const auto wxyz = [](const Quat& q) {
        return glasses_drivers::Orientation{q.w, q.x, q.y, q.z};
    };
    const Case cases[] = {
        {"glasses Y turn becomes -X", wxyz(rotation_y(a)), rotation_x(-a)},
        {"glasses X turn becomes -Z", wxyz(rotation_x(a)), rotation_z(-a)},
        {"glasses Z turn becomes Y", wxyz(rotation_z(a)), rotation_y(a)},
        {"Euler angles build Ry Rx Rz", glasses_drivers::EulerAngles{a, 0.2F, -0.1F},
         rotation_y(a) * rotation_x(0.2F) * rotation_z(-0.1F)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fusion_->fusion_update(c.event);
        const auto events = drain();
        // Even the very first event is answered, since no earlier sample is needed to measure a
        // step.
        ASSERT_EQ(events.size(), 1U);
        const Quat q = std::get<UpdateImu>(events[0]).orientation;
        EXPECT_NEAR(q.x, c.expected.x, 1e-6F);
        EXPECT_NEAR(q.y, c.expected.y, 1e-6F);
        EXPECT_NEAR(q.z, c.expected.z, 1e-6F);
        EXPECT_NEAR(q.w, c.expected.w, 1e-6F);
    }
    // Events without motion data pass through without sending anything.
    fusion_->fusion_update(glasses_drivers::KeyPress{1});
    fusion_->fusion_update(glasses_drivers::AmbientLight{3});
    EXPECT_TRUE(drain().empty());
}

TEST_F(FusionTest, CalibrationCompletesAfterFiveSecondsWithTheNewest100Samples) {
    common_skf::CapturedLines lines;
    fusion_->start_calibration();
    // 400 samples of one reading, then the newest 100 of another.
    feed_samples(399, {9, 9, 9});
    feed_samples(100, {0.01F, -0.02F, 0.03F}, {0.1F, 0.2F, 9.7F});
    EXPECT_TRUE(fusion_->calibrating());
    // The list is a sliding window of 100, so all the {9, 9, 9} readings have been pushed out and
    // cannot spoil the mean.
    EXPECT_EQ(fusion_->gyro_samples().size(), 100U);
    auto events = drain();
    ASSERT_EQ(events.front(), FusionEvent(CalibrationStarted{true}));
    float last_progress = 0;
    for (const FusionEvent& e : events) {
        if (const auto* p = std::get_if<CalibrationProgress>(&e)) {
            EXPECT_GE(p->value, last_progress);
            last_progress = p->value;
        }
    }
    // 499 samples make 4990 ms, and 4990 / 5000 = 0.998.
    EXPECT_NEAR(last_progress, 0.998F, 1e-6F);

    feed_samples(1, {0.01F, -0.02F, 0.03F}, {0.1F, 0.2F, 9.7F});  // 5000 ms
    events = drain();
    ASSERT_GE(events.size(), 3U);
    // The completing sample ends with these three in this order. Only the tail is compared,
    // because other events may come before it.
    const std::vector<FusionEvent> tail(events.end() - 3, events.end());
    EXPECT_EQ(tail, (std::vector<FusionEvent>{CalibrationProgress{1.0F}, CalibrationStarted{false},
                                              Calibrated{true}}));
    EXPECT_EQ(lines.out(), std::vector<std::string>{"Calibration auto-completing after 5000ms"});
    const CalibrationData& data = fusion_->calibration();
    EXPECT_NEAR(data.gyro_bias.x, 0.01F, 1e-6F);
    EXPECT_NEAR(data.gyro_bias.y, -0.02F, 1e-6F);
    EXPECT_NEAR(data.gyro_bias.z, 0.03F, 1e-6F);
    EXPECT_NEAR(data.accel_bias.z, 9.7F, 1e-5F);
    EXPECT_EQ(data.mag_bias, Vec3{});  // ImuSample carries no magnetometer
    // Turning the glasses during a run does not touch this bias; only orientation events feed it.
    EXPECT_EQ(data.quat_bias, Quat{});
    ASSERT_EQ(records_.saved.size(), 1U);
    EXPECT_EQ(records_.saved[0], data);
    EXPECT_FALSE(fusion_->calibrating());
    // Completion empties the gyroscope list, whereas a manual stop keeps it.
    EXPECT_EQ(fusion_->gyro_samples().size(), 0U);
}

TEST_F(FusionTest, CalibrationKeepsBiasesWithTooFewOrNonFiniteSamples) {
    records_.initial.gyro_bias = {0.1F, 0.1F, 0.1F};
    records_.initial.accel_bias = {1, 1, 1};
    auto [tx, rx] = channels::bounded_channel<FusionEvent>(100'000);
    FusionData fusion("Rokid Max", std::move(tx), records_.opener(), clock_);
    common_skf::CapturedLogs logs;
    common_skf::CapturedLines lines;
    fusion.start_calibration();
    // 60 samples with one infinite gyroscope reading, spread over 5 s of
    // wall clock: the accelerometer mean takes, the gyroscope one cannot.
    for (int i = 0; i < 60; ++i) {
        // 59 steps make 4956 ms and the 60th 5040 ms, so the run completes exactly on the last
        // sample, with more than the 50 samples a mean needs.
        clock_.advance(84ms);
        const float gx = i == 10 ? std::numeric_limits<float>::infinity() : 0.5F;
        fusion.fusion_update(ImuSampleWithMag{
            static_cast<std::uint64_t>(i) * 10'000, {2, 2, 2}, {gx, 0.5F, 0.5F}, {3, 3, 3}});
    }
    EXPECT_FALSE(fusion.calibrating());
    // One infinite x makes the mean non-finite, and then the whole old vector is kept, finite y
    // and z included. The other sensors are judged separately.
    EXPECT_EQ(fusion.calibration().gyro_bias, (Vec3{0.1F, 0.1F, 0.1F}));
    EXPECT_EQ(fusion.calibration().accel_bias, (Vec3{2, 2, 2}));
    EXPECT_EQ(fusion.calibration().mag_bias, (Vec3{3, 3, 3}));
    bool warned = false;
    for (const auto& r : logs.records()) {
        warned |= r.level == common_skf::LogLevel::Warn && r.target == kFusionLogTarget;
    }
    EXPECT_TRUE(warned);

    // Fewer than 50 samples: nothing changes, and Calibrated(true) still follows.
    while (rx.try_recv()) {
    }
    fusion.start_calibration();
    // Ten steps of 500 ms reach the five seconds with far too few samples, so the {7, 7, 7}
    // readings must not become a bias.
    for (int i = 0; i < 10; ++i) {
        clock_.advance(500ms);
        fusion.fusion_update(
            ImuSample{1'000'000 + static_cast<std::uint64_t>(i) * 10'000, {7, 7, 7}, {7, 7, 7}});
    }
    EXPECT_EQ(fusion.calibration().accel_bias, (Vec3{2, 2, 2}));
    std::vector<FusionEvent> events;
    while (auto e = rx.try_recv()) {
        events.push_back(*e);
    }
    ASSERT_GE(events.size(), 2U);
    EXPECT_EQ(events.back(), FusionEvent(Calibrated{true}));
}

TEST_F(FusionTest, OrientationOnlyCalibrationChangesOnlyTheQuatBias) {
    records_.initial.gyro_bias = {0.2F, 0, 0};
    auto [tx, rx] = channels::bounded_channel<FusionEvent>(100'000);
    FusionData fusion("Viture One", std::move(tx), records_.opener(), clock_);
    fusion.start_calibration();
    // 100 steps of 50 ms complete the run. With no IMU samples at all, the gyroscope and
    // accelerometer lists stay empty and their biases keep the loaded values.
    for (int i = 0; i < 100; ++i) {
        clock_.advance(50ms);
        fusion.fusion_update(glasses_drivers::Orientation{1, 0, 0, 0});
    }
    EXPECT_FALSE(fusion.calibrating());
    EXPECT_EQ(fusion.calibration().gyro_bias, (Vec3{0.2F, 0, 0}));
    EXPECT_EQ(fusion.calibration().accel_bias, Vec3{});
    const Quat q = fusion.calibration().quat_bias;
    EXPECT_NEAR(q.w, 1.0F, 1e-6F);
    EXPECT_EQ(fusion.quat_samples().size(), 100U);  // the orientation list is kept
}

TEST_F(FusionTest, StopAndResetEndARunWithTheirOwnEvents) {
    records_.initial.quat_bias = {0, 0.1F, 0, 0.99F};
    records_.initial.gyro_bias = {0.3F, 0, 0};
    auto [tx, rx] = channels::bounded_channel<FusionEvent>(100'000);
    FusionData fusion("Rokid Air", std::move(tx), records_.opener(), clock_);
    // rx is a structured binding, which lambdas cannot capture directly before C++20; the
    // init-capture binds a reference to it.
    const auto drain_rx = [&rx = rx] {
        std::vector<FusionEvent> events;
        while (auto e = rx.try_recv()) {
            events.push_back(*e);
        }
        return events;
    };

    fusion.start_calibration();
    clock_.advance(1000ms);
    fusion.fusion_update(ImuSample{0, {}, {}});
    fusion.stop_calibration();
    // 1000 of 5000 ms gives a progress of 0.2. The only sample is the first one, so no UpdateImu
    // comes with it.
    EXPECT_EQ(drain_rx(),
              (std::vector<FusionEvent>{CalibrationStarted{true}, CalibrationProgress{0.2F},
                                        CalibrationStarted{false}}));
    // A stop abandons the run: no bias is computed and nothing is written.
    EXPECT_TRUE(records_.saved.empty());
    EXPECT_EQ(fusion.gyro_samples().size(), 1U);  // a stop keeps the lists

    fusion.start_calibration();
    fusion.reset_calibration();
    // A reset in the middle of a run ends it without CalibrationStarted{false}; Calibrated{false}
    // is the only sign a listener gets.
    EXPECT_EQ(drain_rx(), (std::vector<FusionEvent>{CalibrationStarted{true}, Calibrated{false}}));
    EXPECT_FALSE(fusion.calibrating());
    ASSERT_EQ(records_.saved.size(), 1U);
    EXPECT_EQ(records_.saved[0].gyro_bias, Vec3{});
    // A reset clears the gyroscope bias but writes the loaded quaternion bias back unchanged.
    EXPECT_EQ(records_.saved[0].quat_bias, (Quat{0, 0.1F, 0, 0.99F}));
    EXPECT_TRUE(is_calibrated(records_.saved[0]));  // the quaternion bias survives a reset
}

TEST_F(FusionTest, StartAgainRestartsTheRun) {
    fusion_->start_calibration();
    feed_samples(300, {1, 1, 1});
    fusion_->start_calibration();
    EXPECT_EQ(fusion_->gyro_samples().size(), 0U);
    // 300 samples had already used 3 s, yet the run is still open after 499 more, so the time is
    // measured from the second start.
    feed_samples(499, {1, 1, 1});
    EXPECT_TRUE(fusion_->calibrating());
    feed_samples(1, {1, 1, 1});
    EXPECT_FALSE(fusion_->calibrating());
}

TEST_F(FusionTest, WallClockSteppingBackCountsAsNoTimeElapsed) {
    fusion_->start_calibration();
    drain();
    // One hour back. The times are unsigned, so a plain subtraction would wrap to a huge elapsed
    // time and complete the run on the next sample.
    clock_.set_system_time_us(clock_.system_time_us() - 3'600'000'000ULL);
    fusion_->fusion_update(ImuSample{0, {}, {}});
    EXPECT_TRUE(fusion_->calibrating());
    EXPECT_EQ(drain(), std::vector<FusionEvent>{CalibrationProgress{0.0F}});
}

TEST_F(FusionTest, FailedSavesAndSendsAreLoggedAndTheEventsFollow) {
    // Makes every later save fail, both the one at completion and the one on reset.
    records_.save_error = "Filesystem(\"denied\")";
    common_skf::CapturedLogs logs;
    common_skf::CapturedLines lines;
    fusion_->start_calibration();
    feed_samples(500, {0.1F, 0, 0});
    fusion_->reset_calibration();
    const auto events = drain();
    ASSERT_GE(events.size(), 3U);
    // Listeners are told about the outcome even though it did not reach the store.
    EXPECT_EQ(events[events.size() - 2], FusionEvent(Calibrated{true}));
    EXPECT_EQ(events.back(), FusionEvent(Calibrated{false}));
    // A tolerance of zero asks for exact equality.
    EXPECT_NEAR(fusion_->calibration().gyro_bias.x, 0.0F, 0.0F);  // reset in memory anyway

    rx_.reset();  // the user went away
    fusion_->start_calibration();
    // The progress event of this sample fails to send as well, but without an error record. The
    // single send error expected below comes from the CalibrationStarted before it.
    fusion_->fusion_update(ImuSample{1, {}, {}});

    std::vector<std::string> errors;
    for (const auto& r : logs.records()) {
        if (r.level == common_skf::LogLevel::Error) {
            EXPECT_EQ(r.target, kFusionLogTarget);
            errors.push_back(r.message);
        }
    }
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Error updating calibration data: Filesystem(\"denied\")",
                          "Error resetting calibration data: Filesystem(\"denied\")",
                          "Error sending event: SendError(..)",
                      }));
}

TEST_F(FusionTest, CompletionLogsTheBiases) {
    common_skf::CapturedLogs logs;
    common_skf::CapturedLines lines;
    fusion_->start_calibration();
    // These readings have exact means, so the logged text shows no rounding. The whole numbers -1
    // and 8 check that ".0" is printed.
    feed_samples(500, {0.5F, 0.25F, -1}, {0.5F, 0, 8});
    std::vector<std::string> info;
    for (const auto& r : logs.records()) {
        if (r.level == common_skf::LogLevel::Info && r.target == kFusionLogTarget) {
            info.push_back(r.message);
        }
    }
    EXPECT_EQ(info, (std::vector<std::string>{
                        "Calibration complete",
                        "Gyro bias: [0.5, 0.25, -1.0]",
                        "Accel bias: [0.5, 0.0, 8.0]",
                        "Mag bias: [0.0, 0.0, 0.0]",
                        "Quat bias: Quat(0.0, 0.0, 0.0, 1.0)",
                    }));
}

TEST(IsCalibrated, LooksAtGyroAccelAndQuatBiasesOnly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        CalibrationData data;
        bool calibrated;
    };
    // The comparison with the defaults is exact: 1e-9 already counts, and NaN counts because it
    // equals nothing. The quaternion is compared with the identity, so w = 0.5 counts too, while a
    // magnetometer bias alone does not.
    const Case cases[] = {
        {"default", {}, false},
        {"gyro", {{0, 0, 1e-9F}, {}, {}, {}}, true},
        {"accel", {{}, {0, -1, 0}, {}, {}}, true},
        {"mag only", {{}, {}, {5, 5, 5}, {}}, false},
        {"quat", {{}, {}, {}, {0, 0, 0, 0.5F}}, true},
        {"nan", {{nan, 0, 0}, {}, {}, {}}, true},
        {"negative zero equals zero", {{-0.0F, 0, 0}, {}, {}, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(is_calibrated(c.data), c.calibrated);
    }
}

}  // namespace
}  // namespace ar_bridge
