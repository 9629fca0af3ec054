/*
 * Drives the render plugin through whole app updates on a fake back end, then reads back what
 * reached it: upload counts, held images, the views and items of the last frame, UI draw data and
 * draw counts per window. Scene tests build their own FakeScene, change assets or components,
 * update and inspect the renderer, so the number of updates between steps is part of what they
 * check. The frame limiter's arithmetic and the viewport ray are tested as plain calls without an
 * app.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include <imgui.h>

#include "test_scene.hpp"

namespace engine {
namespace {

using fake::FakeScene;

/// A grey image of the size in the scene's store.
Handle<Image> add_grey_image(FakeScene& scene, std::uint32_t width, std::uint32_t height) {
    // The colour bytes are equal, so the channel order of the BGRA format can't affect the
    // expected value.
    const std::uint8_t grey[4] = {128, 128, 128, 255};
    return scene.app.resource<Assets<Image>>().add(
        Image::filled(width, height, ImageFormat::Bgra8UnormSrgb, grey));
}

TEST(RenderPlugin, AssetsReachTheBackEndOncePerChange) {
    FakeScene scene;
    auto& images = scene.app.resource<Assets<Image>>();
    const auto image = add_grey_image(scene, 4, 2);
    scene.spawn_quad({0, 0, 0}, image);
    scene.app.update();
    // The second update changes nothing; counts that stay at 1 show that uploads follow changes
    // and not frames.
    scene.app.update();
    EXPECT_EQ(scene.renderer->image_uploads, 1);
    EXPECT_EQ(scene.renderer->mesh_uploads, 1);
    ASSERT_EQ(scene.renderer->images.count(image), 1u);
    EXPECT_TRUE(scene.renderer->images.at(image).data.empty()) << "a plain image is its colour";
    EXPECT_EQ(scene.renderer->images.at(image).cleared_to(),
              (std::array<std::uint8_t, 4>{128, 128, 128, 255}));

    // 4 x 2 pixels at 4 bytes each make 32 bytes. Access through get_mut is what marks the asset
    // as changed, so the next update uploads it again.
    images.get_mut(image)->data.assign(32, 7);
    scene.app.update();
    EXPECT_EQ(scene.renderer->image_uploads, 2);
    EXPECT_EQ(scene.renderer->images.at(image).data[0], 7);
    EXPECT_FALSE(scene.renderer->images.at(image).cleared_to()) << "pixels, not the colour";

    // Removal has to reach the back end too, or its copy of the image would outlive the asset.
    images.remove(image);
    scene.app.update();
    EXPECT_TRUE(scene.renderer->images.empty());
    // The material still names the image: the quad draws untextured.
    const auto& frame = scene.renderer->last_frame;
    // These assertions stop the test before an index into an empty vector.
    ASSERT_EQ(frame.size(), 1u);
    ASSERT_EQ(frame[0].views.size(), 1u);
    ASSERT_EQ(frame[0].views[0].items.size(), 1u);
    EXPECT_FALSE(frame[0].views[0].items[0].image);
}

TEST(RenderPlugin, AnImageReplacedInOneFrameIsFreedBeforeTheNewOneIsMade) {
    FakeScene scene;
    auto& images = scene.app.resource<Assets<Image>>();
    const auto old_image = add_grey_image(scene, 4, 2);
    const Entity quad = scene.spawn_quad({0, 0, 0}, old_image);
    scene.app.update();
    // The high-water mark starts at one image, so a later value of 2 can come only from the swap
    // below.
    ASSERT_EQ(scene.renderer->most_images_held, 1u);

    // A screen shown again: its texture goes and a new one comes in one frame.
    images.remove(old_image);
    const auto new_image = add_grey_image(scene, 4, 2);
    auto& materials = scene.app.resource<Assets<StandardMaterial>>();
    // The quad's entity leads to its material, which still names the removed image until this
    // assignment.
    materials.get_mut(scene.app.world().get<MeshMaterial3d>(quad)->material)->base_color_texture =
        new_image;
    scene.app.update();
    // Creating the new image before freeing the old one would leave one image in the map but raise
    // this peak to 2, so the peak proves the order and the two checks below prove the result.
    EXPECT_EQ(scene.renderer->most_images_held, 1u);
    EXPECT_EQ(scene.renderer->images.size(), 1u);
    EXPECT_EQ(scene.renderer->images.count(new_image), 1u);
}

TEST(RenderPlugin, LentPixelsAndChangedRowsAreUploadedOnceAndLetGo) {
    FakeScene scene;
    auto& images = scene.app.resource<Assets<Image>>();
    // 1 x 2 pixels at 4 bytes each need 8 bytes, the size of the lent buffer below.
    const auto image = add_grey_image(scene, 1, 2);
    scene.spawn_quad({0, 0, 0}, image);
    scene.app.update();
    // Later checks count from here, so the first upload of the grey image doesn't matter.
    const int uploads = scene.renderer->image_uploads;

    auto owner = std::make_shared<const std::vector<std::uint8_t>>(8, 5);
    // A weak pointer sees when the buffer is released without keeping it alive itself.
    const std::weak_ptr<const void> watch = owner;
    Image& lent = *images.get_mut(image);
    lent.lent = LentPixels{owner, *owner};
    lent.changed_area = ImageArea{0, 1, 2, 1};
    // With the test's own reference dropped, the image holds the last one. The buffer therefore
    // lives until the plugin has uploaded it and lets go.
    owner.reset();
    scene.app.update();
    EXPECT_EQ(scene.renderer->image_uploads, uploads + 1);
    const Image& uploaded = scene.renderer->images.at(image);
    // The back end's image has the bytes in its own data although the lender's buffer is already
    // gone, so they were copied during the upload.
    EXPECT_EQ(uploaded.data, std::vector<std::uint8_t>(8, 5));
    EXPECT_EQ(uploaded.changed_area, (ImageArea{0, 1, 2, 1}));
    EXPECT_TRUE(watch.expired()) << "the lender has its buffer back";
    // The stored asset loses both marks after the upload; a mark left behind would describe pixels
    // that have already been sent.
    EXPECT_FALSE(images.get(image)->lent);
    EXPECT_FALSE(images.get(image)->changed_area);
    // Letting go is no change of its own.
    scene.app.update();
    // Had clearing the two marks counted as a change, this update would have raised the count
    // again.
    EXPECT_EQ(scene.renderer->image_uploads, uploads + 1);
}

TEST(RenderPlugin, FrameCarriesCameraMeshesLinesAndUi) {
    FakeScene scene;
    const std::uint8_t px[4] = {1, 2, 3, 4};
    const auto image = scene.app.resource<Assets<Image>>().add(
        Image::filled(1, 1, ImageFormat::Rgba8UnormSrgb, px));
    const Entity quad = scene.spawn_quad({1, 2, 0}, image);
    // Gizmo lines are queued before the update that draws them, and that update uses them up.
    scene.app.resource<Gizmos>().line({0, 0, 0}, {1, 0, 0}, Color::srgb_u8(0, 128, 0));
    scene.app.update();

    const auto& frame = scene.renderer->last_frame;
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].window, scene.window);
    EXPECT_TRUE(frame[0].ui);
    ASSERT_EQ(frame[0].views.size(), 1u);
    const ViewDraw& view = frame[0].views[0];
    // The view matrix is the inverse of the camera's world matrix. The comparison is exact, so
    // both sides must come from the same GlobalTransform.
    EXPECT_EQ(view.view,
              glm::inverse(scene.app.world().get<GlobalTransform>(scene.camera)->matrix));
    ASSERT_EQ(view.items.size(), 1u);
    EXPECT_EQ(view.items[0].image, image);
    EXPECT_EQ(view.items[0].model, scene.app.world().get<GlobalTransform>(quad)->matrix);
    EXPECT_TRUE(view.items[0].cull_back);
    // One line arrives as two vertices.
    ASSERT_EQ(view.lines.size(), 2u);
    // 128 / 255 is about 0.502, and ((0.502 + 0.055) / 1.055) ^ 2.4 gives about 0.2159. The colour
    // is converted before it reaches the back end.
    EXPECT_NEAR(view.lines[0].color.g, 0.2159f, 1e-3f);  // sRGB 128 in linear light
    EXPECT_NE(scene.renderer->last_ui, nullptr);

    // Lines last one frame.
    scene.app.update();
    EXPECT_TRUE(scene.renderer->last_frame[0].views[0].lines.empty());

    // An inactive camera draws nothing.
    scene.app.world().get<Camera>(scene.camera)->active = false;
    scene.app.update();
    EXPECT_TRUE(scene.renderer->last_frame[0].views.empty());
}

TEST(RenderPlugin, AWindowIsDrawnOnlyWhenAnInputOfItsPictureChanged) {
    struct Parts {
        Entity quad;
        Handle<Image> image;
    };
    // Cases hold one change each and the number of draws it may cause. A count too high means
    // needless drawing, a count too low means a stale picture.
    const struct {
        const char* name;
        std::function<void(FakeScene&, Parts&)> change;
        int draws;  ///< of the primary window in the next three frames
    } cases[] = {
        {"nothing", [](FakeScene&, Parts&) {}, 0},
        {"a moved transform",
         [](FakeScene& s, Parts& p) { s.app.world().get<Transform>(p.quad)->translation.x = 1; }, 1},
        {"a texture upload",
         [](FakeScene& s, Parts& p) {
             // 32 bytes again fill the 4 x 2 image, so its size stays the same and only the pixels
             // differ.
             s.app.resource<Assets<Image>>().get_mut(p.image)->data.assign(32, 9);
         },
         1},
        {"a mesh upload",
         [](FakeScene& s, Parts& p) {
             const auto mesh = s.app.world().get<Mesh3d>(p.quad)->mesh;
             // Nothing is written: asking for mutable access is already enough to count as a
             // change.
             s.app.resource<Assets<Mesh>>().get_mut(mesh);
         },
         1},
        {"a material's colour",
         [](FakeScene& s, Parts& p) {
             const auto material = s.app.world().get<MeshMaterial3d>(p.quad)->material;
             s.app.resource<Assets<StandardMaterial>>().get_mut(material)->base_color =
                 Color::srgb_u8(1, 2, 3);
         },
         1},
        {"a camera's clear colour",
         [](FakeScene& s, Parts&) {
             s.app.world().get<Camera>(s.camera)->clear_color = Color::srgb_u8(9, 9, 9);
         },
         1},
        {"a despawned mesh", [](FakeScene& s, Parts& p) { s.app.world().despawn(p.quad); }, 1},
        // Drawn with the line, then again without it.
        {"a line for one frame",
         [](FakeScene& s, Parts&) { s.app.resource<Gizmos>().line({0, 0, 0}, {1, 0, 0}, Color{}); },
         2},
        {"a UI node", [](FakeScene& s, Parts&) { s.app.world().spawn(Node{}, Text{"hello"}); }, 1},
        {"a new size",
         [](FakeScene& s, Parts&) {
             s.windows->push(window_event::Resized{s.window, {1000, 500}});
         },
         1},
        {"a lost picture",
         [](FakeScene& s, Parts&) { s.windows->push(window_event::Exposed{s.window}); }, 1},
        {"a new window elsewhere",
         [](FakeScene& s, Parts&) { s.app.world().spawn(Window{}); }, 0},
    };
    // A new scene per case keeps the draws of one change out of the count of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScene scene;
        Parts parts;
        parts.image = add_grey_image(scene, 4, 2);
        parts.quad = scene.spawn_quad({0, 0, 0}, parts.image);
        // The first frames draw while the pipelines compile.
        for (int i = 0; i < 4; ++i) {
            scene.app.update();
        }
        // Start-up draws are part of this baseline, so only the difference from it is compared.
        const int before = scene.renderer->window_draws[scene.window];
        scene.app.update();
        // Without this check a window that is drawn in each frame could be mistaken for one that
        // reacts to the change.
        EXPECT_EQ(scene.renderer->window_draws[scene.window], before) << "a still world";
        c.change(scene, parts);
        // Three updates give a change time to settle: the line case draws in the first, draws
        // again without the line in the second and must be still in the third.
        for (int i = 0; i < 3; ++i) {
            scene.app.update();
        }
        EXPECT_EQ(scene.renderer->window_draws[scene.window], before + c.draws);
    }
}

TEST(RenderPlugin, ANewWindowIsDrawnOnce) {
    FakeScene scene;
    for (int i = 0; i < 4; ++i) {
        scene.app.update();
    }
    // The scene's one camera targets the first window, so the new one gets its single draw without
    // a camera of its own.
    const Entity second = scene.app.world().spawn(Window{});
    for (int i = 0; i < 4; ++i) {
        scene.app.update();
    }
    EXPECT_EQ(scene.renderer->window_draws[second], 1);
}

TEST(RenderPlugin, CameraAspectFollowsItsWindow) {
    FakeScene scene;
    scene.app.update();
    EXPECT_FLOAT_EQ(scene.app.world().get<PerspectiveProjection>(scene.camera)->aspect_ratio,
                    1280.0f / 720.0f);
    // 1000 / 500 gives the ratio 2 expected below. The resize arrives as a window event, and one
    // update must carry it from the window to the camera's projection.
    scene.windows->push(window_event::Resized{scene.window, {1000, 500}});
    scene.app.update();
    EXPECT_FLOAT_EQ(scene.app.world().get<PerspectiveProjection>(scene.camera)->aspect_ratio, 2.0f);
}

TEST(RenderPlugin, AabbFollowsTheMesh) {
    FakeScene scene;
    const Entity quad = scene.spawn_quad({0, 0, 0});
    scene.app.update();
    ASSERT_NE(scene.app.world().get<Aabb>(quad), nullptr);
    // The box is stored as centre and half extents: corners at -0.5 and 0.5 give centre 0 and half
    // extent 0.5, and a flat quad has no depth.
    EXPECT_EQ(*scene.app.world().get<Aabb>(quad), (Aabb{{0, 0, 0}, {0.5f, 0.5f, 0}}));

    const auto handle = scene.app.world().get<Mesh3d>(quad)->mesh;
    // Moving the (0.5, 0.5) corner stretches x to -0.5..3, y to -0.5..1.5 and z to 0..2. The
    // centres become 1.25, 0.5 and 1, the half extents 1.75, 1 and 1.
    scene.app.resource<Assets<Mesh>>().get_mut(handle)->positions[2] = {3, 1.5f, 2};
    scene.app.update();
    EXPECT_EQ(*scene.app.world().get<Aabb>(quad), (Aabb{{1.25f, 0.5f, 1}, {1.75f, 1, 1}}));
}

TEST(RenderPlugin, DepthIsTestedOnlyWhereOneMeshCanHideAnother) {
    // The camera stands at (0, 0, 5) looking at the origin; quads are 1 x 1.
    const auto spawn_mesh = [](FakeScene& s, Mesh mesh, glm::vec3 at) {
        // Takes any mesh, unlike spawn_quad, and attaches no material; the mesh still counts for
        // the depth decision.
        s.app.world().spawn(Mesh3d{s.app.resource<Assets<Mesh>>().add(std::move(mesh))},
                            Transform::from_xyz(at.x, at.y, at.z));
    };
    // Depth testing may be left out only when no overlap is possible. Where that can't be shown,
    // as for a mesh without positions, the expected answer is true.
    const struct {
        const char* name;
        std::function<void(FakeScene&)> build;
        bool depth_test;
    } cases[] = {
        {"no mesh", [](FakeScene&) {}, false},
        {"one flat quad", [](FakeScene& s) { s.spawn_quad({0, 0, 0}); }, false},
        {"flat quads side by side",
         [](FakeScene& s) {
             // The quads span x from -1.1 to -0.1 and from 0.1 to 1.1, which leaves a gap of 0.2.
             s.spawn_quad({-0.6f, 0, 0});
             s.spawn_quad({0.6f, 0, 0});
         },
         false},
        {"a quad outside the window beside one in it",
         [](FakeScene& s) {
             s.spawn_quad({0, 0, 0});
             // At x = 50 and distance 5 the quad is far outside the view, so it can't hide
             // anything there.
             s.spawn_quad({50, 0, 0});
         },
         false},
        {"a quad partly behind another",
         [](FakeScene& s) {
             s.spawn_quad({0, 0, 0});
             // Seen from the camera, x / distance runs from -0.1 to 0.1 for the near quad and from
             // about -0.03 to 0.13 for the one at distance 6, so they overlap.
             s.spawn_quad({0.3f, 0, -1});
         },
         true},
        {"a quad beside another on the window, though farther",
         [](FakeScene& s) {
             s.spawn_quad({0, 0, 0});
             // This quad starts at x = 1 and distance 6, about 0.17, beyond the near quad's edge
             // at 0.1. Differing depths alone don't call for the test.
             s.spawn_quad({1.5f, 0, -1});
         },
         false},
        {"a curved mesh",
         [&](FakeScene& s) {
             Mesh bent = fake::quad_mesh();
             // Lifting one corner takes the mesh out of its plane, so parts of it could hide other
             // parts.
             bent.positions[2].z = 0.2f;
             spawn_mesh(s, std::move(bent), {0, 0, 0});
         },
         true},
        {"a quad in the camera's plane",
         [](FakeScene& s) { s.spawn_quad({0, 0, 5}); }, true},
        {"a mesh without positions", [&](FakeScene& s) { spawn_mesh(s, Mesh{}, {0, 0, 0}); },
         true},
        {"a line",
         [](FakeScene& s) {
             s.spawn_quad({0, 0, 0});
             // The quad alone would need no test; the line is what turns it on, even in the quad's
             // own plane.
             s.app.resource<Gizmos>().line({0, 0, 0}, {1, 0, 0}, Color{});
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScene scene;
        c.build(scene);
        scene.app.update();
        const auto& frame = scene.renderer->last_frame;
        ASSERT_EQ(frame.size(), 1u);
        ASSERT_EQ(frame[0].views.size(), 1u);
        EXPECT_EQ(frame[0].views[0].depth_test, c.depth_test);
    }
}

TEST(RenderPlugin, PipelineCacheCountsDown) {
    FakeScene scene;
    // Two pipelines wait before the first update. The fake lets one finish in that update, and
    // none may be left after the third.
    EXPECT_EQ(scene.app.resource<PipelineCache>().waiting_count(), 2u);
    scene.app.update();
    EXPECT_EQ(scene.app.resource<PipelineCache>().waiting_count(), 1u);
    scene.app.update();
    scene.app.update();
    EXPECT_EQ(scene.app.resource<PipelineCache>().waiting_count(), 0u);
}

TEST(RenderPlugin, UiTextIsDrawnAsGivenNotAsAFormat) {
    FakeScene scene;
    // Visible glyphs only: ImGui emits one quad (4 vertices) per drawn glyph.
    const std::string text = "%s%d%%%n";
    // The text has 8 characters, so 32 vertices are expected. Read as a format string, it would
    // fetch arguments that don't exist and shrink \"%%\" to one glyph.
    const Entity node = scene.app.world().spawn(Node{}, Text{text});
    scene.app.update();
    ImDrawData* data = scene.renderer->last_ui;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->TotalVtxCount, static_cast<int>(text.size()) * 4);

    // The shadow draws the glyphs a second time, which doubles the count from 4 to 8 vertices per
    // character.
    scene.app.world().insert(node, TextShadow{});
    scene.app.update();
    EXPECT_EQ(scene.renderer->last_ui->TotalVtxCount, static_cast<int>(text.size()) * 8);
}

TEST(FrameLimiter, PeriodFollowsTheRefreshRate) {
    struct Case {
        std::optional<std::uint32_t> millihertz;
        std::int64_t nanoseconds;
    };
    // An absent or zero rate falls back to 60 Hz. Otherwise the period is 10^12 / millihertz with
    // the fraction cut off: 120,000 gives 8,333,333 ns.
    const Case cases[] = {
        {std::nullopt, 16'666'666}, {0, 16'666'666}, {120'000, 8'333'333}, {59'940, 16'683'350}};
    for (const Case& c : cases) {
        // In the trace an absent rate shows as the largest 32-bit number, because -1 is converted
        // to unsigned.
        SCOPED_TRACE(c.millihertz.value_or(-1));
        EXPECT_EQ(frame_period(c.millihertz).count(), c.nanoseconds);
    }
}

TEST(FrameLimiter, AFrameMovesTowardItsInputsBySixteenthsOfAPeriod) {
    using std::chrono::microseconds;
    // A sixth of the period is 2,667 us; a sixteenth 1,000 us.
    const auto period = std::chrono::milliseconds(16);
    // The wait runs from an input to the frame that reads it; a negative shift starts frames
    // sooner. Around the target of 2,667 us lies a band of 1,000 us either way, so 1,700 and 3,600
    // stay while 1,600 and 3,700 move.
    const struct {
        const char* name;
        std::int64_t wait_us;
        std::int64_t shift_us;
    } cases[] = {
        {"came just after the last frame began: sooner", 15'900, -1'000},
        {"came well before: sooner", 3'700, -1'000},
        {"about a sixth before: stays", 3'600, 0},
        {"just before, within the jitter: stays", 1'700, 0},
        {"just before the frame: later", 1'600, 1'000},
        {"as it began: later", 0, 1'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_shift_toward_input(microseconds(c.wait_us), period),
                  microseconds(c.shift_us));
    }
    // Of several waits in one frame the shortest is kept. It is noted second here, so keeping the
    // first or the last would fail.
    FrameLimiter limiter;
    limiter.note_input_wait(microseconds(9'000));
    limiter.note_input_wait(microseconds(2'000));
    limiter.note_input_wait(microseconds(5'000));
    EXPECT_EQ(limiter.input_wait, microseconds(2'000));
}

TEST(Camera, ViewportToWorldUsesTheDrawMatrices) {
    const Transform t = Transform::from_xyz(0, 0, 5).looking_at(glm::vec3(0.0f), {0, 1, 0});
    const GlobalTransform g{t.compute_matrix()};
    PerspectiveProjection p;
    p.aspect_ratio = 2.0f;
    // 200 x 100 matches the aspect ratio of 2 set above; pixel (100, 50) is then the exact centre.
    const glm::vec2 size{200.0f, 100.0f};

    const auto centre = viewport_to_world(g, p, size, {100.0f, 50.0f});
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->direction.z, -1.0f, 1e-5f);
    // The ray starts 0.1 in front of the camera, at 5 - 0.1 = 4.9, and not at the eye itself.
    EXPECT_NEAR(centre->origin.z, 4.9f, 1e-4f);

    // The top edge of the viewport: up by half the vertical field of view.
    const auto top = viewport_to_world(g, p, size, {100.0f, 0.0f});
    ASSERT_TRUE(top);
    EXPECT_NEAR(std::atan2(top->direction.y, -top->direction.z), p.fov / 2.0f, 1e-5f);
    // Where the ray meets z = 0, projecting it back lands on the same pixel.
    const glm::vec3 hit = top->at(-top->origin.z / top->direction.z);
    // The hit point goes through the same projection and view that drawing uses. Pixel row 0 must
    // come back as y / w = 1, since clip space points up while pixel rows count down.
    const glm::vec4 clip = p.matrix() * glm::inverse(g.matrix) * glm::vec4(hit, 1.0f);
    EXPECT_NEAR(clip.y / clip.w, 1.0f, 1e-4f);

    // A viewport without width has no ray, and the call must say so instead of dividing by zero.
    EXPECT_FALSE(viewport_to_world(g, p, {0.0f, 100.0f}, {0.0f, 0.0f}));
}

}  // namespace
}  // namespace engine
