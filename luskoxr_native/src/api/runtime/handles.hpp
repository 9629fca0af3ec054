#pragma once

#include <string_view>

#include "api/runtime/call_function.hpp"
#include "api/runtime/handle_kind.hpp"
#include "api/runtime/handle_table.hpp"
#include "api/services/ar_bridge_service.hpp"
#include "api/services/glasses_service.hpp"
#include "api/services/skyloom_display_setup_manager.hpp"
#include "api/services/socket_service.hpp"
#include "api/services/virtual_display_service.hpp"
#include "ar_bridge/quat.hpp"

// The library's handle tables: one per type, made on first use and never
// destroyed, so threads still running at exit never meet a dead table.

namespace luskoxr_native {

/// The kind and the name of a type lent out by handle.
template <typename T>
struct HandleType;

template <>
struct HandleType<ArBridgeService> {
    static constexpr HandleKind kind = HandleKind::ArBridgeService;
    static constexpr std::string_view name = "ArBridgeService";
};
template <>
struct HandleType<SkyloomDisplaySetupManager> {
    static constexpr HandleKind kind = HandleKind::SkyloomDisplaySetupManager;
    static constexpr std::string_view name = "SkyloomDisplaySetupManager";
};
template <>
struct HandleType<GlassesService> {
    static constexpr HandleKind kind = HandleKind::GlassesService;
    static constexpr std::string_view name = "GlassesService";
};
template <>
struct HandleType<SocketService> {
    static constexpr HandleKind kind = HandleKind::SocketService;
    static constexpr std::string_view name = "SocketService";
};
template <>
struct HandleType<VirtualDisplay> {
    static constexpr HandleKind kind = HandleKind::VirtualDisplay;
    static constexpr std::string_view name = "VirtualDisplay";
};

/// The table of a service type; calls take its objects' locks.
template <typename T>
HandleTable<LockedObject<T>>& handle_table() {
    static auto* table = new HandleTable<LockedObject<T>>(HandleType<T>::name);
    return *table;
}

/// Orientations have no functions, so nothing locks them.
inline HandleTable<ar_bridge::Quat>& quat_handles() {
    static auto* table = new HandleTable<ar_bridge::Quat>("Quat");
    return *table;
}

}  // namespace luskoxr_native
