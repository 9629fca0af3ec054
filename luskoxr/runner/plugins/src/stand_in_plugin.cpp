// Implements: a plugin's registration function, which records the
// registration through the registrar. Lacks: the plugin itself (channels,
// native work). Compiled once per plugin DLL with REGISTRATION_FUNCTION set
// to the name of its function.
#define PLUGIN_BUILDING_DLL
#include "plugins/registration_functions.h"

#define PLUGIN_TEXT(name) #name
#define PLUGIN_NAME_TEXT(name) PLUGIN_TEXT(name)

extern "C" void REGISTRATION_FUNCTION(EmbeddingRegistrar* registrar) {
  embedding_registrar_record_registration(registrar, PLUGIN_NAME_TEXT(REGISTRATION_FUNCTION));
}
