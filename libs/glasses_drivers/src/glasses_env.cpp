#include "glasses_drivers/glasses_env.hpp"

#include <memory>

namespace glasses_drivers {
namespace {

struct DefaultEnv {
    std::unique_ptr<HidApi> hidapi = make_hidapi();
    HidContext hid{*hidapi};
    std::unique_ptr<TcpConnector> tcp = make_tcp_connector();
    std::unique_ptr<platform::Clock> clock = platform::make_system_clock();
    GlassesEnv env{hid, *tcp, *clock};
};

}  // namespace

GlassesEnv& default_glasses_env() {
    // Deliberately never destroyed: detached bridge threads may still read
    // the glasses while static destructors run at exit.
    static DefaultEnv* const instance = new DefaultEnv();
    return instance->env;
}

}  // namespace glasses_drivers
