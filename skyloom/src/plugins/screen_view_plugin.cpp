/*
 * Keeps a curved screen in the scene for each activated monitor and outlines the one being held.
 * On frames with events, track_monitors copies the present screens into a MonitorTracking, which
 * applies saved setups first and then server messages, creating, moving and releasing screens.
 * Asset stores change at once while entity changes wait in the command queue, so that object's own
 * list is what later messages in the same run go by. Saved setups and grids also queue the actions
 * that sync the desktop's displays and pull the camera back.
 */
#include "plugins/screen_view_plugin.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "capture/curved_plane_mesh.hpp"
#include "capture/screen_layout.hpp"
#include "capture/video_renderer.hpp"
#include "common_skf/debug_form.hpp"
#include "common_skf/json_float.hpp"
#include "common_skf/line_printer.hpp"
#include "data/app_events.hpp"
#include "data/app_state.hpp"
#include "data/input_controllable_entity.hpp"
#include "engine/render/gizmos.hpp"
#include "engine/render/material.hpp"
#include "ipc_messages/server_message.hpp"
#include "platform/x11/screen_capture.hpp"
#include "plugins/one_shot_plugin.hpp"
#include "plugins/screen_pointer.hpp"

namespace skyloom {

namespace {

using common_skf::float_display;
using common_skf::println;
using common_skf::RenderingWindow;
namespace message = ipc_messages::server_message;

using ScreenQuery = engine::Query<engine::Entity, const engine::Transform&,
                                  const VideoRendererInfo&, const VideoRenderer&,
                                  const engine::MeshMaterial3d*>;

// The saved rotation is ordered x, y, z, w, but glm's constructor takes w first; passing it in
// saved order would give a different rotation.
engine::Transform placed(const common_skf::Transform& saved) {
    const auto& [x, y, z, w] = saved.rotation;
    return {{saved.translation[0], saved.translation[1], saved.translation[2]},
            glm::quat(w, x, y, z),
            {saved.scale[0], saved.scale[1], saved.scale[2]}};
}

/// One run of track_monitors. Placement beside the rightmost screen sees
/// the screens as they were when the run began (spawns and despawns are
/// deferred). Otherwise the run's messages apply in order: a screen is
/// released once only, one created earlier in the run is released, replaced
/// or moved by a later message like any other, and a replacement stands
/// where the run last put its monitor's screen.
class MonitorTracking {
  public:
    // Entries are never erased, only marked released. Indexes below at_start_ therefore stay
    // valid, and the place of a released screen can still be read by a later activation.
    struct Screen {
        engine::Entity entity;
        /// At the run's start; a new screen's own.
        engine::Transform transform;
        /// Where the run's commands leave it.
        engine::Transform place;
        // Copies of the components, so that a screen created in this run can be released before
        // its entity has any.
        VideoRendererInfo info;
        VideoRenderer renderer;
        std::optional<engine::Handle<engine::StandardMaterial>> material;
        bool released = false;
    };

    MonitorTracking(ScreenQuery& screens, engine::Assets<engine::Image>& images,
                    engine::Assets<engine::Mesh>& meshes,
                    engine::Assets<engine::StandardMaterial>& materials,
                    const ScreenCaptureSource& source, CaptureTargetListing& listing,
                    const OneShotSystems& one_shots, engine::Commands& commands)
        : images_(images),
          meshes_(meshes),
          materials_(materials),
          source_(source),
          listing_(listing),
          one_shots_(one_shots),
          commands_(commands) {
        for (auto [e, transform, info, renderer, material] : screens) {
            std::optional<engine::Handle<engine::StandardMaterial>> own;
            if (material != nullptr) {
                own = material->material;
            }
            screens_.push_back({e, transform, transform, info, renderer, own});
        }
        // Fixes the border between the screens found and those created later, which are appended
        // behind it; beside_rightmost reads only the first part.
        at_start_ = screens_.size();
        live_ = screens_.size();
    }

    void saved_setup(const AppEvents& setup) {
        println("Activating Skyloom Display Setup: {}", setup.setup_name);
        // The event pairs placements with monitors; extra ones of either are
        // left alone.
        const std::size_t n = std::min(setup.transforms.size(), setup.monitors.size());
        // With three transforms and two monitors, only the first two pairs are used. Screens
        // already shown are neither moved nor released here.
        for (std::size_t i = 0; i < n; ++i) {
            // A screen that can't be created is passed over, and the remaining pairs are still
            // tried. The layout actions are queued once per created screen, behind its spawn.
            if (create_screen(setup.monitors[i], placed(setup.transforms[i]))) {
                run_layout_actions();
            }
        }
    }

    void activate(const RenderingWindow& monitor) {
        println("Activating Monitor: {}", common_skf::debug_form(monitor));
        std::optional<engine::Transform> previous;
        // A texture of the new screen's size stays for it: no new image to
        // fill, nor a texture to make and upload, on the frame loop.
        std::optional<engine::Handle<engine::Image>> kept;
        // Released entries are visited on purpose: after a Deactivate and an Activate of one
        // monitor in the same run, the new screen still gets the old place. There is no early
        // exit, so if a monitor has several entries the place of the last one counts.
        for (Screen& s : screens_) {
            if (s.info.monitor.id == monitor.id) {
                // The image has to be examined before release, which may take it out of the store.
                // A released screen's image no longer counts, and only the first fitting texture
                // is kept.
                const engine::Image* image = s.released ? nullptr : images_.get(s.info.image);
                const bool keep = !kept && image != nullptr && fits_screen_texture(*image, monitor);
                release(s, keep);
                if (keep) {
                    kept = s.info.image;
                }
                previous = s.place;
            }
        }
        if (!create_screen(monitor, previous ? *previous : beside_rightmost(), kept)) {
            // The old screen is already released at this point, so no screen is left to free the
            // kept texture and it has to be removed here.
            if (kept) {
                images_.remove(*kept);
            }
            common_skf::print_line("Failed to create video decoder");
        }
    }

    /// True when it removed the last screen: the program ends.
    bool deactivate(const RenderingWindow& monitor) {
        println("Monitor Deactivated: {}", monitor.id);
        for (Screen& s : screens_) {
            if (s.info.monitor.id == monitor.id && !s.released) {
                println("Removing Entity {}", engine::to_string(s.entity));
                release(s);
            }
        }
        // The live count alone decides, so a Deactivate that matches nothing also returns true
        // when no screen is live.
        if (live_ > 0) {
            return false;
        }
        common_skf::print_line("No Window to render, Closing Skyloom");
        return true;
    }

    void fixed_setup(const message::ActivateFixedDisplaySetup& setup) {
        println("Activating Fixed Display Setup: {}", common_skf::debug_form(setup.row_column));
        println("Initial Rendering Monitors: {}", common_skf::debug_form(setup.monitors));
        // The request's monitors take the first cells in their order, and other live screens
        // follow. If B and C are listed while A and B are shown, the layout is B, C, A.
        std::vector<RenderingWindow> layout = setup.monitors;
        for (const Screen& s : screens_) {
            const std::uint32_t id = s.info.monitor.id;
            const bool listed = std::any_of(setup.monitors.begin(), setup.monitors.end(),
                                            [id](const RenderingWindow& m) { return m.id == id; });
            if (!s.released && !listed) {
                println("Adding existing monitor {} to grid arrangement", id);
                layout.push_back(s.info.monitor);
            }
        }
        // Only the requested column count is passed on; the rows used come from the returned
        // shape.
        const GridShape shape = grid_shape(layout.size(), setup.row_column.second);
        println("Arranging {} monitors in {}x{} grid", layout.size(), shape.rows, shape.columns);
        // Placing waits until the loop over screens_ has ended, because creating a screen appends
        // to that vector and would invalidate its iterators.
        for (std::size_t i = 0; i < layout.size(); ++i) {
            place_in_grid(shape, i, layout[i]);
        }
        println("Grid setup completed with {} monitors", layout.size());
        // Queued once, after the last cell, so the actions see the finished grid and not a
        // half-built one.
        run_layout_actions();
    }

  private:
    /// Right of the rightmost screen, or at the origin when there is none.
    engine::Transform beside_rightmost() const {
        engine::Transform place;
        place.rotation = kScreenBaseRotation;
        if (at_start_ == 0) {
            return place;
        }
        common_skf::print_line("Getting Rightmost Monitor");
        std::vector<glm::vec3> translations;
        // Indexes in this list match those in screens_, so the chosen reference gives both a
        // position and a size. Screens released during this run are still included.
        for (std::size_t i = 0; i < at_start_; ++i) {
            translations.push_back(screens_[i].transform.translation);
        }
        glm::vec3 at(0.0f);
        std::pair<float, float> size{0.0f, 0.0f};
        // Without a reference, position and size stay zero and the screen lands one gap to the
        // right of the origin.
        if (const auto ref = rightmost_reference(translations)) {
            at = translations[*ref];
            size = {screens_[*ref].info.world_width, screens_[*ref].info.world_height};
        }
        println("Rightmost Monitor: {}", common_skf::debug_form(size));
        // The reference's full width is added to its centre, and the new screen's own width plays
        // no part. A reference at x 3 with width 2 gives 5 plus the gap.
        place.translation = {at.x + size.first + kScreenGap, at.y, at.z};
        return place;
    }

    // The monitor's live screen, or null. The pointer goes into screens_, so it must not be used
    // after create_screen has appended to it.
    Screen* shown(std::uint32_t monitor_id) {
        const auto it =
            std::find_if(screens_.begin(), screens_.end(), [monitor_id](const Screen& s) {
                return s.info.monitor.id == monitor_id && !s.released;
            });
        return it == screens_.end() ? nullptr : &*it;
    }

    void place_in_grid(const GridShape& shape, std::size_t index, const RenderingWindow& monitor) {
        const GridPlacement cell = grid_placement(shape, index, monitor.width, monitor.height);
        // The scale is set to 1, so a screen that had been resized loses that when it is moved
        // into the grid.
        const engine::Transform place{cell.translation, cell.rotation, glm::vec3(1.0f)};
        const std::string x = float_display(place.translation.x);
        const std::string y = float_display(place.translation.y);
        if (Screen* screen = shown(monitor.id)) {
            println("Rearranging existing monitor {} to grid position ({}, {})", monitor.id, x, y);
            // The entity keeps its texture, material and observers; only its transform is
            // replaced. The move is also noted in place, so that a later Activate in this run puts
            // its replacement in the grid cell and not at the old position.
            commands_.insert(screen->entity, place);
            screen->place = place;
            return;
        }
        println("Creating new monitor {} at grid position ({}, {})", monitor.id, x, y);
        if (!create_screen(monitor, place)) {
            println("Failed to create video decoder for monitor: {}",
                    common_skf::debug_form(monitor));
        }
    }

    // Returns false when the info can't be made, before a material is added or an entity queued. A
    // kept image then still belongs to the caller.
    bool create_screen(const RenderingWindow& monitor, const engine::Transform& place,
                       std::optional<engine::Handle<engine::Image>> kept_image = std::nullopt) {
        auto info =
            create_video_renderer_info(images_, meshes_, monitor, source_, listing_, kept_image);
        if (!info) {
            return false;
        }
        // Both the renderer and the material refer to the image in info, so a frame written to
        // that image is what the screen shows.
        VideoRenderer renderer = new_video_renderer(info->image, monitor, source_);
        engine::StandardMaterial material;
        material.base_color_texture = info->image;
        material.reflectance = 0.02f;
        // Unlit shows the captured colours as they are, whatever lights the scene has.
        material.unlit = true;
        const auto material_handle = materials_.add(material);
        // The entity's id is available at once although the spawn is deferred, so observers can be
        // attached and later messages can address the screen. Renderer and info are passed as
        // copies here, because both are moved into screens_ below.
        const engine::Entity screen =
            commands_.spawn(engine::Mesh3d{info->mesh}, engine::MeshMaterial3d{material_handle},
                            place, InputControllableEntity{}, renderer, *info);
        commands_.observe(screen, pointer_click);
        commands_.observe(screen, pointer_down);
        screens_.push_back(
            {screen, place, place, std::move(*info), std::move(renderer), material_handle});
        ++live_;
        return true;
    }

    /// `keep_image`: its texture stays in the store for the screen that
    /// replaces it.
    void release(Screen& s, bool keep_image = false) {
        // A second release would remove the assets again and count live_ down twice; being
        // unsigned, it would wrap past zero and deactivate would no longer see that the last
        // screen is gone.
        if (s.released) {
            return;
        }
        s.released = true;
        if (keep_image) {
            // This variant isn't given the image store, so the texture remains there for the next
            // screen while the mesh and the renderer are handed over for release.
            release_screen_for_successor(s.info, meshes_, s.renderer);
        } else {
            release_screen(s.info, images_, meshes_, s.renderer);
        }
        // Nothing else draws with a screen's own material.
        if (s.material) {
            materials_.remove(*s.material);
        }
        commands_.despawn(s.entity);
        --live_;
    }

    /// The desktop follows the new arrangement and the camera backs off to
    /// see it.
    void run_layout_actions() {
        // Both go into the same queue as this run's spawns and moves, behind them, so the actions
        // find the screens where those commands put them.
        one_shots_.run_one_shot_system(commands_, OneShotKind::SyncDisplayPositions);
        one_shots_.run_one_shot_system(commands_, OneShotKind::ZoomOutCamera);
    }

    engine::Assets<engine::Image>& images_;
    engine::Assets<engine::Mesh>& meshes_;
    engine::Assets<engine::StandardMaterial>& materials_;
    const ScreenCaptureSource& source_;
    CaptureTargetListing& listing_;
    const OneShotSystems& one_shots_;
    engine::Commands& commands_;
    /// The screens at the run's start, then those it created.
    std::vector<Screen> screens_;
    std::size_t at_start_ = 0;
    std::size_t live_ = 0;
};

// Applies the frame's setups and messages through one MonitorTracking, so that all of them share
// the same view of the screens.
void track_monitors(engine::EventReader<AppEvents>& setups,
                    engine::EventReader<ipc_messages::ServerMessage>& messages,
                    engine::Assets<engine::Image>& images, engine::Assets<engine::Mesh>& meshes,
                    engine::Assets<engine::StandardMaterial>& materials, ScreenQuery screens,
                    const ScreenCaptureSource& source, CaptureTargetListing& listing,
                    const OneShotSystems& one_shots, engine::Commands& commands,
                    engine::EventWriter<engine::AppExit> exits) {
    // Most of the work is copying every screen into the tracking object, which is skipped on
    // frames without events.
    if (setups.empty() && messages.empty()) {
        return;
    }
    MonitorTracking tracking(screens, images, meshes, materials, source, listing, one_shots,
                             commands);
    // Setups go first, so an Activate for the same monitor in this frame replaces the screen the
    // setup made and takes over its saved place.
    for (const AppEvents& setup : setups.read()) {
        tracking.saved_setup(setup);
    }
    for (const ipc_messages::ServerMessage& m : messages.read()) {
        if (const auto* activate = std::get_if<message::Activate>(&m)) {
            tracking.activate(activate->window);
        } else if (const auto* deactivate = std::get_if<message::Deactivate>(&m)) {
            if (tracking.deactivate(deactivate->window)) {
                // Sending the exit doesn't stop the loop; the messages left in this frame are
                // still applied.
                exits.send(engine::AppExit::success());
            }
        } else if (const auto* grid = std::get_if<message::ActivateFixedDisplaySetup>(&m)) {
            tracking.fixed_setup(*grid);
        }
    }
}

void highlight_frame(const AppState& state,
                     engine::Query<const engine::Transform&, const VideoRendererInfo&> screens,
                     engine::Gizmos& gizmos) {
    // A held screen that has been despawned yields nothing here, so no outline is drawn even
    // though the hold is still set.
    const auto held = state.hold ? screens.get(state.hold->screen) : std::nullopt;
    if (!held) {
        return;
    }
    const auto& [transform, info] = *held;
    const float width = info.world_width;
    const float half_height = info.world_height * 0.5f;
    // The same shape the mesh was built with, so the outline hugs its edges.
    const CurvedPlaneShape shape = CurvedPlaneShape::of(width, info.curvature);
    const glm::mat4 to_world = transform.compute_matrix();
    std::vector<glm::vec3> top;
    std::vector<glm::vec3> bottom;
    // One point more than there are columns, to include both edges: 4 columns give the fractions
    // 0, 0.25, 0.5, 0.75 and 1.
    for (std::uint32_t k = 0; k <= shape.columns; ++k) {
        const glm::vec2 p =
            shape.point(width, static_cast<float>(k) / static_cast<float>(shape.columns));
        // The shape is a curve seen from above: its second coordinate is the depth z, and the
        // height comes from half_height alone.
        top.emplace_back(to_world * glm::vec4(p.x, half_height, p.y, 1.0f));
        bottom.emplace_back(to_world * glm::vec4(p.x, -half_height, p.y, 1.0f));
    }
    const engine::Color green = engine::Color::srgb_u8(0, 128, 0);
    gizmos.line_strip(top, green);
    gizmos.line_strip(bottom, green);
    // The loop runs at least for k = 0, so both lists have a front and a back.
    gizmos.line(top.front(), bottom.front(), green);
    gizmos.line(top.back(), bottom.back(), green);
}

}  // namespace

void ScreenViewPlugin::build(engine::App& app) const {
    // A test puts its own capture facility in before the plugin.
    if (app.get_resource<ScreenCaptureSource>() == nullptr) {
        // Stores a function that opens the capture when called; nothing is opened while the plugin
        // is built.
        app.insert_resource(ScreenCaptureSource{[] { return platform::x11::open_screen_capture(); }});
    }
    app.init_resource<CaptureTargetListing>().add_systems(engine::Update, track_monitors,
                                                          highlight_frame, update_video_texture);
}

}  // namespace skyloom
