// GMCP ops: whether GMCP is active on the own session, and messages, module
// use and merge keys queued for the runtime's GMCP producer.

#include <fmt/format.h>

#include "core/ops/capability_gate.h"
#include "core/ops/op_args.h"
#include "core/ops/gmcp_name.h"
#include "core/ops/op_families.h"

namespace korvel::ops {
namespace {

using session::RuntimeAction;

void throw_error(v8::Isolate* isolate, std::string message) {
  throw_op_error(isolate, OpError::from(StoreOpError{std::move(message)}));
}

// The "gmcp-send" gate of the outbound ops; refused as a store error whose
// text is the capability refusal.
bool may_send(v8::Isolate* isolate, const KorvelOpState& state) {
  if (auto refused = gate(state, Capability::GmcpSend)) {
    throw_error(isolate, refused->message());
    return false;
  }
  return true;
}

std::optional<std::string> valid_name(v8::Isolate* isolate, std::string_view name) {
  auto checked = validate_gmcp_name(name);
  if (!checked) {
    throw_error(isolate, checked.error().message());
    return std::nullopt;
  }
  return std::move(*checked);
}

void op_korvel_gmcp_enabled(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto& state = korvel_op_state(isolate);
  if (!state.grants.has(Capability::InteropRead)) {
    return throw_op_error(isolate, OpError::from(NotCapable(kGmcpInteropReadWord)));
  }
  info.GetReturnValue().Set(state.session.gmcp_enabled && state.session.gmcp_enabled->load());
}

void op_korvel_gmcp_send(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto name = to_text(isolate, info[0], TextRule::Convert);
  if (!name) return;
  // No data for null and undefined; a string is the data; anything else is
  // taken as an empty data text.
  std::optional<std::string> data;
  if (info[1]->IsString()) {
    data = utf8(isolate, info[1].As<v8::String>());
  } else if (!info[1]->IsNullOrUndefined()) {
    data = std::string();
  }
  auto& state = korvel_op_state(isolate);
  if (!may_send(isolate, state)) return;
  auto trimmed = valid_name(isolate, *name);
  if (!trimmed) return;
  RuntimeAction::GmcpSend action{session::share_text(std::move(*trimmed)), std::nullopt};
  if (data) action.data = session::share_text(std::move(*data));
  queue_own_action(state, std::move(action));
}

void op_korvel_gmcp_enable_module(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto name = to_text(isolate, info[0], TextRule::Convert);
  if (!name) return;
  auto version = to_i32(isolate, info[1]);
  if (!version) return;
  auto& state = korvel_op_state(isolate);
  if (!may_send(isolate, state)) return;
  auto trimmed = valid_name(isolate, *name);
  if (!trimmed) return;
  const auto v = static_cast<std::uint32_t>(*version);
  queue_own_action(state, RuntimeAction::GmcpEnableModule{session::share_text(std::move(*trimmed)), state.isolate,
                                                          v == 0 ? 1u : v});
}

void op_korvel_gmcp_disable_module(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto name = to_text(isolate, info[0], TextRule::Convert);
  if (!name) return;
  auto& state = korvel_op_state(isolate);
  if (!may_send(isolate, state)) return;
  auto trimmed = valid_name(isolate, *name);
  if (!trimmed) return;
  queue_own_action(state, RuntimeAction::GmcpDisableModule{session::share_text(std::move(*trimmed)), state.isolate});
}

void op_korvel_gmcp_merge_keys(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto names = to_string_list(isolate, info[0]);
  if (!names) return;
  auto& state = korvel_op_state(isolate);
  if (!may_send(isolate, state)) return;
  if (names->empty()) return;
  std::vector<std::string> trimmed;
  trimmed.reserve(names->size());
  for (const auto& name : *names) {
    auto checked = valid_name(isolate, name);
    if (!checked) return;  // the first invalid name decides; nothing is queued
    trimmed.push_back(std::move(*checked));
  }
  queue_own_action(state, RuntimeAction::GmcpMergeKeys{session::share_texts(std::move(trimmed))});
}

}  // namespace

OpFamily gmcp_ops() {
  return {
      {"op_korvel_gmcp_enabled", op_korvel_gmcp_enabled, nullptr},
      {"op_korvel_gmcp_send", op_korvel_gmcp_send, nullptr},
      {"op_korvel_gmcp_enable_module", op_korvel_gmcp_enable_module, nullptr},
      {"op_korvel_gmcp_disable_module", op_korvel_gmcp_disable_module, nullptr},
      {"op_korvel_gmcp_merge_keys", op_korvel_gmcp_merge_keys, nullptr},
  };
}

}  // namespace korvel::ops
