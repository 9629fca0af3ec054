// CPU time of one engine frame (app.update()) for a workspace-sized world:
// one camera, 8 screens with two children each, 30 systems, 5 socket-like
// and 17 fusion-like events per frame, one fixed step per frame, one
// deferred command per frame.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "engine/app.hpp"

namespace {

// Runs a made-up workspace through the engine's schedules and times the update. Fixed steps send
// orientation samples that end up in the glass state and turn the camera; the input system's frame
// counter drives the socket-like messages, which the update systems answer, count or turn into
// highlights. Later schedules compute bounds, copy screen matrices into a list and run a small
// matrix loop over it. Systems meet only through events, components and resources, and most leave
// a trace in the statistics resource, some of whose counters the benchmark checks after timing.
enum class MessageKind : std::uint8_t { Ping, Activate, ShowPopup, StartCalibration, Pong };

struct ServerMessage {
    MessageKind kind = MessageKind::Ping;
    std::uint32_t monitor = 0;
    std::string text;
};
struct ClientMessage {
    MessageKind kind = MessageKind::Pong;
    std::uint32_t monitor = 0;
};
struct FusionEvent {
    glm::quat orientation{1, 0, 0, 0};
    std::uint64_t timestamp = 0;
};
struct FusionCommand {
    int kind = 0;
};
struct HotKeyEvent {
    int action = 0;
};

struct Camera {
    float aspect = 1.0f;
};
struct Screen {
    std::uint32_t monitor = 0;
    std::uint32_t image_width = 1920;
    std::uint32_t image_height = 1080;
};
struct Frame {};
// The number stored is the running count of activations; its parity picks the size of the drawn
// outline.
struct Highlighted {
    std::uint64_t frame = 0;
};
struct Aabb {
    glm::vec3 min{0};
    glm::vec3 max{0};
};

// The orientation is the newest sample; the reference is the pose counted as straight ahead,
// identity until a recenter. The sample count lets the benchmark prove how many events arrived.
struct GlassState {
    glm::quat orientation{1, 0, 0, 0};
    glm::quat reference{1, 0, 0, 0};
    std::uint64_t samples = 0;
};
struct Input {
    std::uint64_t frame = 0;
    bool left = false;
    bool right = false;
};
// Shared sink for the systems' results. The frame and message counts are checked after timing; the
// checksum gathers small values from many systems so that their reads have a use.
struct Stats {
    std::uint64_t frames = 0;
    std::uint64_t messages = 0;
    std::uint64_t sent = 0;
    std::uint64_t popups = 0;
    std::uint64_t activations = 0;
    std::uint64_t calibrations = 0;
    float checksum = 0;
    int cursor = 0;
    bool pipelines_ready = false;
    std::string label;
};
struct Lines {
    std::vector<glm::vec3> points;
};
struct RenderList {
    std::vector<glm::mat4> items;
};
struct ConnectionTimer {
    engine::Timer timer{std::chrono::seconds(2), engine::TimerMode::Repeating};
};

using ScreenQuery = engine::Query<engine::Entity, engine::Transform&, const Screen&>;

// Fixed steps.
void poll_fusion(engine::EventWriter<FusionEvent> out, const engine::FixedTime& fixed) {
    for (int i = 0; i < 17; ++i) {
        // Angles run on without a gap between steps: with 3 steps done, sample 5 is number 3 * 17
        // + 5 = 56, so 0.056 radians about the y axis. The 17 samples of a step share one
        // timestamp.
        const float angle =
            0.001f * static_cast<float>(fixed.steps_total * 17 + static_cast<std::uint64_t>(i));
        out.send(FusionEvent{glm::angleAxis(angle, glm::vec3(0, 1, 0)), fixed.steps_total});
    }
}
// Every sample is normalized and counted, but each overwrites the one before, so only the last of
// a step reaches the camera.
void apply_fusion(engine::EventReader<FusionEvent>& events, GlassState& glass) {
    for (const FusionEvent& e : events.read()) {
        glass.orientation = glm::normalize(e.orientation);
        ++glass.samples;
    }
}
// Adds up the kinds of the commands; handle_events sends kind 1, so each command counts as one
// calibration.
void forward_fusion_commands(engine::EventReader<FusionCommand>& commands, Stats& stats) {
    for (const FusionCommand& c : commands.read()) {
        stats.calibrations += static_cast<std::uint64_t>(c.kind);
    }
}
void apply_head_pose(const GlassState& glass,
                     engine::Query<engine::Transform&, engine::With<Camera>> cameras) {
    if (auto* camera = cameras.single()) {
        // The head pose relative to the reference: with both equal the product is the identity and
        // the camera looks straight ahead.
        camera->rotation = glm::inverse(glass.reference) * glass.orientation;
    }
}

// Input and the socket.
void poll_input(Input& input) {
    ++input.frame;
    input.left = input.frame % 7 == 0;
    input.right = input.frame % 11 == 0;
}
void listen_stream(engine::EventWriter<ServerMessage> out, const Input& input) {
    // Cycles through 0 to 7, the monitor numbers given to the screens in build, so each Activate
    // finds a screen.
    const auto monitor = static_cast<std::uint32_t>(input.frame % 8);
    // Exactly five messages a frame; the check after timing multiplies by 5 and must change with
    // this list.
    out.send({MessageKind::Ping, 0, {}});
    out.send({MessageKind::Activate, monitor, "DP-1"});
    out.send({MessageKind::ShowPopup, 0, "Saved"});
    out.send({MessageKind::Pong, 0, {}});
    out.send({MessageKind::StartCalibration, 0, {}});
}
// Counts every message, then answers only two kinds: a Ping gets a Pong reply and StartCalibration
// becomes a fusion command. The other kinds are only counted here.
void handle_events(engine::EventReader<ServerMessage>& messages,
                   engine::EventWriter<ClientMessage> replies,
                   engine::EventWriter<FusionCommand> fusion, Stats& stats) {
    for (const ServerMessage& m : messages.read()) {
        ++stats.messages;
        if (m.kind == MessageKind::Ping) {
            replies.send({MessageKind::Pong, 0});
        } else if (m.kind == MessageKind::StartCalibration) {
            fusion.send({1});
        }
    }
}
void write_stream(engine::EventReader<ClientMessage>& messages, Stats& stats) {
    for (const ClientMessage& m : messages.read()) {
        // The one makes kind 0 count too; a Pong is 4 and so adds 5.
        stats.sent += static_cast<std::uint64_t>(m.kind) + 1;
    }
}
// Marks the screen whose monitor an Activate names.
void track_monitors(engine::EventReader<ServerMessage>& messages, engine::Commands& commands,
                    engine::Query<engine::Entity, const Screen&> screens, Stats& stats) {
    for (const ServerMessage& m : messages.read()) {
        if (m.kind != MessageKind::Activate) {
            continue;
        }
        ++stats.activations;
        for (auto [e, screen] : screens) {
            if (screen.monitor == m.monitor) {
                // Goes through the command queue because adding a component while the query is
                // being walked could move the entity under it. Monitor numbers are unique among
                // the screens, so one Activate gives one command.
                commands.insert(e, Highlighted{stats.activations});  // the frame's one command
            }
        }
    }
}
void popup_listener(engine::EventReader<ServerMessage>& messages, Stats& stats) {
    for (const ServerMessage& m : messages.read()) {
        if (m.kind == MessageKind::ShowPopup && !m.text.empty()) {
            ++stats.popups;
        }
    }
}

// Screens.
void layout_screens(ScreenQuery screens) {
    int i = 0;
    for (auto [e, transform, screen] : screens) {
        // Three columns: the eighth screen has i = 7, so column 1 and row 2, and lands at x 0, y
        // -1.2. The product with zero reads the screen's data but keeps z at 0.
        const float column = static_cast<float>(i % 3);
        const float row = static_cast<float>(i / 3);
        transform.translation = {column * 2.1f - 2.1f, 1.2f - row * 1.2f,
                                 static_cast<float>(screen.monitor) * 0.0f};
        ++i;
    }
}
void curve_frames(
    engine::Query<engine::Transform&, const engine::Parent&, engine::With<Frame>> frames,
    const engine::Time& time) {
    for (auto [transform, parent] : frames) {
        // The parent's index shifts the wave, so the two frames of one screen stretch alike while
        // screens differ. The x scale stays between 0.99 and 1.01.
        const double phase = time.elapsed_secs() + static_cast<double>(parent.entity.index);
        transform.scale.x = 1.0f + 0.01f * static_cast<float>(std::sin(phase));
    }
}
void highlight_frame(engine::Query<const engine::GlobalTransform&, const Highlighted&> screens,
                     Lines& lines) {
    // Clearing keeps the vector's storage, so after the first frames the refill needs no
    // allocation: four corners for each highlighted screen, 32 at most here.
    lines.points.clear();
    for (auto [global, highlighted] : screens) {
        for (glm::vec3 corner : {glm::vec3(-1, -0.5f, 0), glm::vec3(1, -0.5f, 0),
                                 glm::vec3(1, 0.5f, 0), glm::vec3(-1, 0.5f, 0)}) {
            // An even activation number gives factor 1, an odd one 2.
            lines.points.push_back(global.transform_point(corner) *
                                   static_cast<float>(highlighted.frame % 2 + 1));
        }
    }
}
void navigate(const Input& input, const engine::Time& time,
              engine::Query<engine::Transform&, engine::With<Camera>> cameras) {
    for (engine::Transform& t : cameras) {
        // One unit a second each way, scaled by the frame's time; with both buttons held the two
        // lines cancel out.
        t.translation.x += (input.left ? -1.0f : 0.0f) * time.delta_secs();
        t.translation.x += (input.right ? 1.0f : 0.0f) * time.delta_secs();
    }
}
void recenter(engine::EventReader<HotKeyEvent>& hotkeys, GlassState& glass) {
    for (const HotKeyEvent& h : hotkeys.read()) {
        if (h.action == 1) {
            // From here on apply_head_pose measures turns from the orientation held at this
            // moment.
            glass.reference = glass.orientation;
        }
    }
}
void zoom_check(
    engine::Query<const engine::Transform&, engine::With<Screen>, engine::Without<Camera>> screens,
    Stats& stats) {
    glm::vec3 sum(0);
    std::size_t n = 0;
    for (const engine::Transform& t : screens) {
        sum += t.translation;
        ++n;
    }
    // Without a screen the mean would divide by zero, so the checksum is left alone.
    if (n > 0) {
        stats.checksum += (sum / static_cast<float>(n)).z + 8.0f;
    }
}
void digit_select(const Input& input, engine::Query<engine::Entity, engine::With<Screen>> screens,
                  Stats& stats) {
    // Ranges from 0 to 8 while the count below starts at 1, so 0 selects nothing: frame 12 picks
    // the third screen, frame 18 none.
    const std::uint64_t wanted = input.frame % 9;
    std::uint64_t i = 0;
    for (engine::Entity e : screens) {
        if (++i == wanted) {
            stats.checksum += static_cast<float>(e.index) * 1e-6f;
        }
    }
}
void cursor_icon(const Input& input, Stats& stats) {
    if (input.left || input.right) {
        // Left wins when both are held; with neither the last cursor stays.
        stats.cursor = input.left ? 1 : 2;
    }
}
void connection_timer(ConnectionTimer& timer, const engine::Time& time, Stats& stats) {
    // At 16,666,667 ns a frame the two-second timer fires about once in 120 frames.
    if (timer.timer.tick(time.delta())) {
        ++stats.sent;
    }
}
void popup_timers(engine::Query<const Highlighted&> highlighted, Stats& stats) {
    stats.checksum += static_cast<float>(highlighted.count()) * 1e-6f;
}
void calibration_label(const GlassState& glass, Stats& stats) {
    // The count grows by 17 in a one-step frame, so its parity flips and the label is given a
    // different text each frame.
    stats.label = glass.samples % 2 == 0 ? "Calibrating" : "Calibrated";
}
void sync_video(engine::Query<const Screen&, const engine::Children&> screens, Stats& stats) {
    for (auto [screen, children] : screens) {
        stats.checksum += static_cast<float>(screen.image_width * screen.image_height) * 1e-12f +
                          static_cast<float>(children.entities.size()) * 1e-9f;
    }
}

// GUI, post-update, extract, render.
void controller_ui(const GlassState& glass, const Stats* stats, const Input& input) {
    // The statistics may be absent, and then count as zero. The sum is handed to the benchmark
    // library so that the reads are not optimized away.
    benchmark::DoNotOptimize(glass.samples + (stats != nullptr ? stats->messages : 0) +
                             input.frame);
}
void camera_aspect(engine::Query<Camera&> cameras) {
    for (Camera& c : cameras) {
        c.aspect = 1920.0f / 1080.0f;
    }
}
// Rebuilds each screen's box from its frame children, using their own transforms, so the box is
// relative to the screen.
void screen_bounds(engine::Query<const engine::Children&, Aabb&, engine::With<Screen>> screens,
                   engine::Query<const engine::Transform&, engine::With<Frame>> frames) {
    for (auto [children, box] : screens) {
        // Starts inside out, so the first child's corners replace both ends. A child at z 0.01
        // with a z scale of 1 gives -0.99 to 1.01. With no frame child the box stays inside out.
        box = Aabb{glm::vec3(1e9f), glm::vec3(-1e9f)};
        for (engine::Entity child : children.entities) {
            if (const engine::Transform* t = frames.get(child)) {
                box.min = glm::min(box.min, t->translation - t->scale);
                box.max = glm::max(box.max, t->translation + t->scale);
            }
        }
    }
}
void pipelines_ready(Stats& stats) {
    stats.pipelines_ready = true;
}
void extract_screens(engine::Query<const engine::GlobalTransform&, engine::With<Screen>> screens,
                     RenderList& list) {
    // Rebuilt from nothing each frame, so render sees just this frame's screens and the storage is
    // reused.
    list.items.clear();
    for (const engine::GlobalTransform& g : screens) {
        list.items.push_back(g.matrix);
    }
}
void extract_lines(const Lines& lines, Stats& stats) {
    stats.checksum += static_cast<float>(lines.points.size()) * 1e-9f;
}
void render(const RenderList& list,
            engine::Query<const engine::GlobalTransform&, engine::With<Camera>> cameras,
            Stats& stats) {
    const engine::GlobalTransform* camera = cameras.single();
    if (camera == nullptr) {
        return;
    }
    // The camera's matrix maps camera space to the world; its inverse brings each screen's origin
    // into camera space, and the loop sums those points.
    const glm::mat4 view = glm::inverse(camera->matrix);
    glm::vec4 acc(0);
    for (const glm::mat4& m : list.items) {
        acc += view * m * glm::vec4(0, 0, 0, 1);
    }
    stats.checksum += acc.x * 1e-9f;
}
void frame_stats(const engine::Time& time, Stats& stats) {
    // The benchmark compares this count with its iterations to see that the last schedule ran once
    // per update.
    ++stats.frames;
    stats.checksum += time.delta_secs() * 1e-9f;
}

struct Workspace {
    int systems = 0;

    // Registers the systems and counts them by the size of the pack, so the reported number
    // follows the lists in build. A system added directly to the app would be left out of it.
    template <typename... Fs>
    void add(engine::App& app, engine::Schedule schedule, Fs... fs) {
        app.add_systems(schedule, fs...);
        systems += static_cast<int>(sizeof...(Fs));
    }

    // Registers the events and resources before the systems that take them, then spawns the world:
    // a camera, 8 screens and 16 frames, 25 entities in all.
    void build(engine::App& app) {
        app.add_event<ServerMessage>()
            .add_event<ClientMessage>()
            .add_event<FusionEvent>()
            .add_event<FusionCommand>()
            .add_event<HotKeyEvent>();
        app.init_resource<GlassState>()
            .init_resource<Input>()
            .init_resource<Stats>()
            .init_resource<Lines>()
            .init_resource<RenderList>()
            .init_resource<ConnectionTimer>();
        add(app, engine::FixedPreUpdate, poll_fusion, apply_fusion, forward_fusion_commands);
        add(app, engine::FixedUpdate, apply_head_pose);
        add(app, engine::PreUpdate, poll_input, listen_stream);
        add(app, engine::Update, handle_events, write_stream, track_monitors, popup_listener,
            layout_screens, curve_frames, highlight_frame, navigate, recenter, zoom_check,
            digit_select, cursor_icon, connection_timer, popup_timers, calibration_label,
            sync_video);
        add(app, engine::GuiPass, controller_ui);
        add(app, engine::PostUpdate, camera_aspect, screen_bounds, pipelines_ready);
        add(app, engine::Extract, extract_screens, extract_lines);
        add(app, engine::Render, render, frame_stats);

        engine::World& world = app.world();
        world.spawn(Camera{},
                    engine::Transform::from_xyz(0, 0, 5).looking_at({0, 0, 0}, {0, 1, 0}));
        for (std::uint32_t i = 0; i < 8; ++i) {
            const engine::Entity screen = world.spawn(Screen{i}, engine::Transform{}, Aabb{});
            for (int c = 0; c < 2; ++c) {
                world.add_child(screen,
                                world.spawn(Frame{}, engine::Transform::from_xyz(0, 0, 0.01f)));
            }
        }
    }
};

void BM_AppUpdate(benchmark::State& state) {
    engine::App app;
    Workspace workspace;
    workspace.build(app);
    // 1/60 s frames on a fixed clock of the same rate: one fixed step per frame.
    const std::chrono::nanoseconds frame{16'666'667};
    app.set_manual_clock(frame);
    // Must equal the clock's frame: a shorter step would run more than once in some frames, a
    // longer one would skip some, and the 17 samples a frame would no longer hold.
    app.resource<engine::FixedTime>().timestep = frame;
    // Ten frames cover all eight monitor numbers, so every screen has its highlight before timing.
    // Timed inserts then replace a component instead of adding one.
    for (int i = 0; i < 10; ++i) {
        app.update();
    }
    const auto frames_before = app.resource<Stats>().frames;
    const auto samples_before = app.resource<GlassState>().samples;
    const auto messages_before = app.resource<Stats>().messages;
    for (auto _ : state) {
        app.update();
    }
    const auto iterations = static_cast<std::uint64_t>(state.iterations());
    // Tells of the last frame only; the sample total below covers the steps of the whole run.
    const auto steps = app.resource<engine::FixedTime>().steps_this_frame;
    // Differences from the values after warm-up must match exactly: 1000 iterations need 1000
    // frames, 17,000 samples and 5000 messages. Anything else means a schedule was skipped or
    // repeated, and the timing is thrown out.
    if (app.resource<Stats>().frames - frames_before != iterations || steps != 1 ||
        app.resource<GlassState>().samples - samples_before != 17 * iterations ||
        app.resource<Stats>().messages - messages_before != 5 * iterations) {
        state.SkipWithError("the frame did not run as set up");
    }
    const auto entities = app.world().entities().size();
    state.counters["systems"] = workspace.systems;
    state.counters["entities"] = static_cast<double>(entities);
    state.SetLabel(fmt::format("{} systems, {} entities, 5+17 events/frame, goal < 50 us CPU",
                               workspace.systems, entities));
}
BENCHMARK(BM_AppUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
