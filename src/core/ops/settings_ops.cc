// Settings, package parameter and data-directory ops: read-only facts about
// the isolate's surroundings.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/config/settings.h"
#include "core/ops/json_value.h"
#include "core/ops/op_args.h"
#include "core/ops/op_families.h"
#include "core/ops/param_identity.h"

namespace korvel::ops {
namespace {

void op_korvel_get_settings(const Args& info) {
  auto* isolate = info.GetIsolate();
  const auto& settings = korvel_op_state(isolate).session.script_settings;
  const Json json = settings ? settings->to_json() : config::ScriptSettings{}.to_json();
  info.GetReturnValue().Set(json_to_v8(isolate, json));
}

void op_korvel_param_get(const Args& info) {
  auto* isolate = info.GetIsolate();
  const auto specifier = *to_text(isolate, info[0], TextRule::EmptyIfNotString);
  const auto key = *to_text(isolate, info[1], TextRule::EmptyIfNotString);
  auto& state = korvel_op_state(isolate);
  info.GetReturnValue().SetNull();
  if (!may_read_params(state, specifier, calling_params_package(isolate))) return;
  const auto& params = state.session.params;
  if (!params) return;
  const std::string_view server = state.session.server_name ? std::string_view(*state.session.server_name) : "";
  if (params->value) {
    if (auto value = params->value(server, specifier, key)) {
      info.GetReturnValue().Set(json_to_v8(isolate, *value));
      return;
    }
  }
  if (params->secret) {
    if (auto secret = params->secret(server, specifier, key)) info.GetReturnValue().Set(v8_text(isolate, *secret));
  }
}

void op_korvel_data_dir(const Args& info) {
  auto* isolate = info.GetIsolate();
  info.GetReturnValue().Set(v8_text(isolate, korvel_op_state(isolate).data_dir));
}

}  // namespace

OpFamily settings_ops() {
  return {
      {"op_korvel_param_get", op_korvel_param_get, nullptr},
      {"op_korvel_get_settings", op_korvel_get_settings, nullptr},
      {"op_korvel_data_dir", op_korvel_data_dir, nullptr},
  };
}

}  // namespace korvel::ops
