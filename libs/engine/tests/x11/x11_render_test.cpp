// Real windows, monitors, OpenGL and input under the multi-monitor Xvfb
// fixture (tools/xvfb-monitors: LEFT and RIGHT, 1920x1080 each). These fail
// rather than skip without a display.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <engine/app.hpp>
#include <engine/picking/mesh_picking.hpp>
#include <engine/render/default_plugins.hpp>
#include <engine/render/gl_render_backend.hpp>
#include <engine/window/accumulated_mouse.hpp>
#include <test_support/step_until.hpp>

#include "test_support/child_process.hpp"

namespace engine {
namespace {

struct Seen {
    std::vector<Pressed> presses;
    std::vector<Click> clicks;
    glm::vec2 motion{0.0f};  ///< the frames' AccumulatedMouseMotion, summed
};

// Quadrants of the screen image, as (B, G, R, x) bytes like an X11 capture;
// the fourth byte is 0 and must not show.
constexpr std::uint8_t kTopLeft[4] = {0, 0, 200, 0};
constexpr std::uint8_t kTopRight[4] = {0, 100, 0, 0};
constexpr std::uint8_t kBottomLeft[4] = {100, 0, 0, 0};
constexpr std::uint8_t kBottomRight[4] = {128, 128, 128, 0};

Image quadrant_image(std::uint32_t size) {
    Image image;
    image.width = image.height = size;
    image.format = ImageFormat::Bgra8UnormSrgb;
    image.opaque = true;
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            const bool top = y < size / 2;
            const bool left = x < size / 2;
            const auto& px =
                top ? (left ? kTopLeft : kTopRight) : (left ? kBottomLeft : kBottomRight);
            image.data.insert(image.data.end(), px, px + 4);
        }
    }
    return image;
}

// A 2x2 quad whose uv v = 0 row is at local -y, wound counter-clockwise as
// seen from -z: the screens' half turn about x shows it upright to a camera
// on +z.
Mesh screen_quad() {
    Mesh m;
    m.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    m.normals.assign(4, {0, 0, -1});
    m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.indices = {0, 2, 1, 0, 3, 2};
    return m;
}

// A pixel of a 1920-wide window read back top-down as RGBA.
std::array<int, 3> rgb_at(const std::vector<std::uint8_t>& pixels, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 1920 + static_cast<std::size_t>(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

/// A borderless window covering RIGHT, a camera on +z and a 2x2 screen quad
/// at the origin, which the window shows upright about +-261 px around its
/// centre; presses and clicks on the quad are recorded in Seen.
struct RightScene {
    App app;
    Entity window;
    Entity quad;
    Monitor right;
    Handle<Image> image;

    void start(Image screen = quadrant_image(64),
               TextureUpload upload = TextureUpload::SwizzledRgba) {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (tools/xvfb-monitors)";
        app.set_manual_clock(std::chrono::milliseconds(10));
        DefaultPlugins defaults;
        defaults.render.texture_upload = upload;
        defaults.window.primary_window.reset();
        defaults.window.exit_condition = ExitCondition::DontExit;
        defaults.render.frame_limiter = false;
        app.add_plugin(defaults);
        app.add_plugin(MeshPickingPlugin{});
        app.init_resource<Seen>();
        app.update();

        std::optional<Entity> monitor;
        for (auto [e, m] : Query<Entity, const Monitor&>(app.world())) {
            if (m.name == "RIGHT") {
                monitor = e;
            }
        }
        ASSERT_TRUE(monitor) << "the fixture's RIGHT monitor is missing";
        right = *app.world().get<Monitor>(*monitor);

        Window settings;
        settings.title = "LuskoXR";
        settings.mode = WindowMode::borderless_fullscreen(*monitor);
        settings.resizable = false;
        window = app.world().spawn(settings, PrimaryWindow{}, CursorIcon::Move);
        app.world().spawn(Camera{.target = window},
                          Transform::from_xyz(0, 0, 5).looking_at(glm::vec3(0.0f), {0, 1, 0}),
                          PerspectiveProjection{}, IsDefaultUiCamera{});
        image = app.resource<Assets<Image>>().add(std::move(screen));
        StandardMaterial material;
        material.base_color_texture = image;
        material.unlit = true;
        quad = app.world().spawn(
            Mesh3d{app.resource<Assets<Mesh>>().add(screen_quad())},
            MeshMaterial3d{app.resource<Assets<StandardMaterial>>().add(material)}, place());
        app.world().attach_observer(
            quad, make_observer([](Trigger<Pressed> t, Seen& s) { s.presses.push_back(t.event()); },
                                SystemInfo{"press", "", "observer"}));
        app.world().attach_observer(
            quad, make_observer([](Trigger<Click> t, Seen& s) { s.clicks.push_back(t.event()); },
                                SystemInfo{"click", "", "observer"}));
    }

    static Transform place() {
        Transform t;
        t.rotation = glm::quat(-4.371139e-8f, 1.0f, 0.0f, 0.0f);  // half turn about x
        return t;
    }

    /// A desktop point of RIGHT, for xdotool.
    std::string desktop(int x, int y) const {
        return std::to_string(right.physical_position.x + x) + " " +
               std::to_string(right.physical_position.y + y);
    }

    /// Runs frames until the condition holds, for at most 5 s.
    template <typename Condition>
    bool frames_until(Condition condition) {
        return test_support::step_until([&] { app.update(); }, condition);
    }
};

TEST(X11Render, BorderlessWindowOnRightDrawsAndPicksTheQuad) {
    RightScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.start());
    App& app = scene.app;
    const Entity window = scene.window;
    const Monitor& right_monitor = scene.right;
    const Transform place = RightScene::place();
    const Handle<Image> image = scene.image;
    for (int i = 0; i < 6; ++i) {
        app.update();
    }
    EXPECT_EQ(app.resource<PipelineCache>().waiting_count(), 0u);

    // The window covers RIGHT exactly.
    const auto& backends = app.resource<WindowBackends>();
    EXPECT_EQ(backends.windows->geometry(window),
              (DesktopRect{right_monitor.physical_position, right_monitor.physical_size}));
    EXPECT_EQ(app.world().get<Window>(window)->resolution, glm::uvec2(1920, 1080));

    // Pixels: the quad spans about +-261 px around the centre.
    const auto pixels = read_window_pixels(*app.resource<Renderer>().backend, window);
    ASSERT_EQ(pixels.size(), std::size_t{1920} * 1080 * 4);
    const auto at = [&](int x, int y) {
        const std::size_t i =
            (static_cast<std::size_t>(y) * 1920 + static_cast<std::size_t>(x)) * 4;
        return std::array<int, 4>{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    };
    struct Probe {
        const char* name;
        int x, y;
        std::array<int, 4> rgba;
    };
    const Probe probes[] = {
        {"top left", 830, 410, {200, 0, 0, 255}},
        {"top right", 1090, 410, {0, 100, 0, 255}},
        {"bottom left", 830, 670, {0, 0, 100, 255}},
        {"bottom right", 1090, 670, {128, 128, 128, 255}},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        const auto got = at(p.x, p.y);
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(got[static_cast<std::size_t>(c)], p.rgba[static_cast<std::size_t>(c)], 1)
                << "channel " << c;
        }
    }
    // Outside the quad: the clear colour.
    EXPECT_EQ(at(100, 100), (std::array<int, 4>{43, 44, 47, 255}));
    // And what the X server shows there, read from the root window.
    const std::string shot = ::testing::TempDir() + "engine_x11_probe.rgb";
    run("import -window root -crop 1x1+" +
        std::to_string(right_monitor.physical_position.x + 1090) + "+670 -depth 8 rgb:" + shot);
    std::FILE* f = std::fopen(shot.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::array<unsigned char, 3> shown{};
    EXPECT_EQ(std::fread(shown.data(), 1, shown.size(), f), shown.size());
    std::fclose(f);
    std::remove(shot.c_str());
    for (unsigned char c : shown) {
        EXPECT_NEAR(c, 128, 1);
    }

    // Real pointer input: press and release over the top-left quadrant.
    const int desktop_x = right_monitor.physical_position.x + 830;
    run("xdotool mousemove " + std::to_string(desktop_x) + " 410");
    for (int i = 0; i < 3; ++i) {
        app.update();
    }
    run("xdotool mousedown 1");
    app.update();
    app.update();
    run("xdotool mouseup 1");
    app.update();
    app.update();
    const auto& seen = app.resource<Seen>();
    ASSERT_EQ(seen.presses.size(), 1u);
    EXPECT_EQ(seen.presses[0].position, glm::vec2(830.0f, 410.0f));
    // The top-left quadrant's centre, x = -0.5 and y = +0.5 on the z = 0 plane.
    EXPECT_NEAR(seen.presses[0].hit.position.x, -0.5f, 0.01f);
    EXPECT_NEAR(seen.presses[0].hit.position.y, 0.5f, 0.01f);
    EXPECT_NEAR(seen.presses[0].hit.position.z, 0.0f, 1e-4f);
    ASSERT_EQ(seen.clicks.size(), 1u);
    EXPECT_EQ(seen.clicks[0].button, MouseButton::left());
    EXPECT_GT(seen.clicks[0].duration.count(), 0);

    // Lent white pixels with only the top-left quadrant changed: the rest
    // of the texture keeps its colours.
    auto white = std::make_shared<const std::vector<std::uint8_t>>(std::size_t{64} * 64 * 4, 255);
    Image& lent = *app.resource<Assets<Image>>().get_mut(image);
    lent.lent = LentPixels{white, *white};
    lent.changed_area = ImageArea{0, 0, 32, 32};
    app.update();
    const auto rows = read_window_pixels(*app.resource<Renderer>().backend, window);
    EXPECT_EQ(rgb_at(rows, 830, 410), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb_at(rows, 1090, 410), (std::array<int, 3>{0, 100, 0}));
    EXPECT_EQ(rgb_at(rows, 830, 670), (std::array<int, 3>{0, 0, 100}));
    EXPECT_EQ(rgb_at(rows, 1090, 670), (std::array<int, 3>{128, 128, 128}));

    // A red quad behind the right half, drawn after it: the nearer quad
    // still hides it there (about x 960 to 1394 on the window).
    StandardMaterial red;
    red.base_color = Color::srgb_u8(255, 0, 0);
    red.unlit = true;
    Transform behind = place;
    behind.translation = {1.0f, 0.0f, -1.0f};
    app.world().spawn(Mesh3d{app.resource<Assets<Mesh>>().add(screen_quad())},
                      MeshMaterial3d{app.resource<Assets<StandardMaterial>>().add(red)}, behind);
    for (int i = 0; i < 2; ++i) {
        app.update();
    }
    const auto both = read_window_pixels(*app.resource<Renderer>().backend, window);
    EXPECT_EQ(rgb_at(both, 1090, 670), (std::array<int, 3>{128, 128, 128})) << "the near quad";
    EXPECT_EQ(rgb_at(both, 1300, 670), (std::array<int, 3>{255, 0, 0})) << "the far quad beside it";
}

// A plain image holds its colour, not a buffer: its texture is cleared on
// the GPU, and pixels lent later still reach it.
TEST(X11Render, APlainImageIsClearedToItsColourAndLentPixelsDrawOverIt) {
    const struct {
        const char* name;
        ImageFormat format;
        TextureUpload upload;
        std::uint8_t fill[4];
        std::array<int, 3> rgb;
    } cases[] = {
        {"blue first, swizzled",
         ImageFormat::Bgra8UnormSrgb,
         TextureUpload::SwizzledRgba,
         {10, 100, 200, 0},
         {200, 100, 10}},
        {"blue first, declared BGRA",
         ImageFormat::Bgra8UnormSrgb,
         TextureUpload::Bgra,
         {10, 100, 200, 0},
         {200, 100, 10}},
        {"red first",
         ImageFormat::Rgba8UnormSrgb,
         TextureUpload::Bgra,
         {200, 100, 10, 255},
         {200, 100, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RightScene scene;
        Image plain = Image::filled(64, 64, c.format, c.fill);
        plain.opaque = true;
        ASSERT_TRUE(plain.data.empty());
        ASSERT_NO_FATAL_FAILURE(scene.start(std::move(plain), c.upload));
        for (int i = 0; i < 6; ++i) {
            scene.app.update();
        }
        const auto cleared =
            read_window_pixels(*scene.app.resource<Renderer>().backend, scene.window);
        EXPECT_EQ(rgb_at(cleared, 830, 410), c.rgb);
        EXPECT_EQ(rgb_at(cleared, 1090, 670), c.rgb);
        EXPECT_EQ(rgb_at(cleared, 100, 100), (std::array<int, 3>{43, 44, 47})) << "outside";

        auto white =
            std::make_shared<const std::vector<std::uint8_t>>(std::size_t{64} * 64 * 4, 255);
        Image& lent = *scene.app.resource<Assets<Image>>().get_mut(scene.image);
        lent.lent = LentPixels{white, *white};
        lent.changed_area = ImageArea{0, 0, 32, 32};
        scene.app.update();
        const auto drawn =
            read_window_pixels(*scene.app.resource<Renderer>().backend, scene.window);
        EXPECT_EQ(rgb_at(drawn, 830, 410), (std::array<int, 3>{255, 255, 255}));
        EXPECT_EQ(rgb_at(drawn, 1090, 670), c.rgb) << "outside the changed area";
    }
}

// The minor page faults this thread, which runs the frames, has taken.
long faults_here() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

TEST(X11Render, AnImageMadeSoonAfterOneOfItsSizeWentTakesItsTextureAndAllOfItsPixels) {
    // A screen removed and shown again: a texture made anew would take its
    // storage in page by page on the frame loop.
    constexpr std::uint32_t kSize = 1024;
    RightScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.start(quadrant_image(kSize)));
    for (int i = 0; i < 3; ++i) {
        scene.app.update();
    }
    auto& images = scene.app.resource<Assets<Image>>();
    auto& materials = scene.app.resource<Assets<StandardMaterial>>();
    const Handle<StandardMaterial> material =
        scene.app.world().get<MeshMaterial3d>(scene.quad)->material;
    images.remove(scene.image);
    scene.app.update();

    // White, though it names only a corner as changed: the texture taken
    // holds the old picture.
    Image white;
    white.width = white.height = kSize;
    white.format = ImageFormat::Bgra8UnormSrgb;
    white.opaque = true;
    white.data.assign(std::size_t{kSize} * kSize * 4, 255);
    white.changed_area = ImageArea{0, 0, 32, 32};
    materials.get_mut(material)->base_color_texture = images.add(std::move(white));
    const long before = faults_here();
    scene.app.update();
    const long pages = static_cast<long>(std::size_t{kSize} * kSize * 4 / 4096);
    EXPECT_LT(faults_here() - before, pages / 4);

    const auto drawn = read_window_pixels(*scene.app.resource<Renderer>().backend, scene.window);
    EXPECT_EQ(rgb_at(drawn, 830, 410), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb_at(drawn, 1090, 670), (std::array<int, 3>{255, 255, 255}));
}

// GLFW 3.3 drops every motion that ends on the pixel it warped the pointer
// to (and on the one it last reported before the warp, so the pointer goes
// elsewhere first): the pointer moved away and back onto it is still where
// it is for a press, and the next motion is measured from there.
TEST(X11Pointer, APressAfterAWarpPicksWhereThePointerIs) {
    RightScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.start());
    App& app = scene.app;
    app.add_systems(Update, [](const AccumulatedMouseMotion& m, Seen& s) { s.motion += m.delta; });
    const auto pointer = [&] { return app.world().get<Window>(scene.window)->cursor_position; };
    const auto engine_pointer_is = [&](glm::dvec2 p) { return pointer() == p; };
    for (int i = 0; i < 6; ++i) {
        app.update();
    }
    run("xdotool mousemove " + scene.desktop(100, 100));
    ASSERT_TRUE(scene.frames_until([&] { return engine_pointer_is({100, 100}); }));
    app.world().get<Window>(scene.window)->cursor_position = glm::dvec2(960, 540);
    app.update();
    const std::string centre = "x:" + std::to_string(scene.right.physical_position.x + 960) +
                               " y:" + std::to_string(scene.right.physical_position.y + 540) + " ";
    ASSERT_TRUE(scene.frames_until([&] {
        return ::test_support::command_output({"xdotool", "getmouselocation"}, std::chrono::seconds(30))
            .value_or("")
            .starts_with(centre);
    })) << "the warp did not reach the X server";

    // Away beside the quad and back onto the warp's pixel, then a press.
    run("xdotool mousemove " + scene.desktop(200, 150));
    ASSERT_TRUE(scene.frames_until([&] { return engine_pointer_is({200, 150}); }));
    run("xdotool mousemove " + scene.desktop(960, 540) + " mousedown 1");
    const auto& buttons = app.resource<ButtonInput<MouseButton>>();
    ASSERT_TRUE(scene.frames_until([&] { return buttons.pressed(MouseButton::left()); }));
    run("xdotool mouseup 1");
    ASSERT_TRUE(scene.frames_until([&] { return !buttons.pressed(MouseButton::left()); }));
    const auto& seen = app.resource<Seen>();
    EXPECT_EQ(seen.presses.size(), 1u) << "the press missed the quad under the centre";
    if (seen.presses.size() == 1) {
        EXPECT_EQ(seen.presses[0].position, glm::vec2(960.0f, 540.0f));
        EXPECT_NEAR(seen.presses[0].hit.position.x, 0.0f, 0.01f);
        EXPECT_NEAR(seen.presses[0].hit.position.y, 0.0f, 0.01f);
    }

    app.resource<Seen>().motion = glm::vec2(0.0f);
    run("xdotool mousemove_relative 1 0");
    ASSERT_TRUE(scene.frames_until([&] { return engine_pointer_is({961, 540}); }));
    EXPECT_EQ(seen.motion, glm::vec2(1.0f, 0.0f)) << seen.motion.x << ", " << seen.motion.y;
}

}  // namespace
}  // namespace engine
