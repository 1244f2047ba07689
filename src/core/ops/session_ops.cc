// Session ops: the own session id, the live sessions and their profiles, and
// send, raw send, echo and reload on any session by id.

#include "core/runtime/registry.h"
#include "core/ops/capability_gate.h"
#include "core/ops/op_args.h"
#include "core/ops/op_families.h"
#include "core/ops/route_session_action.h"

namespace korvel::ops {
namespace {

using session::RuntimeAction;

void refuse(v8::Isolate* isolate, const NotCapable& refusal) { throw_op_error(isolate, OpError::from(refusal)); }

void op_korvel_get_current_session(const Args& info) {
  info.GetReturnValue().Set(korvel_op_state(info.GetIsolate()).session_id);
}

// Fast entries run from optimised code. Their receiver is the call's `this`
// (undefined for a bare call, which has no isolate to ask), so the isolate
// comes from the thread. Only ops that cannot fail have one: in V8 10.2 an
// exception thrown by the generic entry after a fast entry's fallback escapes
// the script's own try/catch.
std::uint32_t op_korvel_get_current_session_fast(v8::Local<v8::Object> /*receiver*/) {
  return korvel_op_state(v8::Isolate::GetCurrent()).session_id;
}
const v8::CFunction kGetCurrentSessionFast = v8::CFunction::Make(op_korvel_get_current_session_fast);

void op_korvel_get_sessions(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto& state = korvel_op_state(isolate);
  if (auto refused = gate(state, Capability::ReachOthers)) return refuse(isolate, *refused);
  const auto ids = runtime::registry::session_ids();
  std::vector<v8::Local<v8::Value>> elements;
  elements.reserve(ids.size());
  for (const auto id : ids) elements.push_back(v8::Integer::NewFromUnsigned(isolate, id));
  info.GetReturnValue().Set(v8::Array::New(isolate, elements.data(), elements.size()));
}

void op_korvel_get_session_character(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto id = to_u32(isolate, info[0]);
  if (!id) return;
  auto& state = korvel_op_state(isolate);
  if (auto refused = gate_session(state, std::nullopt, *id)) return refuse(isolate, *refused);
  auto context = isolate->GetCurrentContext();
  auto out = v8::Object::New(isolate);
  if (auto entry = runtime::registry::get_runtime(*id)) {
    const auto& runtime = **entry;
    auto text = [&](const session::SharedText& t) { return v8_text(isolate, t ? std::string_view(*t) : ""); };
    // Data properties of a new object: no script setter runs, nothing can fail.
    out->CreateDataProperty(context, v8_text(isolate, "name"), text(runtime.character)).FromMaybe(false);
    out->CreateDataProperty(context, v8_text(isolate, "subtext"), text(runtime.subtext)).FromMaybe(false);
  }
  info.GetReturnValue().Set(out);
}

// send, send_raw and echo: (id, text), the op's own flag, then reach-others.
template <Capability kOwn, class Action>
void text_action_op(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto id = to_u32(isolate, info[0]);
  if (!id) return;
  auto text = to_text(isolate, info[1], TextRule::Convert);
  if (!text) return;
  auto& state = korvel_op_state(isolate);
  if (auto refused = gate_session(state, kOwn, *id)) return refuse(isolate, *refused);
  route_session_action(state, *id, Action{session::share_text(std::move(*text))});
}

void op_korvel_session_reload(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto id = to_u32(isolate, info[0]);
  if (!id) return;
  auto& state = korvel_op_state(isolate);
  if (auto refused = gate_session(state, std::nullopt, *id)) return refuse(isolate, *refused);
  route_session_action(state, *id, RuntimeAction::Reload{});
}

}  // namespace

// V8 10.2's fast calls take no strings, so the text ops have the generic
// entry only, as have the ops that can refuse (above).
OpFamily session_ops() {
  return {
      {"op_korvel_get_current_session", op_korvel_get_current_session, &kGetCurrentSessionFast},
      {"op_korvel_get_session_character", op_korvel_get_session_character, nullptr},
      {"op_korvel_get_sessions", op_korvel_get_sessions, nullptr},
      {"op_korvel_session_echo", text_action_op<Capability::Echo, RuntimeAction::Echo>, nullptr},
      {"op_korvel_session_reload", op_korvel_session_reload, nullptr},
      {"op_korvel_session_send", text_action_op<Capability::Send, RuntimeAction::SubmitLine>, nullptr},
      {"op_korvel_session_send_raw", text_action_op<Capability::SendDirect, RuntimeAction::SendRaw>, nullptr},
  };
}

}  // namespace korvel::ops
