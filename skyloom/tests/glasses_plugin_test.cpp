/*
 * Drives the glasses plugin through whole frames of an engine app and checks what comes out at its
 * edges. The fixture keeps the far ends of both bridge channels, so a test pushes fusion events
 * in, runs step(), and then looks at commands, printed lines, popups, shell messages, camera
 * rotations and the settings record. A connection opens that record, but events can reach it only
 * from the next frame on, which is why connect() runs two frames. The calibration label is checked
 * at the end by itself, without an app.
 */
#include "plugins/glasses_plugin.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ar_bridge/quat.hpp"
#include "common_skf/captured_lines.hpp"
#include "common_skf/captured_logs.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/ui.hpp"
#include "glasses/glass_state_loader.hpp"
#include "glasses/head_tracking.hpp"
#include "ipc_messages/client_message.hpp"
#include "ipc_messages/server_message.hpp"
#include "settings/glass_state.hpp"
#include "settings/quat_conversion.hpp"
#include "test_support/scoped_env_var.hpp"
#include "test_support/temp_folder.hpp"

namespace skyloom {
namespace {

using ar_bridge::FusionCommand;
using ar_bridge::FusionEvent;
using testing::ElementsAre;
using testing::IsEmpty;
namespace fe = ar_bridge::fusion_event;
namespace cm = ipc_messages::client_message;

using GlassStore = common_skf::Store<GlassState>;

// Takes unit quaternions: their dot product is the cosine of half the angle between them, so a
// tolerance of 1e-5 lets through a difference of about half a degree (0.009 rad).
void expect_rotation(const glm::quat& actual, const glm::quat& expected) {
    // q and -q are the same rotation.
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, 1e-5f)
        << "actual (" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w
        << ")";
}

glm::quat yxz(float yaw, float pitch, float roll) {
    return to_glm(ar_bridge::quat_from_euler_yxz(yaw, pitch, roll));
}

/// The plugin with its bridge's far channel ends in the test's hands, one
/// fixed step per frame, the settings store in a temporary folder.
class Glasses : public testing::Test {
  protected:
    Glasses() {
        // 15625 microseconds are exactly 1/64 s, so each update advances the app's time by the
        // same amount, however long the frame really takes.
        app_.set_manual_clock(std::chrono::microseconds(15625));
        // The message types are registered first because the readers attached below look their
        // event resources up by type.
        app_.add_event<ipc_messages::ServerMessage>().add_event<ipc_messages::ClientMessage>();
        GlassesPlugin plugin;
        // The hook moves the two channel ends into the fixture instead of starting a bridge. Some
        // tests use them before the first frame, so it has to have run by the time add_plugin
        // returns.
        plugin.start_bridge = [this](channels::Sender<FusionEvent> events,
                                     channels::Receiver<FusionCommand> commands) {
            to_workspace_.emplace(std::move(events));
            from_workspace_.emplace(std::move(commands));
        };
        app_.add_plugin(plugin);
        // The position away from the origin lets a test see that head tracking changes the
        // rotation and leaves the translation alone.
        camera_ = app_.world().spawn(engine::Transform::from_xyz(0, 0, 5), engine::Camera{});
        server_messages_.attach(app_.resource<engine::Events<ipc_messages::ServerMessage>>());
        client_messages_.attach(app_.resource<engine::Events<ipc_messages::ClientMessage>>());
    }

    /// Sends the events from the bridge's side, then runs one frame and
    /// collects the messages it wrote.
    void step(std::vector<FusionEvent> events = {}) {
        // The whole batch is queued before the frame runs, so the plugin finds the events together
        // and in order. If the channel is full, the assertion leaves step() without running the
        // frame.
        for (auto& event : events) {
            ASSERT_TRUE(to_workspace_->try_send(std::move(event)));
        }
        app_.update();
        // Messages are collected after every frame and kept in members, so a test can run several
        // steps and look at their sum afterwards. Server messages other than popups are passed
        // over.
        for (const auto& message : server_messages_.read()) {
            if (const auto* popup =
                    std::get_if<ipc_messages::server_message::ShowPopup>(&message)) {
                popups_.push_back(popup->text);
            }
        }
        for (const auto& message : client_messages_.read()) {
            client_messages_seen_.push_back(message);
        }
    }

    /// Connects glasses and lets the record arrive.
    GlassState& connect(const std::string& name = "XREAL Air 2") {
        // The first frame handles the connection, the second one sees the record. The returned
        // reference points into the store held by the app: tests change settings through it and
        // read results from it across frames, but it ends with the record when the glasses
        // disconnect.
        step({fe::GlassConnected{name}});
        step();
        return app_.resource<GlassStore>().value_mut();
    }

    /// The popups requested since the last call.
    std::vector<std::string> popups() { return std::exchange(popups_, {}); }
    /// The messages to the shell since the last call.
    std::vector<ipc_messages::ClientMessage> client_messages() {
        return std::exchange(client_messages_seen_, {});
    }
    std::vector<FusionCommand> commands_sent() {
        std::vector<FusionCommand> out;
        // Empties the channel, so a second call returns only what was sent in between, and a full
        // channel has room again afterwards.
        while (auto command = from_workspace_->try_recv()) {
            out.push_back(*command);
        }
        return out;
    }
    glm::quat camera_rotation() { return app_.world().get<engine::Transform>(camera_)->rotation; }
    std::vector<engine::Entity> overlays() {
        std::vector<engine::Entity> out;
        // Searches by component instead of remembering an entity, so that a second overlay spawned
        // by mistake would show up in the count.
        for (auto e :
             engine::Query<engine::Entity, engine::With<CalibrationProgress>>(app_.world())) {
            out.push_back(e);
        }
        return out;
    }
    std::filesystem::path record_file(const std::string& store_name) const {
        // This path lies below the folder that config_home_ sets as XDG_CONFIG_HOME, so the tests
        // never touch the user's own settings.
        return temp_.path() / "lusko_xr" / "storage" / (store_name + ".json");
    }

    // The order of these members matters. The folder must exist before config_home_ takes its
    // path, and both, with the line capture, must be in place before app_ is built. Destruction
    // runs backwards, so the app is gone before the variable and the folder are.
    test_support::TempFolder temp_;
    test_support::ScopedEnvVar config_home_{"XDG_CONFIG_HOME", temp_.path().string()};
    common_skf::CapturedLines lines_;
    // Both are empty until start_bridge fills them. Resetting the receiver plays a bridge that has
    // gone away.
    std::optional<channels::Sender<FusionEvent>> to_workspace_;
    std::optional<channels::Receiver<FusionCommand>> from_workspace_;
    engine::App app_;
    engine::Entity camera_;
    engine::EventReader<ipc_messages::ServerMessage> server_messages_;
    engine::EventReader<ipc_messages::ClientMessage> client_messages_;
    std::vector<std::string> popups_;
    std::vector<ipc_messages::ClientMessage> client_messages_seen_;
};

TEST_F(Glasses, AConnectionOpensTheRecordAndAppliesTheCalibrationNextStep) {
    // Both events arrive in one frame. The connection opens the record, but the calibration behind
    // it cannot reach it yet: the update fails, is printed as such, and the event is kept for the
    // next frame.
    step({fe::GlassConnected{"XREAL Air 2"}, fe::Calibrated{true}});
    EXPECT_THAT(lines_.out(),
                ElementsAre("Glasses local state: GlassState { name: \"XREAL_Air_2\", "
                            "pause_3dof: false, yaw_sensitivity: 1.0, invert_yaw: false, "
                            "pitch_sensitivity: 1.0, invert_pitch: false, roll_sensitivity: 1.0, "
                            "invert_roll: false, glasses_sensitivity: 1.0, "
                            "glasses_reference: Quat(0.0, 0.0, 0.0, 1.0), "
                            "camera_base_rotation: Quat(0.0, 0.0, 0.0, 1.0), "
                            "quat: Quat(0.0, 0.0, 0.0, 1.0), is_calibrated: false, "
                            "is_calibrating: false, calibration_progress: None }",
                            "Glasses calibrated: true", "Failed to update calibration status"));
    EXPECT_THAT(popups(), ElementsAre("Glasses connected"));
    EXPECT_TRUE(std::filesystem::exists(record_file("glasses_state_XREAL_Air_2")));
    ASSERT_NE(app_.get_resource<GlassStore>(), nullptr);
    EXPECT_FALSE(app_.resource<GlassStore>().value().is_calibrated);

    step();
    const auto lines = lines_.out();
    // The captured lines add up over the test, so the three of the first frame are skipped here.
    EXPECT_THAT(std::vector(lines.begin() + 3, lines.end()),
                ElementsAre("Adding pending fusion event to query: Calibrated(true)",
                            "Glasses calibrated: true"));
    EXPECT_TRUE(app_.resource<GlassStore>().value().is_calibrated);
}

TEST_F(Glasses, PendingCalibrationsApplyNewestFirst) {
    // Without a record both calibrations have to wait, false as the older one and true as the
    // newer one.
    step({fe::Calibrated{false}});
    step({fe::Calibrated{true}});
    step({fe::GlassConnected{"Rokid Max"}});
    step();
    const auto lines = lines_.out();
    // The waiting events are replayed from the newest to the oldest: true is applied first, then
    // false overwrites it. The oldest value therefore stands at the end.
    EXPECT_THAT(std::vector(lines.end() - 4, lines.end()),
                ElementsAre("Adding pending fusion event to query: Calibrated(true)",
                            "Adding pending fusion event to query: Calibrated(false)",
                            "Glasses calibrated: true", "Glasses calibrated: false"));
    EXPECT_FALSE(app_.resource<GlassStore>().value().is_calibrated);
}

TEST_F(Glasses, ASecondConnectionDropsTheRestOfItsBatch) {
    connect();
    // A connection while a record exists ends the handling of this frame's events, so the error
    // behind it is lost instead of being shown.
    step({fe::GlassConnected{"Viture One"}, fe::Error{"dropped"}});
    EXPECT_EQ(lines_.out().back(), "No need to spawn glasses local state");
    // connect() leaves its own popup in the list, so this one entry belongs to the first glasses;
    // the second connection and the error added none.
    EXPECT_THAT(popups(), ElementsAre("Glasses connected"));
    EXPECT_EQ(app_.resource<GlassStore>().value().name, "XREAL_Air_2");
}

TEST_F(Glasses, ADisconnectionRemovesTheRecordButKeepsItsFile) {
    connect();
    step({fe::GlassDisconnected{"XREAL Air 2"}});
    EXPECT_EQ(lines_.out().back(), "Glasses disconnected: XREAL Air 2");
    EXPECT_THAT(popups(), ElementsAre("Glasses connected", "Glasses disconnected"));
    EXPECT_EQ(app_.get_resource<GlassStore>(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(record_file("glasses_state_XREAL_Air_2")));
}

TEST_F(Glasses, StoreNamesFromTheGlassesStayInsideTheStorageFolder) {
    // The length of 8 is given because the name holds a zero character, at which a plain C string
    // would end after "b". Both slashes and the zero become underscores while the dots stay, and
    // without a slash the ".." is just part of a file name.
    connect(std::string("a/../b\0c", 8));
    EXPECT_TRUE(std::filesystem::exists(record_file("glasses_state_a_.._b_c")));
}

TEST_F(Glasses, ADamagedRecordIsRebuiltFromTheDefault) {
    // No store has been opened yet, so the test makes the folder itself; the name "x" serves only
    // to get at the parent path.
    std::filesystem::create_directories(record_file("x").parent_path());
    // The object is never closed and the name is a number, so the text cannot be read as a record.
    test_support::write_file(record_file("glasses_state_Rokid_Max"), "{\"name\": 1");
    const GlassState& state = connect("Rokid Max");
    EXPECT_EQ(state, glass_state_default("Rokid Max"));
}

TEST_F(Glasses, BridgeErrorsArePoppedUpVerbatim) {
    // Braces, percent signs, a quote and a line break would come out changed if the text were used
    // as a format string or escaped on its way.
    step({fe::Error{"GlassesError: 100% {} %s \"\n"}});
    EXPECT_THAT(popups(), ElementsAre("GlassesError: 100% {} %s \"\n"));
}

TEST_F(Glasses, TheHeadTurnsTheCameraWithSensitivityAndInversion) {
    // The base is not the identity, so a result that leaves it out fails even in the first case,
    // where the head has not moved.
    const glm::quat base = yxz(0.25f, 0.0f, 0.0f);
    // The expected camera is the scaled head rotation relative to the reference, put in front of
    // the base. In "each axis its own", yaw 0.3 stays, pitch 0.2 times 0.5 gives 0.1, and roll 0.1
    // times 3, inverted, gives -0.3. In the last case the reference's yaw of 0.5 cancels the
    // head's, leaving pitch 0.2, inverted to -0.2. glm's constructor takes w first, so {1, 0, 0,
    // 0} is the identity.
    const struct {
        const char* what;
        glm::quat reference;
        glm::quat head;
        float yaw_sensitivity, pitch_sensitivity, roll_sensitivity;
        bool invert_yaw, invert_pitch, invert_roll;
        glm::quat camera;
    } cases[] = {
        {"at the reference", yxz(0.4f, 0.2f, 0.1f), yxz(0.4f, 0.2f, 0.1f), 1, 1, 1, false, false,
         false, base},
        {"yaw doubled",
         {1, 0, 0, 0},
         yxz(0.3f, 0, 0),
         2,
         1,
         1,
         false,
         false,
         false,
         yxz(0.6f, 0, 0) * base},
        {"yaw inverted",
         {1, 0, 0, 0},
         yxz(0.3f, 0, 0),
         1,
         1,
         1,
         true,
         false,
         false,
         yxz(-0.3f, 0, 0) * base},
        {"each axis its own",
         {1, 0, 0, 0},
         yxz(0.3f, 0.2f, 0.1f),
         1,
         0.5f,
         3,
         false,
         false,
         true,
         yxz(0.3f, 0.1f, -0.3f) * base},
        {"relative to the reference", yxz(0.5f, 0, 0), yxz(0.5f, 0.2f, 0), 1, 1, 1, false, true,
         false, yxz(0, -0.2f, 0) * base},
    };
    GlassState& state = connect();
    // A second camera, added after the connection, shows that the rotation goes to more than the
    // first one found.
    const engine::Entity second =
        app_.world().spawn(engine::Transform::from_xyz(1, 2, 3), engine::Camera{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets all eight values anew, since the same record serves the whole loop.
        state.glasses_reference = c.reference;
        state.camera_base_rotation = base;
        state.yaw_sensitivity = c.yaw_sensitivity;
        state.pitch_sensitivity = c.pitch_sensitivity;
        state.roll_sensitivity = c.roll_sensitivity;
        state.invert_yaw = c.invert_yaw;
        state.invert_pitch = c.invert_pitch;
        state.invert_roll = c.invert_roll;
        step({fe::UpdateImu{to_bridge(c.head)}});
        expect_rotation(camera_rotation(), c.camera);
        expect_rotation(app_.world().get<engine::Transform>(second)->rotation, c.camera);
        // The record keeps the head's orientation as it came, before reference, sensitivity and
        // inversion are applied. The exact comparison also needs the conversion to the bridge's
        // type and back to lose nothing.
        EXPECT_EQ(state.quat, c.head);
    }
    EXPECT_EQ(app_.world().get<engine::Transform>(camera_)->translation, glm::vec3(0, 0, 5));
    // Nothing of the head tracking is saved.
    EXPECT_EQ(load_glass_state("XREAL Air 2").value(), glass_state_default("XREAL Air 2"));
}

TEST_F(Glasses, WithoutARecordOrWhilePausedEachStepStopsAtAnOrientation) {
    const auto held_back = [this] {
        const glm::quat before = camera_rotation();
        // An orientation that cannot be applied is dropped and ends the frame's handling. The
        // first frame therefore stops at 0.3 and leaves the error queued, so no popup appears yet.
        step({fe::UpdateImu{to_bridge(yxz(0.3f, 0, 0))}, fe::Error{"behind"},
              fe::UpdateImu{to_bridge(yxz(0.6f, 0, 0))}});
        EXPECT_EQ(camera_rotation(), before);
        EXPECT_THAT(popups(), IsEmpty());
        // The second frame takes the error, which gives the popup, and then stops again at 0.6.
        step();
        EXPECT_THAT(popups(), ElementsAre("behind"));
        EXPECT_EQ(camera_rotation(), before);
        // The last orientation was dropped too.
        step();
    };
    held_back();
    // The connection asks for a popup of its own, which is thrown away next because held_back
    // expects none after its first step.
    GlassState& state = connect();
    (void)popups();
    state.pause_3dof = true;
    held_back();
    // While paused, even the stored head orientation stays at its default.
    EXPECT_EQ(state.quat, glm::quat(1, 0, 0, 0));

    state.pause_3dof = false;
    // With tracking on, an orientation no longer ends the frame: both are handled and the later
    // one, 0.6, decides. Reference and base are still the identity, so the camera equals the head.
    step({fe::UpdateImu{to_bridge(yxz(0.3f, 0, 0))}, fe::UpdateImu{to_bridge(yxz(0.6f, 0, 0))}});
    expect_rotation(camera_rotation(), yxz(0.6f, 0, 0));
}

TEST_F(Glasses, CommandsGoToTheBridgeInOrder) {
    app_.send(FusionCommand::StartCalibration).send(FusionCommand::StopCalibration);
    step();
    EXPECT_THAT(lines_.out(), ElementsAre("Sending fusion command: StartCalibration",
                                          "Sending fusion command: StopCalibration"));
    EXPECT_THAT(commands_sent(),
                ElementsAre(FusionCommand::StartCalibration, FusionCommand::StopCalibration));
    // A further frame sends nothing again.
    step();
    EXPECT_THAT(commands_sent(), IsEmpty());
}

TEST_F(Glasses, AFullCommandChannelNeverHoldsUpTheFrame) {
    // The bridge takes nothing: its event channel is full as well.
    for (std::size_t i = 0; i < ar_bridge::kFusionEventCapacity; ++i) {
        // There is no record, so a frame takes just one of these orientations and the channel
        // stays nearly full.
        ASSERT_TRUE(to_workspace_->try_send(fe::UpdateImu{}));
    }
    // The two commands alternate, so a swapped or missing one shows in the order received.
    for (int i = 0; i < 7; ++i) {
        app_.send(i % 2 == 0 ? FusionCommand::StartCalibration : FusionCommand::StopCalibration);
    }
    step();
    // Five of the seven commands fit into the channel and the other two wait in ArBridge. All
    // seven are printed in this frame, the waiting ones included.
    EXPECT_EQ(from_workspace_->size(), ar_bridge::kFusionCommandCapacity);
    EXPECT_EQ(app_.resource<ArBridge>().waiting(), 2u);
    EXPECT_EQ(lines_.out().size(), 7u);

    EXPECT_THAT(commands_sent(),
                ElementsAre(FusionCommand::StartCalibration, FusionCommand::StopCalibration,
                            FusionCommand::StartCalibration, FusionCommand::StopCalibration,
                            FusionCommand::StartCalibration));
    // Those that waited go first.
    app_.send(FusionCommand::ResetCalibration);
    // Emptying the channel made room, so the sixth and seventh command go out ahead of the new
    // one.
    step();
    EXPECT_THAT(commands_sent(),
                ElementsAre(FusionCommand::StopCalibration, FusionCommand::StartCalibration,
                            FusionCommand::ResetCalibration));
    EXPECT_EQ(app_.resource<ArBridge>().waiting(), 0u);
}

TEST_F(Glasses, ACommandForAGoneBridgeIsLoggedAndDropped) {
    from_workspace_.reset();
    common_skf::CapturedLogs logs;
    app_.send(FusionCommand::Shutdown);
    // The second frame shows that the failed command is not tried again: one log record, and
    // nothing waiting.
    step();
    step();
    EXPECT_THAT(lines_.out(), ElementsAre("Sending fusion command: Shutdown"));
    EXPECT_THAT(logs.records(),
                ElementsAre(common_skf::CapturedLog{common_skf::LogLevel::Error, "ar_bridge",
                                                    "Error sending command: SendError(..)"}));
    EXPECT_EQ(app_.resource<ArBridge>().waiting(), 0u);
}

TEST_F(Glasses, TheCalibrationOverlayFollowsTheCalibration) {
    GlassState& state = connect();
    // The overlay does not exist yet when the progress is handled, so its text starts at 0% while
    // the record already holds 0.5.
    step({fe::CalibrationStarted{true}, fe::CalibrationProgress{0.5f}});
    EXPECT_THAT(client_messages(),
                ElementsAre(ipc_messages::ClientMessage{cm::CalibrationStarted{}}));
    ASSERT_EQ(overlays().size(), 1u);
    const engine::Entity overlay = overlays().front();
    const auto& world = app_.world();
    EXPECT_EQ(world.get<engine::Text>(overlay)->text, "Calibrating 0%")
        << "spawned after the run: the progress of its own batch did not reach it";
    const engine::Node& node = *world.get<engine::Node>(overlay);
    EXPECT_EQ(node.position_type, engine::PositionType::Absolute);
    EXPECT_EQ(node.right, engine::Val::px(100.0f));
    EXPECT_EQ(node.bottom, engine::Val::px(100.0f));
    EXPECT_EQ(node.left, engine::Val::automatic());
    EXPECT_NE(world.get<engine::TextShadow>(overlay), nullptr);
    EXPECT_TRUE(state.is_calibrating);
    EXPECT_EQ(state.calibration_progress, 0.5f);

    // A start during a running calibration neither tells the shell again nor spawns another
    // overlay; the progress reaches the one that exists.
    step({fe::CalibrationStarted{true}, fe::CalibrationProgress{0.999f}});
    EXPECT_THAT(client_messages(), IsEmpty());
    EXPECT_EQ(overlays(), std::vector{overlay});
    EXPECT_EQ(world.get<engine::Text>(overlay)->text, "Calibrating 99%");

    step({fe::CalibrationStarted{false}});
    EXPECT_THAT(client_messages(),
                ElementsAre(ipc_messages::ClientMessage{cm::CalibrationComplete{}}));
    EXPECT_THAT(overlays(), IsEmpty());
    EXPECT_FALSE(state.is_calibrating);
    EXPECT_EQ(state.calibration_progress, std::nullopt);

    // No calibration is running any more, so another stop changes nothing and sends nothing.
    step({fe::CalibrationStarted{false}});
    EXPECT_THAT(client_messages(), IsEmpty());
}

TEST(CalibrationLabel, ShowsTheProgressAsASaturatedWholePercentage) {
    // The progress times 100 is cut off, not rounded, and held between 0 and 255: 0.999 gives 99,
    // 3.0 would be 300 and gives 255, -0.2 gives 0. NaN counts as 0. The limits have to be applied
    // before the conversion, as turning a float outside the integer's range into an integer is
    // undefined in C++.
    const struct {
        float progress;
        const char* label;
    } cases[] = {
        {0.5f, "Calibrating 50%"},
        {1.0f, "Calibrating 100%"},
        {3.0f, "Calibrating 255%"},
        {-0.2f, "Calibrating 0%"},
        {0.999f, "Calibrating 99%"},
        {std::numeric_limits<float>::quiet_NaN(), "Calibrating 0%"},
        {std::numeric_limits<float>::infinity(), "Calibrating 255%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calibration_label(c.progress), c.label) << c.progress;
    }
}

}  // namespace
}  // namespace skyloom
