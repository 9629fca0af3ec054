#pragma once

#include <string>

#include "common_skf/debug_form.hpp"
#include "engine/entity.hpp"

/// Records that hold an entity (`camera: Some(4v1)`) print it in the
/// entity's one diagnostic form.
template <>
struct common_skf::DebugForm<engine::Entity> {
    static void write(std::string& out, engine::Entity e) { out.append(engine::to_string(e)); }
};
