#include "settings/glass_state.hpp"

#include <algorithm>

namespace skyloom {

std::string glasses_file_name(std::string_view model_name) {
    std::string name(model_name);
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

std::string glass_state_store_name(std::string_view model_name) {
    return "glasses_state_" + glasses_file_name(model_name);
}

GlassState glass_state_default(std::string_view model_name) {
    GlassState state;
    state.name = glasses_file_name(model_name);
    return state;
}

common_skf::Store<GlassState> load_glass_state(std::string_view model_name,
                                               const platform::AppDataFolders& folders) {
    return common_skf::load_persistent(glass_state_store_name(model_name),
                                       glass_state_default(model_name), folders);
}

}  // namespace skyloom
