// Settings, package parameter and data-directory ops: read-only facts about
// the isolate's surroundings.

#include <nlohmann/json.hpp>

#include "core/config/settings.h"
#include "core/ops/json_value.h"
#include "core/ops/op_bodies.h"
#include "core/ops/param_identity.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {

v8::Local<v8::Value> current_settings(OpCall& call) {
  const auto& settings = call.state.session.script_settings;
  const Json json = settings ? settings->to_json() : config::ScriptSettings{}.to_json();
  return json_to_v8(call.isolate, json);
}

// A plain value stored for the server first, else a secret; null when
// neither is there or the caller may not read them.
v8::Local<v8::Value> param_get(OpCall& call, std::string_view specifier, std::string_view key) {
  auto* isolate = call.isolate;
  const KorvelOpState& state = call.state;
  if (!may_read_params(state, specifier, calling_params_package(isolate))) return v8::Null(isolate);
  const auto& params = state.session.params;
  if (!params) return v8::Null(isolate);
  const std::string_view server = state.session.server_name ? std::string_view(*state.session.server_name) : "";
  if (params->value) {
    if (auto value = params->value(server, specifier, key)) return json_to_v8(isolate, *value);
  }
  if (params->secret) {
    if (auto secret = params->secret(server, specifier, key)) return script::js_runtime::v8_text_or_empty(isolate, *secret);
  }
  return v8::Null(isolate);
}

v8::Local<v8::Value> data_directory(OpCall& call) {
  return script::js_runtime::v8_text_or_empty(call.isolate, call.state.data_dir);
}

}  // namespace korvel::ops
