#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <tl/expected.hpp>

#include "capture/capture_target_listing.hpp"
#include "capture/frame_slot.hpp"
#include "capture/screen_capture_worker.hpp"
#include "common_skf/rendering_window.hpp"
#include "engine/asset.hpp"
#include "engine/query.hpp"
#include "engine/render/image.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/render_plugin.hpp"

namespace skyloom {

/// A screen's monitor, texture and mesh, with its pixel and world size (a
/// component).
struct VideoRendererInfo {
    /// A copy of the monitor the screen shows.
    common_skf::RenderingWindow monitor;
    engine::Handle<engine::Image> image;
    engine::Handle<engine::Mesh> mesh;
    /// The monitor's pixel size when the screen was made; pointer mapping
    /// measures clicks with it, whatever size the captured frames have.
    std::uint32_t image_width = 0;
    std::uint32_t image_height = 0;
    float world_width = 0.0f;
    float world_height = 0.0f;
    /// Of the current mesh, 0 to 1.
    float curvature = 0.0f;
};

/// A screen's capture: its texture, the slot its capture thread fills and
/// the flag that stops that thread (a component; always beside a
/// VideoRendererInfo).
struct VideoRenderer {
    engine::Handle<engine::Image> image;
    std::shared_ptr<FrameSlot> frame_slot;
    std::shared_ptr<std::atomic<bool>> stop;
};

/// How screens reach the capture facility (a resource): each capture thread
/// opens one of its own; the frame loop looks monitors up over the one a
/// CaptureTargetListing keeps.
struct ScreenCaptureSource {
    OpenScreenCapture open;
    /// The largest texture side the renderer is sure to take.
    std::uint32_t max_texture_side = 16384;
    /// The captures of screens that went, kept a moment for the next screen
    /// of their monitor.
    std::shared_ptr<KeptCaptures> kept = std::make_shared<KeptCaptures>();
};

/// A new screen's texture (mid-grey) and flat mesh for the monitor, added to
/// the stores; `kept_image`, a texture in the store that fits the monitor
/// (fits_screen_texture), serves instead of a new one. Fails with its
/// printed line when the monitor is no capture target, or when its size
/// cannot be a texture; a kept image then stays in the store.
[[nodiscard]] tl::expected<VideoRendererInfo, std::string> create_video_renderer_info(
    engine::Assets<engine::Image>& images, engine::Assets<engine::Mesh>& meshes,
    const common_skf::RenderingWindow& monitor, const ScreenCaptureSource& source,
    CaptureTargetListing& listing,
    std::optional<engine::Handle<engine::Image>> kept_image = std::nullopt);

/// True when the image has the size and format of the texture a screen of
/// the monitor starts with, so that a screen shown again can keep it.
bool fits_screen_texture(const engine::Image& image, const common_skf::RenderingWindow& monitor);

/// Starts the monitor's capture thread, which is never joined: it stops when
/// the stop flag is raised (release_screen) and ends once its capture is
/// taken by the next screen of the monitor or no longer kept, or it ends on
/// its own when the monitor cannot be captured. Throws common_skf::FatalError when no thread
/// can be started.
VideoRenderer new_video_renderer(engine::Handle<engine::Image> image,
                                 const common_skf::RenderingWindow& monitor,
                                 const ScreenCaptureSource& source);

/// Removes the screen's texture and mesh from the stores and stops its
/// capture thread; neither waits for the thread nor empties the slot.
void release_screen(const VideoRendererInfo& info, engine::Assets<engine::Image>& images,
                    engine::Assets<engine::Mesh>& meshes, const VideoRenderer& renderer);

/// As release_screen, but the texture stays in the store for the screen that
/// replaces this one.
void release_screen_for_successor(const VideoRendererInfo& info,
                                  engine::Assets<engine::Mesh>& meshes,
                                  const VideoRenderer& renderer);

/// Lends each screen's newest frame to its texture without a copy: the
/// renderer uploads the frame's changed rows straight from its capture
/// buffer and then gives the buffer back. A frame of another size gives the
/// texture that size and is copied into it, to be uploaded whole. A frame
/// whose byte count does not match its size is dropped. Screens without a
/// new frame leave their texture untouched. How long each frame taken waited
/// goes to the frame limiter, so that the frames start just after the
/// captures' pictures come.
void update_video_texture(engine::Query<const VideoRenderer&> renderers,
                          engine::Assets<engine::Image>& images, engine::FrameLimiter* limiter);

}  // namespace skyloom
