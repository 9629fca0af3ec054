#pragma once

#include <optional>

#include "engine/asset.hpp"
#include "engine/render/color.hpp"
#include "engine/render/image.hpp"

namespace engine {

enum class AlphaMode : std::uint8_t { Opaque, Blend };
enum class Face : std::uint8_t { Front, Back };

/// The standard material (an asset). The renderer draws it unlit: base
/// colour times the texture. The lighting fields are kept for the scenes
/// that set them; this renderer has no lights or fog.
struct StandardMaterial {
    Color base_color = Color::white();
    /// Not owning: a removed image leaves the material drawing untextured.
    std::optional<Handle<Image>> base_color_texture;
    bool unlit = false;
    float reflectance = 0.5f;
    float perceptual_roughness = 0.5f;
    float metallic = 0.0f;
    float ior = 1.5f;
    float parallax_depth_scale = 0.1f;
    float max_parallax_layer_count = 16.0f;
    bool fog_enabled = true;
    AlphaMode alpha_mode = AlphaMode::Opaque;
    std::optional<Face> cull_mode = Face::Back;
};

/// The material an entity is drawn with (a component).
struct MeshMaterial3d {
    Handle<StandardMaterial> material;
    bool operator==(const MeshMaterial3d&) const = default;
};

}  // namespace engine
