/*
 * Turns the world's windows, cameras, meshes and UI nodes into pictures through a RenderBackend
 * and paces the frames. RenderPlugin::build makes the resources and registers the systems. In a
 * frame, upload_assets brings the back end's images and meshes up to date, finish_ui_frame ends
 * the ImGui frame, draw_frame draws the windows whose picture changed, and limit_frame waits for
 * the next frame's time. draw_frame depends on the first two: it compares the serials kept in
 * Uploaded and reads the draw data that ImGui::Render leaves.
 */
#include "engine/render/render_plugin.hpp"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>

#include <imgui.h>

#include <common_skf/line_printer.hpp>

#include "engine/app.hpp"
#include "engine/render/gl_render_backend.hpp"
#include "engine/window/monitor.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "render/view_depth.hpp"
#include "render/window_change_detector.hpp"

namespace engine {

namespace {

[[noreturn]] void no_gpu(const std::string& reason) {
    common_skf::print_error_line("OpenGL: " + reason);
    common_skf::print_error_line(
        "Unable to find a GPU! Make sure you have installed required drivers!");
    // Nothing is running yet that needs an orderly end.
    std::fflush(nullptr);
    // _Exit runs no destructors or atexit handlers and need not flush stdio, hence the flush of
    // all output streams before it.
    std::_Exit(EXIT_FAILURE);
}

// The context is destroyed with the last shared pointer to it. One that was current before the
// call is current again afterwards; if there was none, the new one stays current.
UiContext make_ui_context() {
    UiContext ui;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ui.context.reset(ImGui::CreateContext(), [](ImGuiContext* c) { ImGui::DestroyContext(c); });
    ImGui::SetCurrentContext(ui.context.get());
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Built at once so text can be measured before any GPU exists.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Asking for the pixels is what builds the font atlas, with ImGui's default font if none was
    // added. The pixels themselves go unused here.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    if (previous != nullptr) {
        ImGui::SetCurrentContext(previous);
    }
    return ui;
}

ImU32 to_imgui(Color c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
}

// A camera without a target, or whose target is not a window, keeps the ratio it has. So does one
// whose window has a zero side, which would give a zero or infinite ratio. A 1920 by 1080 window
// gives about 1.78.
void update_camera_aspect(Query<Camera&, PerspectiveProjection&> cameras,
                          Query<const Window&> windows) {
    for (auto [camera, projection] : cameras) {
        if (!camera.target) {
            continue;
        }
        if (const Window* w = windows.get(*camera.target)) {
            if (w->resolution.x > 0 && w->resolution.y > 0) {
                projection.aspect_ratio =
                    static_cast<float>(w->resolution.x) / static_cast<float>(w->resolution.y);
            }
        }
    }
}

// The mesh handle and asset version from which each entity's Aabb was last worked out.
struct AabbCache {
    std::map<Entity, std::pair<Handle<Mesh>, std::uint64_t>> seen;
};

// Works an Aabb out again only when the entity points to another mesh or the mesh's version has
// moved. The key is stored even if the mesh is absent or has no bounds, so the removal is asked
// for once and not in each frame.
void update_aabbs(Local<AabbCache>& cache, const Assets<Mesh>& meshes,
                  Query<Entity, const Mesh3d&> with_mesh, Commands& commands) {
    for (auto [e, mesh] : with_mesh) {
        const auto key = std::make_pair(mesh.mesh, meshes.version(mesh.mesh));
        auto it = cache->seen.find(e);
        if (it != cache->seen.end() && it->second == key) {
            continue;
        }
        cache->seen[e] = key;
        const Mesh* m = meshes.get(mesh.mesh);
        if (const std::optional<Aabb> aabb = m != nullptr ? Aabb::of(*m) : std::nullopt) {
            commands.insert(e, *aabb);
        } else {
            commands.remove<Aabb>(e);
        }
    }
    // Entities that no longer have a mesh leave the cache, so one that gets its mesh back is
    // computed anew.
    std::erase_if(cache->seen, [&](const auto& s) { return !with_mesh.contains(s.first); });
}

/// What the back end holds of each asset: the version it was given and a
/// serial that every upload raises, so that the change detector sees each
/// upload however the asset's version moves (a resource).
struct Uploaded {
    struct Upload {
        std::uint64_t version = 0;
        std::uint64_t serial = 0;
    };
    std::unordered_map<Handle<Image>, Upload> images;
    std::unordered_map<Handle<Mesh>, Upload> meshes;
    // Starts at 1 because serial_of answers 0 for an asset that was never uploaded. Images and
    // meshes share the counter.
    std::uint64_t next_serial = 1;
    /// Images uploaded this frame from lent pixels or changed rows.
    std::vector<Handle<Image>> spent;

    template <typename T>
    static std::uint64_t serial_of(const std::unordered_map<Handle<T>, Upload>& uploads,
                                   Handle<T> h) {
        const auto it = uploads.find(h);
        return it != uploads.end() ? it->second.serial : 0;
    }
};

/// Removals go first: an asset replaced in one frame (a monitor shown again)
/// has its old texture freed before the new one is made, so the two never
/// take memory at once.
template <typename T, typename Map, typename Upload, typename Remove>
void sync_assets(const Assets<T>& assets, Map& uploaded, std::uint64_t& next_serial, Upload upload,
                 Remove remove) {
    for (auto it = uploaded.begin(); it != uploaded.end();) {
        if (!assets.contains(it->first)) {
            remove(it->first);
            it = uploaded.erase(it);
        } else {
            ++it;
        }
    }
    assets.for_each([&](Handle<T> h, const T& asset) {
        const std::uint64_t version = assets.version(h);
        auto it = uploaded.find(h);
        // New and changed assets take the same path. With next_serial at 7, this asset is stored
        // with serial 7 and the next upload gets 8.
        if (it == uploaded.end() || it->second.version != version) {
            upload(h, asset);
            uploaded[h] = {version, next_serial++};
        }
    });
}

void upload_assets(Uploaded& uploaded, const Renderer& renderer, Assets<Image>& images,
                   const Assets<Mesh>& meshes) {
    RenderBackend& backend = *renderer.backend;
    uploaded.spent.clear();
    sync_assets(
        std::as_const(images), uploaded.images, uploaded.next_serial,
        [&](Handle<Image> h, const Image& i) {
            backend.upload_image(h, i);
            // Only noted here: the reset needs get_mut, and sync_assets is still walking these
            // assets.
            if (i.lent || i.changed_area) {
                uploaded.spent.push_back(h);
            }
        },
        [&](Handle<Image> h) { backend.remove_image(h); });
    // Lent pixels go back to their owner as soon as the GPU has them; the
    // rows are written. Unmarked again: the texture holds this picture.
    for (const Handle<Image> h : uploaded.spent) {
        Image& image = *images.get_mut(h);
        image.lent.reset();
        image.changed_area.reset();
        // Read after get_mut and the resets, so that this clean-up is not taken for a new change
        // and uploaded again next frame. The serial stays, as it already counts this upload.
        uploaded.images[h].version = images.version(h);
    }
    sync_assets(
        meshes, uploaded.meshes, uploaded.next_serial,
        [&](Handle<Mesh> h, const Mesh& m) { backend.upload_mesh(h, m); },
        [&](Handle<Mesh> h) { backend.remove_mesh(h); });
}

/// What every view draws: the meshes with their materials and the lines.
using SceneMeshes =
    Query<const Mesh3d&, const GlobalTransform&, const MeshMaterial3d*, const Aabb*>;

struct Scene {
    SceneMeshes& meshes;
    const Assets<StandardMaterial>& materials;
    const Assets<Image>& images;
    const Gizmos& gizmos;
    /// The items' bounds, kept from view to view and frame to frame.
    std::vector<std::optional<Aabb>>& bounds;
};

// Lists every mesh and gizmo line for one camera, with colours made linear; nothing is culled.
// scene.bounds is refilled for each view and must stay in step with view.items, because
// needs_depth_test pairs them by index.
ViewDraw view_of(Scene& scene, const Camera& camera, const PerspectiveProjection& projection,
                 const GlobalTransform& transform) {
    ViewDraw view;
    view.view = glm::inverse(transform.matrix);
    view.projection = projection.matrix();
    view.clear_color = camera.clear_color.to_linear();
    scene.bounds.clear();
    for (auto [mesh, global, material, aabb] : scene.meshes) {
        DrawItem item;
        item.mesh = mesh.mesh;
        item.model = global.matrix;
        // Without a material, or with one whose asset is absent, the item keeps DrawItem's
        // defaults. A texture that is not among the images is left unset.
        if (const StandardMaterial* m =
                material ? scene.materials.get(material->material) : nullptr) {
            item.color = m->base_color.to_linear();
            if (m->base_color_texture && scene.images.contains(*m->base_color_texture)) {
                item.image = m->base_color_texture;
            }
            item.cull_back = m->cull_mode == Face::Back;
            item.blend = m->alpha_mode == AlphaMode::Blend;
        }
        view.items.push_back(item);
        // An unknown box still takes its place in the list, and makes needs_depth_test answer
        // true.
        scene.bounds.push_back(aabb ? std::optional(*aabb) : std::nullopt);
    }
    for (const Gizmos::Vertex& v : scene.gizmos.segments()) {
        view.lines.push_back(LineVertex{v.position, v.color.to_linear()});
    }
    view.depth_test = needs_depth_test(view, scene.bounds);
    return view;
}

// Starts the ImGui frame unless the GUI layer did, adds the UI nodes and
// ends it, so that the frame's draw data is ready for the back end.
void finish_ui_frame(UiContext& ui, UiWindow& target, const Time& time, UiNodes& nodes) {
    ImGui::SetCurrentContext(ui.context.get());
    if (!ui.frame_started) {
        begin_ui_frame(ui, target, time);
    }
    ImGuiIO& io = ImGui::GetIO();
    if (ImFont* font = io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0]) {
        // No width limit and a wrap width of 0: a text breaks only at its own line breaks.
        const auto measure = [font](const Text& t) {
            const ImVec2 s = font->CalcTextSizeA(t.font_size, FLT_MAX, 0.0f, t.text.data(),
                                                 t.text.data() + t.text.size());
            return glm::vec2{s.x, s.y};
        };
        // This list is drawn over all ImGui windows. Its coordinates are those of DisplaySize, the
        // same that the layout gets as its viewport.
        ImDrawList* list = ImGui::GetForegroundDrawList();
        for (const UiTextDraw& d :
             layout_ui(nodes, {io.DisplaySize.x, io.DisplaySize.y}, measure)) {
            const char* begin = d.text->text.data();
            const char* end = begin + d.text->text.size();
            // The shadow is added first so that the text covers it.
            if (d.shadow != nullptr) {
                const glm::vec2 p = d.position + d.shadow->offset;
                list->AddText(font, d.text->font_size, ImVec2(p.x, p.y), to_imgui(d.shadow->color),
                              begin, end);
            }
            list->AddText(font, d.text->font_size, ImVec2(d.position.x, d.position.y),
                          to_imgui(d.text->color), begin, end);
        }
    }
    ImGui::Render();
    ui.frame_started = false;
}

using Cameras = Query<const Camera&, const PerspectiveProjection&, const GlobalTransform&>;

WindowDraw window_draw(Scene& scene, Cameras& cameras, Entity window, bool ui) {
    WindowDraw wd{window, {}, ui};
    std::vector<std::tuple<int, const Camera*, const PerspectiveProjection*, const GlobalTransform*>>
        in_window;
    for (auto [camera, projection, global] : cameras) {
        // An inactive camera is skipped, and one without a target equals no window.
        if (camera.active && camera.target == window) {
            in_window.emplace_back(camera.order, &camera, &projection, &global);
        }
    }
    // Orders 1, 0, 1 become 0, 1, 1, with the two equal ones left as the query gave them. The
    // detector compares views in order, so swapping equal ones would count as a change.
    std::stable_sort(in_window.begin(), in_window.end(), [](const auto& a, const auto& b) {
        return std::get<0>(a) < std::get<0>(b);
    });
    for (const auto& [order, camera, projection, global] : in_window) {
        wd.views.push_back(view_of(scene, *camera, *projection, *global));
    }
    return wd;
}

/// The draw system's own state: which windows show what, and buffers kept
/// from frame to frame.
struct ShownWindows {
    WindowChangeDetector detector;
    std::vector<std::optional<Aabb>> bounds;
    WindowChangeDetector::Inputs inputs;
    // This frame's UI content, written once. It is kept apart from inputs, whose buffers the
    // detector may swap away.
    std::vector<std::byte> ui;
    std::vector<WindowDraw> changed;
};

// Adds two serials per item, image before mesh: items with serials 5 and 2, then no image and 3,
// give 5, 2, 0, 3. An asset uploaded again thus changes the inputs even though its handle in the
// draw is the same.
void fill_inputs(WindowChangeDetector::Inputs& inputs, const WindowDraw& draw,
                 const Uploaded& uploaded) {
    inputs.uploads.clear();
    for (const ViewDraw& view : draw.views) {
        for (const DrawItem& item : view.items) {
            inputs.uploads.push_back(item.image ? Uploaded::serial_of(uploaded.images, *item.image)
                                                : 0);
            inputs.uploads.push_back(Uploaded::serial_of(uploaded.meshes, item.mesh));
        }
    }
}

// Builds the draw of every window and passes it to the detector, even if it then goes undrawn,
// since a window not named in a frame is forgotten at the next begin_frame. Those that changed
// reach the back end in one call.
void draw_frame(Local<ShownWindows>& shown, const Renderer& renderer, const UiContext& ui,
                UiWindow& ui_target, const Uploaded& uploaded, Query<Entity, const Window&> windows,
                Cameras cameras, SceneMeshes meshes, const Assets<StandardMaterial>& materials,
                const Assets<Image>& images, Gizmos& gizmos, PipelineCache& pipelines,
                EventReader<WindowExposed>& exposed) {
    Scene scene{meshes, materials, images, gizmos, shown->bounds};
    const std::optional<Entity> ui_window = ui_target.entity();
    ImGui::SetCurrentContext(ui.context.get());
    ImDrawData* ui_data = ImGui::GetDrawData();
    RenderBackend& backend = *renderer.backend;
    ShownWindows& s = *shown;
    s.detector.begin_frame();
    // An exposed window lost its picture. Forgotten before the comparison, it comes out as
    // changed.
    for (const WindowExposed& e : exposed.read()) {
        s.detector.forget(e.window);
    }
    s.changed.clear();
    if (ui_window) {
        ui_draw_content(ui_data, s.ui);
    }
    for (auto [window_entity, window] : windows) {
        // False for each window when nothing takes the UI, as an empty optional equals no entity.
        const bool with_ui = ui_window == window_entity;
        WindowDraw wd = window_draw(scene, cameras, window_entity, with_ui);
        // changed() may have swapped in an older frame's buffers, so each field is filled again
        // for each window.
        WindowChangeDetector::Inputs& inputs = s.inputs;
        inputs.size = window.resolution;
        // Read before compile_pending runs below: once that lowers the count, the next frame's
        // inputs differ and the window is drawn again.
        inputs.pipelines_waiting = backend.pipelines_waiting();
        fill_inputs(inputs, wd, uploaded);
        inputs.ui.clear();
        if (with_ui) {
            inputs.ui.insert(inputs.ui.end(), s.ui.begin(), s.ui.end());
        }
        // The detector keeps its own copy of the draw, so this one may be moved from afterwards.
        if (s.detector.changed(wd, inputs)) {
            s.changed.push_back(std::move(wd));
        }
    }

    if (!s.changed.empty()) {
        backend.draw(s.changed, ui_data);
    }
    // Runs even when no window changed, so waiting pipelines get on in a still world too.
    backend.compile_pending();
    backend.between_frames();
    pipelines.waiting = backend.pipelines_waiting();
    // Lines last for one frame and are dropped only after all windows have taken them.
    gizmos.clear();
}

// Tries the monitor of the window's mode, then that of its position, then the first one the query
// gives. The first monitor found decides; frame_period deals with a missing or zero rate.
std::optional<std::uint32_t> primary_refresh(Query<const Window&, With<PrimaryWindow>>& primary,
                                             Query<const Monitor&>& monitors) {
    if (const Window* window = primary.single()) {
        for (Entity m : {window->mode.monitor, window->position.monitor}) {
            if (const Monitor* monitor = monitors.get(m)) {
                return monitor->refresh_rate_millihertz;
            }
        }
    }
    for (const Monitor& monitor : monitors) {
        return monitor.refresh_rate_millihertz;
    }
    return std::nullopt;
}

// Sleeps until limiter.next and then moves it on by one period from the due time, not from the
// waking time, so late wake-ups do not add up: due at 100 ms and awake at 100.2, a 16.67 ms period
// still gives 116.67.
void limit_frame(FrameLimiter& limiter, Query<const Window&, With<PrimaryWindow>> primary,
                 Query<const Monitor&> monitors) {
    if (!limiter.enabled) {
        return;
    }
    const auto period = frame_period(primary_refresh(primary, monitors));
    const auto now = std::chrono::steady_clock::now();
    // Shifts the due time before it is compared with now, so the shift already counts for this
    // sleep.
    if (limiter.next && limiter.input_wait) {
        *limiter.next += frame_shift_toward_input(*limiter.input_wait, period);
    }
    // Each measured wait shifts the schedule at most once.
    limiter.input_wait.reset();
    if (limiter.next && *limiter.next > now) {
        std::this_thread::sleep_until(*limiter.next);
        *limiter.next += period;
    } else {
        // Behind (or the first frame): start over rather than catch up.
        limiter.next = now + period;
    }
}

}  // namespace

// A missing or zero rate counts as 60 Hz, which also keeps the divisor above zero. The rate is in
// thousandths of a hertz, so 60,000 gives 16,666,666 ns and 144,000 gives 6,944,444 ns.
std::chrono::nanoseconds frame_period(std::optional<std::uint32_t> refresh_millihertz) {
    const std::uint32_t mhz =
        refresh_millihertz && *refresh_millihertz > 0 ? *refresh_millihertz : 60'000;
    return std::chrono::nanoseconds(1'000'000'000'000LL / mhz);
}

// Steers the wait toward a sixth of the period in steps of a sixteenth, with no shift while the
// error is under one step. At 60 Hz the goal is about 2.78 ms and the step 1.04 ms: a wait of 5 ms
// gives -1.04 ms, 3 ms gives zero, and 1 ms gives +1.04 ms.
std::chrono::nanoseconds frame_shift_toward_input(std::chrono::nanoseconds wait,
                                                  std::chrono::nanoseconds period) {
    const auto error = wait - period / 6;
    const auto step = period / 16;
    if (error > -step && error < step) {
        return std::chrono::nanoseconds::zero();
    }
    // Waited long: the next frame starts sooner.
    return -std::clamp(error, -step, step);
}

// The first UI camera whose target is an existing window decides; a camera pointing to a closed
// one is passed over. Otherwise the primary window takes the UI, and without that there is none.
std::optional<Entity> UiWindow::entity() {
    for (const Camera& camera : ui_cameras_) {
        if (camera.target && windows_.contains(*camera.target)) {
            return camera.target;
        }
    }
    if (auto primary = primary_.single()) {
        return *primary;
    }
    return std::nullopt;
}

const Window* UiWindow::window() {
    const auto target = entity();
    return target ? windows_.get(*target) : nullptr;
}

// Without a window the display size stays zero, but the frame is started all the same.
// frame_started tells finish_ui_frame not to begin a second one.
void begin_ui_frame(UiContext& ui, UiWindow& target, const Time& time) {
    ImGui::SetCurrentContext(ui.context.get());
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(0.0f, 0.0f);
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    if (const Window* w = target.window()) {
        const glm::vec2 size = w->logical_size();
        io.DisplaySize = ImVec2(size.x, size.y);
        io.DisplayFramebufferScale = ImVec2(w->scale_factor, w->scale_factor);
    }
    // ImGui asserts a positive time step after its first frame, so a zero delta is raised to 0.1
    // ms.
    io.DeltaTime = std::max(time.delta_secs(), 1.0e-4f);
    ImGui::NewFrame();
    ui.frame_started = true;
}

void RenderPlugin::build(App& app) const {
    app.init_resource<Assets<Image>>();
    app.init_resource<Assets<Mesh>>();
    app.init_resource<Assets<StandardMaterial>>();
    app.init_resource<Gizmos>();
    app.insert_resource(make_ui_context());
    UiContext& ui = app.resource<UiContext>();
    // make_ui_context may have put another context back, so this one is made current explicitly.
    ImGui::SetCurrentContext(ui.context.get());

    // A back end set on the plugin is used as it is, and no GL context is opened.
    std::shared_ptr<RenderBackend> chosen = backend;
    if (!chosen) {
        // The one look at another plugin's resource at build time: a missing
        // GPU must end the program before it starts, so the GL context is made
        // now, on the window plugin's back end.
        const WindowBackends* windows = app.get_resource<WindowBackends>();
        if (windows == nullptr || !windows->windows) {
            no_gpu("no window back end");
        }
        auto opened = open_gl_render_backend(windows->windows, ui.context, texture_upload);
        if (!opened) {
            no_gpu(opened.error());
        }
        chosen = std::move(*opened);
    }
    // Must come before the next line, which moves the pointer away.
    app.insert_resource(PipelineCache{chosen->pipelines_waiting()});
    app.insert_resource(Renderer{std::move(chosen)});
    // With no due time yet, the first limited frame does not sleep.
    app.insert_resource(FrameLimiter{frame_limiter, std::nullopt});
    app.insert_resource(Uploaded{});

    app.add_systems(PostUpdate, update_camera_aspect, update_aabbs);
    app.add_systems(Render, upload_assets, finish_ui_frame, draw_frame, limit_frame);
}

}  // namespace engine
