#pragma once

// The program extensions of one script isolate: `korvel_ops`, `korvel_mapper`
// and whatever the session's widget-extension factory adds, with the
// isolate's own function-handle list and its instance number. The script
// engine builds this once for every isolate it creates, at session start and
// at every rebuild.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ops/korvel_grants.h"
#include "core/ops/korvel_op_state.h"
#include "core/ops/script_mapper_handle.h"
#include "script/js_runtime/extension.h"

namespace korvel::ops {

inline constexpr std::string_view kKorvelMapperExtension = "korvel_mapper";
inline constexpr std::string_view kKorvelMapperEntry = "ext:korvel_mapper/mapper.ts";

// Returns the extensions the session's user interface contributes (the
// widgets extension); called once per isolate. Empty: none.
using WidgetExtensionFactory = std::function<std::vector<script::js_runtime::Extension>()>;

struct IsolateExtensions {
  std::vector<script::js_runtime::Extension> extensions;  // in installation order
  SharedFunctionHandles function_handles;
  std::uint64_t instance = 0;
};

// Takes the next isolate instance number: one counter for the whole process,
// starting at 1, never reused while the program runs.
std::uint64_t next_isolate_instance();

IsolateExtensions build_isolate_extensions(const SessionHandles& session, session::SessionId session_id,
                                           const IsolateId& isolate, const KorvelGrants& grants,
                                           std::string data_dir, const WidgetExtensionFactory& widgets,
                                           SharedScriptMapper mapper = nullptr);

// The mapper extension: its ops, its entry module (the `mapper` global and
// the `Area` class) and the op state that hands the isolate the session's
// map, when the session has one (null: none).
script::js_runtime::Extension korvel_mapper_extension(SharedScriptMapper mapper);

}  // namespace korvel::ops
