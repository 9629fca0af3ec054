// Implements: the firebase_core plugin's registration function, which records
// the registration through the registrar. Lacks: Firebase app initialisation.
#include "plugins/registration_functions.h"

extern "C" void FirebaseCorePluginCApiRegisterWithRegistrar(EmbeddingRegistrar* registrar) {
  embedding_registrar_record_registration(registrar, __func__);
}
