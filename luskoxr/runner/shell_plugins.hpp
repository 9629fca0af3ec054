#pragma once

#include "embedding/engine.hpp"

namespace luskoxr {

/// Registers the shell's plugins with the engine, each through the registrar
/// of its name, in a fixed order.
void register_shell_plugins(embedding::Engine& engine);

}  // namespace luskoxr
