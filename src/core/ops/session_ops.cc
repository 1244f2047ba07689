// Session ops: the own session id, the live sessions and their profiles, and
// send, raw send, echo and reload on any session by id.

#include "core/runtime/registry.h"
#include "core/ops/op_bodies.h"
#include "core/ops/route_session_action.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {

using session::RuntimeAction;

std::uint32_t current_session(OpCall& call) { return call.state.session_id; }

namespace {

// Fast entries run from optimised code. Their receiver is the call's `this`
// (undefined for a bare call, which has no isolate to ask), so the isolate
// comes from the thread. Only ops that cannot fail have one: in V8 10.2 an
// exception thrown by the generic entry after a fast entry's fallback escapes
// the script's own try/catch. V8 10.2's fast calls take no strings either.
std::uint32_t current_session_fast(v8::Local<v8::Object> /*receiver*/) {
  return korvel_op_state(v8::Isolate::GetCurrent()).session_id;
}

}  // namespace

const v8::CFunction kCurrentSessionFast = v8::CFunction::Make(current_session_fast);

v8::Local<v8::Array> live_sessions(OpCall& call) {
  const auto ids = runtime::registry::session_ids();
  std::vector<v8::Local<v8::Value>> elements;
  elements.reserve(ids.size());
  for (const auto id : ids) elements.push_back(v8::Integer::NewFromUnsigned(call.isolate, id));
  return v8::Array::New(call.isolate, elements.data(), elements.size());
}

v8::Local<v8::Object> session_character(OpCall& call, std::uint32_t id) {
  auto* isolate = call.isolate;
  auto context = isolate->GetCurrentContext();
  auto out = v8::Object::New(isolate);
  if (auto entry = runtime::registry::get_runtime(id)) {
    const auto& runtime = **entry;
    auto text = [&](const session::SharedText& t) {
      return script::js_runtime::v8_text_or_empty(isolate, t ? std::string_view(*t) : "");
    };
    // Data properties of a new object: no script setter runs, nothing can fail.
    out->CreateDataProperty(context, script::js_runtime::v8_text(isolate, "name"), text(runtime.character)).FromMaybe(false);
    out->CreateDataProperty(context, script::js_runtime::v8_text(isolate, "subtext"), text(runtime.subtext)).FromMaybe(false);
  }
  return out;
}

void session_send(OpCall& call, std::uint32_t id, std::string&& text) {
  route_session_action(call.state, id, RuntimeAction::SubmitLine{session::share_text(std::move(text))});
}

void session_send_raw(OpCall& call, std::uint32_t id, std::string&& text) {
  route_session_action(call.state, id, RuntimeAction::SendRaw{session::share_text(std::move(text))});
}

void session_echo(OpCall& call, std::uint32_t id, std::string&& text) {
  route_session_action(call.state, id, RuntimeAction::Echo{session::share_text(std::move(text))});
}

void session_reload(OpCall& call, std::uint32_t id) { route_session_action(call.state, id, RuntimeAction::Reload{}); }

}  // namespace korvel::ops
