// CPU cost of a workspace frame: three 1920x1080 screens uploaded and drawn
// in a 1920x1080 borderless window on the fixture's RIGHT monitor, limiter
// off. The figure is the process's CPU time over all threads (llvmpipe
// rasterises on threads of its own), read after glFinish, per frame over 300
// frames after 30 warm-up frames; once per texture upload path.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <engine/app.hpp>
#include <engine/render/default_plugins.hpp>

#include "bench_figures.hpp"
#include "fixture_monitor.hpp"
#include "under_fixture.hpp"

namespace {

constexpr int kWarmUpFrames = 30;
constexpr int kFrames = 300;
constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

// The quad is centred on the origin and takes half sizes, so 3.0 and 1.6875 give 6 x 3.375, the
// 16:9 of the picture. Its triangles face -Z and v is 0 at the bottom edge; the half turn in
// frame() puts both right, so neither can change alone.
engine::Mesh screen_quad(float half_width, float half_height) {
    engine::Mesh m;
    m.positions = {{-half_width, -half_height, 0},
                   {half_width, -half_height, 0},
                   {half_width, half_height, 0},
                   {-half_width, half_height, 0}};
    m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.indices = {0, 2, 1, 0, 3, 2};
    return m;
}

// Builds the whole scene once, warms it up, then times single frames. Only the upload path differs
// between calls, so their figures can be compared.
void frame(benchmark::State& state, engine::TextureUpload upload) {
    engine::App app;
    engine::DefaultPlugins defaults;
    // The window needs the RIGHT monitor's entity, so the app starts without one and updates once
    // before the lookup.
    defaults.window.primary_window.reset();
    defaults.window.exit_condition = engine::ExitCondition::DontExit;
    defaults.render.frame_limiter = false;
    defaults.render.texture_upload = upload;
    app.add_plugin(defaults);
    app.update();
    const std::optional<engine::Entity> right = bench::fixture_monitor(app.world(), "RIGHT");
    if (!right) {
        state.SkipWithError("no RIGHT monitor: run under tools/xvfb-monitors");
        return;
    }
    engine::Window settings;
    settings.mode = engine::WindowMode::borderless_fullscreen(*right);
    settings.resolution = {kWidth, kHeight};
    const engine::Entity window = app.world().spawn(settings, engine::PrimaryWindow{});
    app.world().spawn(engine::Camera{window},
                      engine::Transform::from_xyz(0, 0, 12).looking_at(glm::vec3(0.0f), {0, 1, 0}),
                      engine::PerspectiveProjection{});

    // Three screens side by side, each with its own capture-sized texture.
    auto& images = app.resource<engine::Assets<engine::Image>>();
    std::vector<engine::Handle<engine::Image>> screens;
    const std::uint8_t grey[4] = {128, 128, 128, 255};
    for (int i = 0; i < 3; ++i) {
        engine::Image image =
            engine::Image::filled(kWidth, kHeight, engine::ImageFormat::Bgra8UnormSrgb, grey);
        image.opaque = true;
        screens.push_back(images.add(std::move(image)));
        engine::StandardMaterial material;
        material.base_color_texture = screens.back();
        material.unlit = true;
        // The centres fall at x = -6.2, 0 and 6.2; with screens 6 wide, a gap of 0.2 is left
        // between neighbours.
        engine::Transform place = engine::Transform::from_xyz(-6.2f + 6.2f * float(i), 0, 0);
        // Half a turn about X (w comes first): the faces turn to the camera at z = 12 and the
        // picture's first row moves to the top, while left stays left.
        place.rotation = glm::quat(-4.371139e-8f, 1.0f, 0.0f, 0.0f);
        app.world().spawn(
            engine::Mesh3d{
                app.resource<engine::Assets<engine::Mesh>>().add(screen_quad(3.0f, 1.6875f))},
            engine::MeshMaterial3d{
                app.resource<engine::Assets<engine::StandardMaterial>>().add(material)},
            place);
    }
    // Two captured frames to alternate, as a moving desktop would give.
    std::vector<std::vector<std::uint8_t>> captured(2);
    for (std::size_t f = 0; f < captured.size(); ++f) {
        captured[f].resize(std::size_t{kWidth} * kHeight * 4);
        for (std::size_t i = 0; i < captured[f].size(); ++i) {
            // The offset of 91 makes the two pictures differ in every byte: byte 40 is 24 in the
            // first and 115 in the second.
            captured[f][i] = static_cast<std::uint8_t>((i * 7 + f * 91) & 0xff);
        }
    }

    int n = 0;
    const auto one_frame = [&] {
        for (const auto& handle : screens) {
            auto& data = images.get_mut(handle)->data;
            // The copy fills the image's existing buffer, which must already hold 1920 x 1080 x 4
            // = 8,294,400 bytes. All three copies count in the frame's figure.
            std::copy(captured[n % 2].begin(), captured[n % 2].end(), data.begin());
        }
        ++n;
        app.update();
        // Waits until the frame's drawing is done, so that its CPU time falls before the closing
        // reading and not in the next frame.
        glFinish();
    };
    for (int i = 0; i < kWarmUpFrames; ++i) {
        one_frame();
    }
    for (auto _ : state) {
        const double before = bench::this_process_cpu_seconds();
        one_frame();
        // CPU time summed over threads can exceed the time elapsed.
        state.SetIterationTime(bench::this_process_cpu_seconds() - before);
    }
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}

void BM_FrameSwizzledRgba(benchmark::State& state) {
    frame(state, engine::TextureUpload::SwizzledRgba);
}
void BM_FrameBgra(benchmark::State& state) {
    frame(state, engine::TextureUpload::Bgra);
}

// The fixed count keeps the library from calling the function repeatedly to find one, which would
// repeat the set-up and warm-up.
BENCHMARK(BM_FrameSwizzledRgba)
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameBgra)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Comes before Initialize, which takes the flags it knows out of argv.
    bench::run_under_fixture_without_display(argc, argv);
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
