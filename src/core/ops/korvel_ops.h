#pragma once

// The `korvel_ops` extension: the 96 host operations through which scripts act
// on their session, the entry module `ext:korvel_ops/korvel.ts` that turns
// them into the `korvel:core` api, and the initialiser of its op state.

#include <array>
#include <string_view>

#include "core/ops/korvel_op_state.h"
#include "core/ops/op_table.h"
#include "script/js_runtime/extension.h"

namespace korvel::ops {

inline constexpr std::string_view kKorvelOpsExtension = "korvel_ops";
inline constexpr std::string_view kKorvelOpsEntry = "ext:korvel_ops/korvel.ts";
// Every op, one row each, in registration order.
extern const std::array<OpRow, 96> kKorvelOps;

// The extension for one isolate; its initialiser puts `state` into the
// runtime's op state.
script::js_runtime::Extension korvel_ops_extension(KorvelOpState state);

// The entry module's JavaScript (transpiled from korvel.ts at build time).
std::string_view korvel_entry_module_js();

// The modules the entry module imports: run-time automations, the user's
// saved automations and the server's variables.
inline constexpr std::string_view kKorvelAutomationsModule = "ext:korvel_ops/automations.ts";
inline constexpr std::string_view kKorvelUserAutomationsModule = "ext:korvel_ops/user_automations.ts";
inline constexpr std::string_view kKorvelVarsModule = "ext:korvel_ops/vars.ts";
std::string_view korvel_automations_module_js();
std::string_view korvel_user_automations_module_js();
std::string_view korvel_vars_module_js();

// korvel-core.d.ts: the declarations of the same surface, written into the
// user's editor workspace so editors type-check scripts against it.
inline constexpr std::string_view kKorvelCoreDeclarationsFile = "korvel-core.d.ts";
std::string_view korvel_core_declarations();
// korvel-mapper.d.ts, its sibling that korvel-core.d.ts references: the map
// api's global types.
inline constexpr std::string_view kKorvelMapperDeclarationsFile = "korvel-mapper.d.ts";
std::string_view korvel_mapper_declarations();

}  // namespace korvel::ops
