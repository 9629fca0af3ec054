/*
 * Checks that a handle only names an asset and does not own it, and that an asset's version grows
 * through mutable access alone. Assets are added, looked up and removed through their handles, and
 * a removed one stays unreachable even when its slot is filled again.
 */
#include "engine/asset.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Image {
    std::vector<unsigned char> pixels;
};
struct Material {
    engine::Handle<Image> image;
};

TEST(Assets, AMaterialsImageHandleDoesNotKeepTheImage) {
    engine::Assets<Image> images;
    engine::Assets<Material> materials;
    const auto image = images.add(Image{std::vector<unsigned char>(1024)});
    const auto material = materials.add(Material{image});
    ASSERT_TRUE(images.remove(image));
    EXPECT_EQ(images.size(), 0u);
    const Material* m = materials.get(material);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(images.get(m->image), nullptr);
    // The slot is reused, but the old handle does not find the new image.
    const auto next = images.add(Image{});
    EXPECT_EQ(next.index, image.index);
    EXPECT_FALSE(images.contains(image));
    EXPECT_FALSE(images.remove(image));
}

TEST(Assets, GetMutMarksTheAssetModified) {
    engine::Assets<Image> images;
    const auto h = images.add(Image{});
    const auto added = images.version(h);
    // Reading through get must leave the version as it was.
    images.get(h);
    EXPECT_EQ(images.version(h), added);
    Image* image = images.get_mut(h);
    ASSERT_NE(image, nullptr);
    image->pixels.push_back(1);
    EXPECT_GT(images.version(h), added);
    // No asset was ever added at index 7; an unknown handle reports version 0.
    EXPECT_EQ(images.version(engine::Handle<Image>{7, 0}), 0u);
}

}  // namespace
