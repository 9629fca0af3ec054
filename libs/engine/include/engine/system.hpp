#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class World;

/// Where a system came from, for the one line printed when it cannot run.
struct SystemInfo {
    std::string name;  ///< "file:line #n", the add_systems call and the place in it
    std::string plugin;
    std::string schedule;
};

/// One added system (or run condition, R = bool). Its parameters are resolved
/// on the first run, not when it is added, so a plugin may use event and
/// resource types that a later plugin registers.
template <typename R>
class SystemBase {
  public:
    virtual ~SystemBase() = default;
    virtual R run(World& world) = 0;
    const SystemInfo& info() const { return info_; }
    void set_info(SystemInfo info) { info_ = std::move(info); }

  private:
    SystemInfo info_;
};

/// A registered one-shot system, run through Commands::run_system or
/// World::run_system.
struct SystemId {
    std::uint32_t value = 0;
    bool operator==(const SystemId&) const = default;
};

/// "file.cpp:42", the short form of a place in the source.
std::string source_name(const char* file, unsigned line);

/// Stops the program at once with one line naming the system and the type it
/// needs: running on without a registered type would only fail later and less
/// clearly.
[[noreturn]] void fail_missing(const SystemInfo& system, std::string_view what,
                               std::string_view type_name);

/// As fail_missing, for a resource asked for outside a system.
[[noreturn]] void fail_missing_resource(std::string_view type_name);

}  // namespace engine
