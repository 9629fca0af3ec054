/*
 * Ties a monitor's screen to its capture thread and brings the captured frames into the screen's
 * texture. create_video_renderer_info() makes the texture and mesh, and new_video_renderer()
 * starts a detached thread that shares a frame slot and a stop flag with the renderer.
 * update_video_texture() then moves frames from the slot into the image, lending their bytes
 * instead of copying where the size matches. Releasing a screen raises the stop flag and does not
 * wait for the thread.
 */
#include "capture/video_renderer.hpp"

#include <algorithm>
#include <cassert>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "capture/curved_plane_mesh.hpp"
#include "capture/screen_layout.hpp"
#include "common_skf/fatal_error.hpp"
#include "common_skf/json_float.hpp"
#include "common_skf/line_printer.hpp"

namespace skyloom {

namespace {

constexpr std::uint8_t kMidGrey[4] = {128, 128, 128, 255};
constexpr engine::ImageFormat kScreenFormat = engine::ImageFormat::Bgra8UnormSrgb;

/// The texture's side for a monitor's side: through f32, as the world size is.
std::uint32_t texture_side(std::uint32_t monitor_side) {
    // A float holds whole numbers exactly up to 16777216; beyond that a side may be rounded,
    // 16777217 to 16777216 for one.
    return static_cast<std::uint32_t>(static_cast<float>(monitor_side));
}

}  // namespace

// Tells whether an old screen's image can serve a new one. Sides are compared after the same
// rounding that create_video_renderer_info() applies, so an image made there for this monitor
// fits.
bool fits_screen_texture(const engine::Image& image, const common_skf::RenderingWindow& monitor) {
    return image.width == texture_side(monitor.width) &&
           image.height == texture_side(monitor.height) && image.format == kScreenFormat;
}

tl::expected<VideoRendererInfo, std::string> create_video_renderer_info(
    engine::Assets<engine::Image>& images, engine::Assets<engine::Mesh>& meshes,
    const common_skf::RenderingWindow& monitor, const ScreenCaptureSource& source,
    CaptureTargetListing& listing, std::optional<engine::Handle<engine::Image>> kept_image) {
    // Both checks come before anything is added to the assets, so a refused monitor leaves no
    // image or mesh to remove.
    if (!listing.lists(monitor, source.open)) {
        std::string line = "Monitor not found for screen capture";
        common_skf::print_line(line);
        return tl::make_unexpected(std::move(line));
    }
    // The size comes from outside: 0 or more than a texture takes would
    // leave a screen without a picture, and 32 bits could wrap its bytes.
    const std::uint64_t side = source.max_texture_side;
    if (monitor.width == 0 || monitor.height == 0 || monitor.width > side ||
        monitor.height > side) {
        std::string line = fmt::format("Monitor size {}x{} cannot be a screen texture",
                                       monitor.width, monitor.height);
        common_skf::print_line(line);
        return tl::make_unexpected(std::move(line));
    }

    const WorldSize size = screen_world_size(monitor.width, monitor.height);
    common_skf::println("VideoDecoderSize: {} x {}", common_skf::float_display(size.width),
                        common_skf::float_display(size.height));
    VideoRendererInfo info;
    info.monitor = monitor;
    info.image_width = texture_side(monitor.width);
    info.image_height = texture_side(monitor.height);
    if (kept_image) {
        // The assert is gone in builds with NDEBUG, so the caller has to test the image with
        // fits_screen_texture() before passing it.
        assert(images.contains(*kept_image) &&
               fits_screen_texture(*images.get(*kept_image), monitor) &&
               "a kept image fits the new screen");
        info.image = *kept_image;
    } else {
        // Grey is what the screen shows until its first frame arrives.
        auto texture =
            engine::Image::filled(info.image_width, info.image_height, kScreenFormat, kMidGrey);
        texture.opaque = true;
        texture.label = "Video stream render target";
        info.image = images.add(std::move(texture));
    }
    // Made anew even with a kept image, which is why release_screen_for_successor() removes the
    // mesh but leaves the image.
    info.mesh = meshes.add(build_curved_plane_mesh(size.width, size.height, 0.0f));
    info.world_width = size.width;
    info.world_height = size.height;
    return info;
}

VideoRenderer new_video_renderer(engine::Handle<engine::Image> image,
                                 const common_skf::RenderingWindow& monitor,
                                 const ScreenCaptureSource& source) {
    // The job below gets its own shared pointers to the slot and the flag, so the thread can go on
    // using them after the renderer is gone.
    VideoRenderer renderer{image, std::make_shared<FrameSlot>(),
                           std::make_shared<std::atomic<bool>>(false)};
    try {
        // Nothing can join a detached thread; from this side the stop flag is the one way to end
        // it.
        std::thread(screen_capture_worker,
                    ScreenCaptureJob{monitor, monitor.friendly_name, renderer.stop,
                                     renderer.frame_slot, source.open, source.kept})
            .detach();
    } catch (const std::system_error&) {
        // std::thread throws system_error when the system cannot start a thread.
        throw common_skf::FatalError("failed to spawn thread");
    }
    return renderer;
}

void release_screen(const VideoRendererInfo& info, engine::Assets<engine::Image>& images,
                    engine::Assets<engine::Mesh>& meshes, const VideoRenderer& renderer) {
    // A frame that still arrives for this image is dropped by the contains() check in
    // update_video_texture().
    images.remove(info.image);
    release_screen_for_successor(info, meshes, renderer);
}

void release_screen_for_successor(const VideoRendererInfo& info,
                                  engine::Assets<engine::Mesh>& meshes,
                                  const VideoRenderer& renderer) {
    meshes.remove(info.mesh);
    // Relaxed is enough, because the flag publishes no other data. The thread notices it at its
    // next check, so frames may still reach the slot for a while.
    renderer.stop->store(true, std::memory_order_relaxed);
}

namespace {

/// The frame's changed area inside the frame, none for all of it.
std::optional<platform::FrameArea> changed_area(const platform::CapturedFrame& frame) {
    const auto area = frame.changed_area();
    if (!area) {
        return std::nullopt;
    }
    // The corner is clamped first, so the subtractions below cannot wrap. In a frame 1920 wide, x
    // = 1900 with width 50 becomes width 20, and x = 2000 becomes x = 1920 with width 0.
    const std::uint32_t x = std::min(area->x, frame.width());
    const std::uint32_t y = std::min(area->y, frame.height());
    return platform::FrameArea{x, y, std::min(area->width, frame.width() - x),
                               std::min(area->height, frame.height() - y)};
}

// No area means the whole picture in both types, so it must stay empty through the conversion and
// not turn into a zero-sized area.
std::optional<platform::FrameArea> frame_area(std::optional<engine::ImageArea> a) {
    return a ? std::optional(platform::FrameArea{a->x, a->y, a->width, a->height}) : std::nullopt;
}

std::optional<engine::ImageArea> image_area(std::optional<platform::FrameArea> a) {
    return a ? std::optional(engine::ImageArea{a->x, a->y, a->width, a->height}) : std::nullopt;
}

}  // namespace

void update_video_texture(engine::Query<const VideoRenderer&> renderers,
                          engine::Assets<engine::Image>& images, engine::FrameLimiter* limiter) {
    for (const VideoRenderer& renderer : renderers) {
        auto frame = renderer.frame_slot->take();
        // Noted before the frame is checked, so the limiter hears of the wait even when there is
        // no frame to show.
        if (const auto wait = renderer.frame_slot->last_wait(); wait && limiter) {
            limiter->note_input_wait(*wait);
        }
        if (!frame || !images.contains(renderer.image)) {
            continue;
        }
        const auto bytes = frame->bytes();
        // The product is taken in 64 bits so that large sides cannot wrap; 1920 x 1080 needs
        // 8294400 bytes. The test for 4 turns away an empty frame of size 0 x 0, which would pass
        // the second one.
        if (bytes.size() < 4 ||
            bytes.size() != std::uint64_t{frame->width()} * frame->height() * 4) {
            continue;
        }
        engine::Image& image = *images.get_mut(renderer.image);
        if (image.width != frame->width() || image.height != frame->height()) {
            // Rare: the texture is made anew from a copy that stays its data.
            image.width = frame->width();
            image.height = frame->height();
            image.data.assign(bytes.begin(), bytes.end());
            image.fill.reset();
            // The lent pixels and their area belong to the old size and would not match the new
            // texture.
            image.lent.reset();
            image.changed_area.reset();
            continue;
        }
        // A frame the renderer has not uploaded yet leaves its area to this one.
        const auto area = image.lent ? platform::joined(frame_area(image.changed_area),
                                                        changed_area(*frame))
                                     : changed_area(*frame);
        // The area is worked out above, before the frame is moved from. The bytes are asked for
        // again from the new owner, since the earlier view came from the moved frame, and the
        // owner travels with them to keep them alive while they are lent.
        auto owner = std::make_shared<const platform::CapturedFrame>(std::move(*frame));
        image.lent = engine::LentPixels{owner, owner->bytes()};
        image.changed_area = image_area(area);
    }
}

}  // namespace skyloom
