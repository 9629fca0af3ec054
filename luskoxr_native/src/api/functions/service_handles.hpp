#pragma once

#include <string_view>

#include "api/codec/handle_kind.hpp"
#include "api/runtime/call_function.hpp"
#include "api/runtime/handle_table.hpp"
#include "api/runtime/quat_handles.hpp"
#include "api/services/ar_bridge_service.hpp"
#include "api/services/glasses_service.hpp"
#include "api/services/skyloom_display_setup_manager.hpp"
#include "api/services/socket_service.hpp"
#include "api/services/virtual_display_service.hpp"

// The handle tables of the services: one per type, made on first use and
// never destroyed, so threads still running at exit never meet a dead table.
// The orientations' table comes with them, so the entries see every table.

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

}  // namespace luskoxr_native
