#include "engine/render/render_plugin.hpp"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <unordered_map>

#include <imgui.h>

#include <common_skf/line_printer.hpp>

#include "engine/app.hpp"
#include "engine/render/gl_render_backend.hpp"
#include "engine/window/monitor.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"

namespace engine {

namespace {

[[noreturn]] void no_gpu(const std::string& reason) {
    common_skf::print_error_line("OpenGL: " + reason);
    common_skf::print_error_line(
        "Unable to find a GPU! Make sure you have installed required drivers!");
    // Nothing is running yet that needs an orderly end.
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

UiContext make_ui_context() {
    UiContext ui;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ui.context.reset(ImGui::CreateContext(), [](ImGuiContext* c) { ImGui::DestroyContext(c); });
    ImGui::SetCurrentContext(ui.context.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Built at once so text can be measured before any GPU exists.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    if (previous != nullptr) {
        ImGui::SetCurrentContext(previous);
    }
    return ui;
}

ImU32 to_imgui(Color c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
}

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

struct AabbCache {
    std::map<Entity, std::pair<Handle<Mesh>, std::uint64_t>> seen;
};

void update_aabbs(AabbCache& cache, World& world) {
    const auto& meshes = world.resource<Assets<Mesh>>();
    std::vector<std::pair<Entity, std::optional<Aabb>>> changed;
    for (auto [e, mesh] : Query<Entity, const Mesh3d&>(world)) {
        const auto key = std::make_pair(mesh.mesh, meshes.version(mesh.mesh));
        auto it = cache.seen.find(e);
        if (it != cache.seen.end() && it->second == key) {
            continue;
        }
        cache.seen[e] = key;
        const Mesh* m = meshes.get(mesh.mesh);
        changed.emplace_back(e, m != nullptr ? Aabb::of(*m) : std::nullopt);
    }
    for (auto& [e, aabb] : changed) {
        if (aabb) {
            world.insert(e, *aabb);
        } else {
            world.remove<Aabb>(e);
        }
    }
    std::erase_if(cache.seen, [&](const auto& s) { return !world.has<Mesh3d>(s.first); });
}

struct Uploaded {
    std::unordered_map<Handle<Image>, std::uint64_t> images;
    std::unordered_map<Handle<Mesh>, std::uint64_t> meshes;
};

template <typename T, typename Map, typename Upload, typename Remove>
void sync_assets(const Assets<T>& assets, Map& uploaded, Upload upload, Remove remove) {
    assets.for_each([&](Handle<T> h, const T& asset) {
        const std::uint64_t version = assets.version(h);
        auto it = uploaded.find(h);
        if (it == uploaded.end() || it->second != version) {
            upload(h, asset);
            uploaded[h] = version;
        }
    });
    for (auto it = uploaded.begin(); it != uploaded.end();) {
        if (!assets.contains(it->first)) {
            remove(it->first);
            it = uploaded.erase(it);
        } else {
            ++it;
        }
    }
}

ViewDraw view_of(World& world, const Camera& camera, const PerspectiveProjection& projection,
                 const GlobalTransform& transform) {
    ViewDraw view;
    view.view = glm::inverse(transform.matrix);
    view.projection = projection.matrix();
    view.clear_color = camera.clear_color.to_linear();
    const auto& materials = world.resource<Assets<StandardMaterial>>();
    const auto& images = world.resource<Assets<Image>>();
    for (auto [mesh, global, material] :
         Query<const Mesh3d&, const GlobalTransform&, const MeshMaterial3d*>(world)) {
        DrawItem item;
        item.mesh = mesh.mesh;
        item.model = global.matrix;
        if (const StandardMaterial* m = material ? materials.get(material->material) : nullptr) {
            item.color = m->base_color.to_linear();
            if (m->base_color_texture && images.contains(*m->base_color_texture)) {
                item.image = m->base_color_texture;
            }
            item.cull_back = m->cull_mode == Face::Back;
            item.blend = m->alpha_mode == AlphaMode::Blend;
        }
        view.items.push_back(item);
    }
    for (const Gizmos::Vertex& v : world.resource<Gizmos>().segments()) {
        view.lines.push_back(LineVertex{v.position, v.color.to_linear()});
    }
    return view;
}

void draw_ui_nodes(World& world) {
    ImGuiIO& io = ImGui::GetIO();
    ImFont* font = io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
    if (font == nullptr) {
        return;
    }
    const auto measure = [font](const Text& t) {
        const ImVec2 s = font->CalcTextSizeA(t.font_size, FLT_MAX, 0.0f, t.text.data(),
                                             t.text.data() + t.text.size());
        return glm::vec2{s.x, s.y};
    };
    ImDrawList* list = ImGui::GetForegroundDrawList();
    for (const UiTextDraw& d : layout_ui(world, {io.DisplaySize.x, io.DisplaySize.y}, measure)) {
        const char* begin = d.text->text.data();
        const char* end = begin + d.text->text.size();
        if (d.shadow != nullptr) {
            const glm::vec2 p = d.position + d.shadow->offset;
            list->AddText(font, d.text->font_size, ImVec2(p.x, p.y), to_imgui(d.shadow->color),
                          begin, end);
        }
        list->AddText(font, d.text->font_size, ImVec2(d.position.x, d.position.y),
                      to_imgui(d.text->color), begin, end);
    }
}

void render_frame(Uploaded& uploaded, World& world) {
    RenderBackend& backend = *world.resource<Renderer>().backend;
    sync_assets(
        world.resource<Assets<Image>>(), uploaded.images,
        [&](Handle<Image> h, const Image& i) { backend.upload_image(h, i); },
        [&](Handle<Image> h) { backend.remove_image(h); });
    sync_assets(
        world.resource<Assets<Mesh>>(), uploaded.meshes,
        [&](Handle<Mesh> h, const Mesh& m) { backend.upload_mesh(h, m); },
        [&](Handle<Mesh> h) { backend.remove_mesh(h); });

    const std::optional<Entity> ui_target = ui_window(world);
    std::vector<WindowDraw> frame;
    for (auto [window_entity, window] : Query<Entity, const Window&>(world)) {
        WindowDraw wd{window_entity, {}, ui_target == window_entity};
        std::vector<
            std::tuple<int, const Camera*, const PerspectiveProjection*, const GlobalTransform*>>
            cameras;
        for (auto [camera, projection, global] :
             Query<const Camera&, const PerspectiveProjection&, const GlobalTransform&>(world)) {
            if (camera.active && camera.target == window_entity) {
                cameras.emplace_back(camera.order, &camera, &projection, &global);
            }
        }
        std::stable_sort(cameras.begin(), cameras.end(), [](const auto& a, const auto& b) {
            return std::get<0>(a) < std::get<0>(b);
        });
        for (const auto& [order, camera, projection, global] : cameras) {
            wd.views.push_back(view_of(world, *camera, *projection, *global));
        }
        frame.push_back(std::move(wd));
    }

    UiContext& ui = world.resource<UiContext>();
    ImGui::SetCurrentContext(ui.context.get());
    if (!ui.frame_started) {
        begin_ui_frame(world, ui);
    }
    draw_ui_nodes(world);
    ImGui::Render();
    ui.frame_started = false;

    backend.draw(frame, ImGui::GetDrawData());
    backend.compile_pending();
    world.resource<PipelineCache>().waiting = backend.pipelines_waiting();
    world.resource<Gizmos>().clear();
}

std::optional<std::uint32_t> primary_refresh(World& world) {
    auto primary = Query<const Window&, With<PrimaryWindow>>(world).single();
    if (primary != nullptr) {
        for (Entity m : {primary->mode.monitor, primary->position.monitor}) {
            if (const Monitor* monitor = world.get<Monitor>(m)) {
                return monitor->refresh_rate_millihertz;
            }
        }
    }
    for (auto monitor : Query<const Monitor&>(world)) {
        return monitor.refresh_rate_millihertz;
    }
    return std::nullopt;
}

void limit_frame(World& world) {
    FrameLimiter& limiter = world.resource<FrameLimiter>();
    if (!limiter.enabled) {
        return;
    }
    const auto period = frame_period(primary_refresh(world));
    const auto now = std::chrono::steady_clock::now();
    if (limiter.next && *limiter.next > now) {
        std::this_thread::sleep_until(*limiter.next);
        *limiter.next += period;
    } else {
        // Behind (or the first frame): start over rather than catch up.
        limiter.next = now + period;
    }
}

}  // namespace

std::chrono::nanoseconds frame_period(std::optional<std::uint32_t> refresh_millihertz) {
    const std::uint32_t mhz =
        refresh_millihertz && *refresh_millihertz > 0 ? *refresh_millihertz : 60'000;
    return std::chrono::nanoseconds(1'000'000'000'000LL / mhz);
}

std::optional<Entity> ui_window(World& world) {
    for (auto camera : Query<const Camera&, With<IsDefaultUiCamera>>(world)) {
        if (camera.target && world.has<Window>(*camera.target)) {
            return camera.target;
        }
    }
    if (auto primary = Query<Entity, With<Window>, With<PrimaryWindow>>(world).single()) {
        return *primary;
    }
    return std::nullopt;
}

void begin_ui_frame(World& world, UiContext& ui) {
    ImGui::SetCurrentContext(ui.context.get());
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(0.0f, 0.0f);
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    const auto target = ui_window(world);
    if (const Window* w = target ? world.get<Window>(*target) : nullptr) {
        const glm::vec2 size = w->logical_size();
        io.DisplaySize = ImVec2(size.x, size.y);
        io.DisplayFramebufferScale = ImVec2(w->scale_factor, w->scale_factor);
    }
    io.DeltaTime = std::max(world.resource<Time>().delta_secs(), 1.0e-4f);
    ImGui::NewFrame();
    ui.frame_started = true;
}

void RenderPlugin::build(App& app) const {
    app.init_resource<Assets<Image>>();
    app.init_resource<Assets<Mesh>>();
    app.init_resource<Assets<StandardMaterial>>();
    app.init_resource<Gizmos>();
    app.init_resource<PipelineCache>();
    app.insert_resource(FrameLimiter{frame_limiter, std::nullopt});
    app.insert_resource(make_ui_context());
    ImGui::SetCurrentContext(app.resource<UiContext>().context.get());

    std::shared_ptr<RenderBackend> chosen = backend;
    if (!chosen) {
        const WindowBackends* windows = app.get_resource<WindowBackends>();
        if (windows == nullptr || !windows->windows) {
            no_gpu("no window back end");
        }
        auto opened = open_gl_render_backend(windows->windows, app.resource<UiContext>().context,
                                             texture_upload);
        if (!opened) {
            no_gpu(opened.error());
        }
        chosen = std::move(*opened);
    }
    app.insert_resource(Renderer{chosen});
    app.resource<PipelineCache>().waiting = chosen->pipelines_waiting();

    app.add_systems(PostUpdate, update_camera_aspect);
    auto aabbs = std::make_shared<AabbCache>();
    app.add_systems(PostUpdate, [aabbs](World& world) { update_aabbs(*aabbs, world); });
    auto uploaded = std::make_shared<Uploaded>();
    app.add_systems(Render, [uploaded](World& world) { render_frame(*uploaded, world); });
    app.add_systems(Render, limit_frame);
}

}  // namespace engine
