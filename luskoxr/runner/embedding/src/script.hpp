#pragma once

#include <optional>
#include <string>

#include <windows.h>

#include "embedding/embedding.h"

namespace embedding {

/// What tests make the stand-in do; the defaults behave like a working
/// embedding that handles no top-level message and records nowhere.
struct Script {
  EmbeddingFailure failure = EMBEDDING_FAIL_NOTHING;
  std::optional<UINT> handled_message;
  LRESULT handled_result = 0;
  std::wstring record_path;
};

/// The override when one is set, else the script of the environment now.
[[nodiscard]] Script current_script();
void override_script(std::optional<Script> script);

}  // namespace embedding
