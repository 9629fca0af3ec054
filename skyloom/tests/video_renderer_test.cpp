/*
 * Tests how a monitor becomes a textured screen and how captured frames then reach that texture.
 * The first fixture calls the creation function against a scripted capture facility and checks the
 * assets, the printed lines and the thread that fills a frame slot. The second starts no thread: a
 * test puts frames into the slot itself, runs one app update and looks at the image. In both, the
 * frame slot is the sole link between the capturing and the drawing side, so the tests can drive
 * either end alone.
 */
#include "capture/video_renderer.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common_skf/line_printer.hpp"
#include "engine/app.hpp"
#include "platform/fake/fake_screen_capture.hpp"

namespace skyloom {
namespace {

using platform::CapturedFrame;
using platform::PixelKind;
using platform::fake::FakeFrame;
using platform::fake::FakeScreenCapture;
using testing::ElementsAre;

// Id and name match the target that the Screens fixture scripts, so a test that wants a failed
// lookup has to change them, as the RIGHT case does.
common_skf::RenderingWindow monitor(std::uint32_t width, std::uint32_t height) {
    common_skf::RenderingWindow m;
    m.id = 7;
    m.name = "LEFT";
    m.friendly_name = "Left Display";
    m.width = width;
    m.height = height;
    return m;
}

class Screens : public testing::Test {
  protected:
    Screens() { script_.set_targets({{7, "LEFT", 0, 0, 1920, 1080}}); }

    // The returned callable keeps a pointer to the fixture and opens script_ anew on every call,
    // so nothing may call it once the test is over.
    ScreenCaptureSource source() {
        return {[this]() -> tl::expected<std::unique_ptr<platform::ScreenCapture>,
                                         platform::PlatformError> { return script_.open(); }};
    }

    tl::expected<VideoRendererInfo, std::string> create(const common_skf::RenderingWindow& m) {
        return create_video_renderer_info(images_, meshes_, m, source(), listing_);
    }

    // Declared first and so destroyed last: listing_ can still hold a facility that script_
    // opened.
    FakeScreenCapture script_;
    // Shared by the create() calls of one test, which lets a facility opened by the first serve
    // the later ones.
    CaptureTargetListing listing_;
    engine::Assets<engine::Image> images_;
    engine::Assets<engine::Mesh> meshes_;
    std::vector<std::string> lines_;
    // Declared after lines_ so that it is destroyed before the vector its callback appends to.
    common_skf::ScopedLineSinks sinks_{[this](std::string_view l) { lines_.emplace_back(l); }, {}};
};

TEST_F(Screens, AScreenStartsMidGreyWithAFlatMeshOfItsWorldSize) {
    const auto info = create(monitor(1920, 1080));
    ASSERT_TRUE(info.has_value());
    // ElementsAre accepts this one line and no other, so the check comes before the portrait
    // screen is created further down.
    EXPECT_THAT(lines_, ElementsAre("VideoDecoderSize: 6 x 3.375"));
    EXPECT_EQ((std::pair{info->image_width, info->image_height}), (std::pair{1920u, 1080u}));
    // The longer side becomes 6 units and the other keeps the aspect ratio: 1080 * 6 / 1920 =
    // 3.375. Both values are exact in binary, so comparing floats with == holds. The portrait
    // monitor below gives the same pair swapped.
    EXPECT_EQ((std::pair{info->world_width, info->world_height}), (std::pair{6.0f, 3.375f}));
    EXPECT_EQ(info->curvature, 0.0f);
    const auto* image = images_.get(info->image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, engine::ImageFormat::Bgra8UnormSrgb);
    EXPECT_TRUE(image->opaque);
    EXPECT_EQ(image->label, "Video stream render target");
    EXPECT_EQ((std::pair{image->width, image->height}), (std::pair{1920u, 1080u}));
    // Kept as its colour: no monitor-sized buffer of grey in memory.
    EXPECT_TRUE(image->data.empty());
    EXPECT_EQ(image->cleared_to(), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
    ASSERT_NE(meshes_.get(info->mesh), nullptr);
    EXPECT_EQ(meshes_.get(info->mesh)->positions.size(), 4u);

    const auto portrait = create(monitor(1080, 1920));
    ASSERT_TRUE(portrait.has_value());
    EXPECT_EQ((std::pair{portrait->world_width, portrait->world_height}),
              (std::pair{3.375f, 6.0f}));
}

TEST_F(Screens, NoScreenForAMonitorThatCannotBeCapturedOrShown) {
    // Each message must be both returned as the error and printed once. 70000 x 70000 is
    // 4,900,000,000 pixels, more than 32 bits can count, so a product taken in 32 bits would wrap
    // to a smaller, plausible size.
    const struct {
        common_skf::RenderingWindow monitor;
        const char* line;
    } cases[] = {
        {[] { auto m = monitor(1920, 1080); m.id = 8; m.name = "RIGHT"; return m; }(),
         "Monitor not found for screen capture"},
        {monitor(0, 1080), "Monitor size 0x1080 cannot be a screen texture"},
        {monitor(1920, 0), "Monitor size 1920x0 cannot be a screen texture"},
        {monitor(70000, 70000), "Monitor size 70000x70000 cannot be a screen texture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        lines_.clear();
        const auto info = create(c.monitor);
        ASSERT_FALSE(info.has_value());
        EXPECT_EQ(info.error(), c.line);
        EXPECT_THAT(lines_, ElementsAre(c.line));
        // A refused monitor must leave nothing half made: neither an image without a mesh nor the
        // reverse.
        EXPECT_EQ(images_.size(), 0u);
        EXPECT_EQ(meshes_.size(), 0u);
    }
}

TEST_F(Screens, MonitorsAreLookedUpOverOneKeptFacilityOpenedAgainAfterAFailedListing) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(create(monitor(1920, 1080)).has_value());
    }
    EXPECT_EQ(script_.facilities_opened(), 1u);

    // The kept one fails, and so does the one opened in its stead.
    script_.set_targets_failure(platform::PlatformError{"the display is gone"});
    EXPECT_EQ(create(monitor(1920, 1080)).error(), "Monitor not found for screen capture");
    // One more than before: the failure of the kept facility leads to a single new attempt within
    // the same call, not to a loop.
    EXPECT_EQ(script_.facilities_opened(), 2u);

    script_.set_targets_failure(std::nullopt);
    ASSERT_TRUE(create(monitor(1920, 1080)).has_value());
    ASSERT_TRUE(create(monitor(1920, 1080)).has_value());
    // The facility whose listing failed was not kept, so the first of these two calls opens the
    // third one and the second call reuses it.
    EXPECT_EQ(script_.facilities_opened(), 3u);
}

TEST_F(Screens, ACaptureThreadFillsTheSlotUntilTheScreenIsReleased) {
    const auto info = create(monitor(1920, 1080));
    ASSERT_TRUE(info.has_value());
    script_.push(FakeFrame{PixelKind::Bgrx, 1, 1, {1, 2, 3, 4}});
    const auto renderer = new_video_renderer(info->image, info->monitor, source());
    // A second read means the thread has come back from the first, so the single scripted frame is
    // already in the slot and the count below does not race with it.
    ASSERT_TRUE(script_.wait_until([](const FakeScreenCapture& s) { return s.reads() >= 2; }));
    EXPECT_EQ(renderer.frame_slot->frames_put(), 1u);

    release_screen(*info, images_, meshes_, renderer);
    EXPECT_FALSE(images_.contains(info->image));
    EXPECT_FALSE(meshes_.contains(info->mesh));
    // The thread ends in its own time after the release, hence a wait instead of a direct check.
    ASSERT_TRUE(script_.wait_until([](const FakeScreenCapture& s) { return s.closed() == 1; }));
    // Released again (the monitor's screen replaced twice): nothing more to remove.
    release_screen(*info, images_, meshes_, renderer);
}

class VideoTexture : public testing::Test {
  protected:
    VideoTexture() {
        app_.insert_resource(engine::Assets<engine::Image>{});
        app_.add_systems(engine::Update, update_video_texture);
        auto& images = app_.resource<engine::Assets<engine::Image>>();
        const std::uint8_t grey[4] = {128, 128, 128, 255};
        image_ = images.add(engine::Image::filled(2, 1, engine::ImageFormat::Bgra8UnormSrgb, grey));
        renderer_ = {image_, std::make_shared<FrameSlot>(), std::make_shared<std::atomic<bool>>()};
        // The entity gets a copy of renderer_, but both share one slot through the shared_ptr, so
        // a frame put through renderer_ is seen by the system.
        app_.world().spawn(renderer_);
    }

    // Dereferences without a check, so it may be called only while image_ is still among the
    // assets.
    const engine::Image& image() { return *app_.resource<engine::Assets<engine::Image>>().get(image_); }
    engine::Image& image_mut() { return *app_.resource<engine::Assets<engine::Image>>().get_mut(image_); }
    std::uint64_t version() { return app_.resource<engine::Assets<engine::Image>>().version(image_); }

    engine::App app_;
    engine::Handle<engine::Image> image_;
    VideoRenderer renderer_;
};

TEST_F(VideoTexture, TheNewestFrameReachesTheTextureOnce) {
    renderer_.frame_slot->put(CapturedFrame(PixelKind::Bgrx, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
    // Replaces the frame before it, which no update has taken yet; its pixels must never show.
    renderer_.frame_slot->put(CapturedFrame(PixelKind::Bgrx, 2, 1, {9, 9, 9, 9, 8, 8, 8, 8}));
    const auto before = version();
    app_.update();
    const auto pixels = image().pixels();
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.end()),
              (std::vector<std::uint8_t>{9, 9, 9, 9, 8, 8, 8, 8}));
    EXPECT_EQ(version(), before + 1);
    // No new capture: the texture is not touched, so nothing is uploaded.
    app_.update();
    EXPECT_EQ(version(), before + 1);
}

TEST_F(VideoTexture, AFrameOfAnotherSizeResizesTheTextureAndABrokenOneIsDropped) {
    // The order matters, as the texture is not reset between cases. At 4 bytes a pixel, 1x3 needs
    // 12 bytes and is taken; 2x2 needs 16 but brings 12, so the 1x3 texture stays, as it does for
    // the empty frame; 2x1 with 8 bytes is taken again.
    const struct {
        const char* name;
        std::uint32_t width, height;
        std::vector<std::uint8_t> bytes;
        std::uint32_t expected_width;
        std::size_t expected_size;
    } cases[] = {
        {"larger", 1, 3, std::vector<std::uint8_t>(12, 5), 1, 12},
        {"bytes short of its size", 2, 2, std::vector<std::uint8_t>(12, 6), 1, 12},
        {"empty", 0, 0, {}, 1, 12},
        {"back to the first size", 2, 1, std::vector<std::uint8_t>(8, 7), 2, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renderer_.frame_slot->put(CapturedFrame(PixelKind::Bgrx, c.width, c.height, c.bytes));
        app_.update();
        EXPECT_EQ(image().width, c.expected_width);
        EXPECT_EQ(image().data.size(), c.expected_size);
        EXPECT_FALSE(image().cleared_to()) << "the frame's pixels, not the grey";
    }
    EXPECT_EQ(image().data, std::vector<std::uint8_t>(8, 7));
}

TEST_F(VideoTexture, AFrameIsLentToTheTextureWithoutACopy) {
    std::vector<std::unique_ptr<platform::BufferMemory>> buffers;
    buffers.push_back(std::make_unique<platform::HeapBufferMemory>(8));
    auto pool = platform::FrameBufferPool::create(std::move(buffers));
    auto lease = std::move(*pool->try_lend());
    // Noted before the lease moves into the frame; finding the same address in the texture
    // afterwards proves that the bytes were not copied.
    const auto* memory = lease.bytes().data();
    renderer_.frame_slot->put(CapturedFrame(PixelKind::Bgrx, 2, 1, std::move(lease), 8));
    app_.update();
    EXPECT_EQ(image().pixels().data(), memory);
    // The fill colour survives the frame, so it alone does not tell what the texture shows.
    EXPECT_EQ(image().fill, (std::array<std::uint8_t, 4>{128, 128, 128, 255}))
        << "the grey it was made with";
    // The buffer stays lent until the renderer has uploaded it.
    EXPECT_EQ(pool->lent(), 1u);
    // Plays the renderer's part after an upload: dropping the lease hands the buffer back to the
    // pool.
    app_.resource<engine::Assets<engine::Image>>().get_mut(image_)->lent.reset();
    EXPECT_EQ(pool->lent(), 0u);
}

TEST_F(VideoTexture, HowLongAFrameWaitedGoesToTheFrameLimiter) {
    using namespace std::chrono_literals;
    // The fixture has no limiter by default, so the other tests also show that the system runs
    // without this resource.
    app_.insert_resource(engine::FrameLimiter{});
    const auto& limiter = app_.resource<engine::FrameLimiter>();
    app_.update();
    EXPECT_EQ(limiter.input_wait, std::nullopt) << "no frame, no wait";
    // The second argument backdates the frame by 4 ms, which makes 4 ms the least possible wait;
    // the upper bound of 1 s leaves room for a slow machine.
    renderer_.frame_slot->put(CapturedFrame(PixelKind::Bgrx, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}),
                              FrameSlot::Clock::now() - 4ms);
    app_.update();
    ASSERT_TRUE(limiter.input_wait.has_value());
    EXPECT_GE(*limiter.input_wait, 4ms);
    EXPECT_LT(*limiter.input_wait, 1s);
}

TEST_F(VideoTexture, TheTextureTakesTheFramesChangedAreaAndThoseNotUploadedYet) {
    using platform::FrameArea;
    // Updates after every put, because a second frame would otherwise replace the first in the
    // slot before the texture had seen its area.
    const auto put = [&](std::optional<FrameArea> area) {
        CapturedFrame frame(PixelKind::Bgrx, 2, 1, std::vector<std::uint8_t>(8, 1));
        frame.set_changed_area(area);
        renderer_.frame_slot->put(std::move(frame));
        app_.update();
    };
    put(FrameArea{1, 0, 1, 1});
    EXPECT_EQ(image().changed_area, (engine::ImageArea{1, 0, 1, 1}));
    // An area beyond the frame is cut to it.
    image_mut().lent.reset();
    // From x = 1 in a frame 2 wide and 1 high, one pixel remains: {1, 0, 1, 1}.
    put(FrameArea{1, 0, 5, 5});
    EXPECT_EQ(image().changed_area, (engine::ImageArea{1, 0, 1, 1}));
    // Not uploaded in between: the area of both.
    put(FrameArea{0, 0, 1, 1});
    // Columns 1 and 0 joined give x = 0 and width 2. Keeping just the newer area would lose the
    // change at column 1.
    EXPECT_EQ(image().changed_area, (engine::ImageArea{0, 0, 2, 1}));
    // A frame that names no area clears the pending one as well, instead of leaving {0, 0, 2, 1}
    // standing.
    put(std::nullopt);
    EXPECT_EQ(image().changed_area, std::nullopt);
}

TEST_F(VideoTexture, AFrameForARemovedTextureGoesBackToItsPool) {
    std::vector<std::unique_ptr<platform::BufferMemory>> buffers;
    buffers.push_back(std::make_unique<platform::HeapBufferMemory>(8));
    auto pool = platform::FrameBufferPool::create(std::move(buffers));
    renderer_.frame_slot->put(CapturedFrame(PixelKind::Bgrx, 2, 1, std::move(*pool->try_lend()), 8));
    // The entity and its slot outlive the image, so the system still has to take the frame out and
    // drop it; left in the slot, it would keep the pool's one buffer lent.
    app_.resource<engine::Assets<engine::Image>>().remove(image_);
    app_.update();
    EXPECT_EQ(pool->lent(), 0u);
}

}  // namespace
}  // namespace skyloom
