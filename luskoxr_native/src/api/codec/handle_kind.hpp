#pragma once

#include <cstdint>

namespace luskoxr_native {

/// The native object types the user interface holds by opaque handle.
enum class HandleKind : std::uint8_t {
    ArBridgeService,
    SkyloomDisplaySetupManager,
    GlassesService,
    Quat,
    SocketService,
    VirtualDisplay,
};

/// The size hint sent with every new handle of a kind. The user interface
/// only passes it to its garbage collector; fixed numbers keep replies
/// byte-exact whatever the objects' real sizes.
constexpr std::int32_t handle_size_hint(HandleKind kind) {
    switch (kind) {
        case HandleKind::ArBridgeService:
            return 104;
        case HandleKind::SkyloomDisplaySetupManager:
            return 176;
        case HandleKind::GlassesService:
            return 64;
        case HandleKind::Quat:
            return 80;
        case HandleKind::SocketService:
            return 88;
        case HandleKind::VirtualDisplay:
            return 64;
    }
    return 0;
}

}  // namespace luskoxr_native
