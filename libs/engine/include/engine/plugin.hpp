#pragma once

namespace engine {

class App;

/// One feature of the program. build() runs at once when the plugin is
/// added and only registers, top to bottom: resources, events, then systems
/// per schedule with their run conditions. App::add_plugin takes any type
/// with such a build; deriving from Plugin is only needed to hold plugins
/// by pointer.
class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual void build(App& app) const = 0;
};

}  // namespace engine
