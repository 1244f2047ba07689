// Pane ops: split, close, echo, styled echo and clear on any session by id,
// list and resolve on the own session only, and the session's styled echo.
// The own session's registry changes at once, so a pane split in a script
// call can be echoed into in the same call; the user interface learns of it
// from the actions queued here, performed after the call in call order.

#include <cmath>

#include <fmt/format.h>

#include "core/runtime/pane_registry.h"
#include "core/ops/capability_gate.h"
#include "core/ops/op_args.h"
#include "core/ops/op_families.h"
#include "core/ops/pane_namespace.h"
#include "core/ops/route_session_action.h"
#include "core/ops/styled_text.h"

namespace korvel::ops {
namespace {

using session::PaneDef;
using session::PaneKey;
using session::PaneKind;
using session::PaneTarget;
using session::RuntimeAction;

constexpr std::string_view kNoIntrospection =
    "cross-session pane introspection is not supported (panes.list/get/exists are own-session only)";

void fail(v8::Isolate* isolate, std::string text) {
  throw_op_error(isolate, OpError::from(PaneCallError{PaneOpError{std::move(text)}}));
}

// The common prologue after argument conversion: "panes", then
// "reach-others" for another session.
KorvelOpState* admitted(v8::Isolate* isolate, session::SessionId target) {
  auto& state = korvel_op_state(isolate);
  if (auto no = gate_session(state, Capability::Panes, target)) {
    throw_op_error(isolate, OpError::from(PaneCallError{*no}));
    return nullptr;
  }
  return &state;
}

SharedText shared(std::string text) { return session::share_text(std::move(text)); }

v8::Local<v8::Object> pane_info(v8::Isolate* isolate, std::string_view name, PaneKind kind, bool is_main,
                                std::optional<std::uint32_t> name_id, bool created) {
  auto context = isolate->GetCurrentContext();
  auto out = v8::Object::New(isolate);
  auto set = [&](std::string_view key, v8::Local<v8::Value> value) {
    // Data properties of a new object: no script setter runs.
    out->CreateDataProperty(context, v8_text(isolate, key), value).FromMaybe(false);
  };
  set("name", v8_text(isolate, name));
  set("kind", v8_text(isolate, kind == PaneKind::Widgets ? "widgets" : "terminal"));
  set("isMain", v8::Boolean::New(isolate, is_main));
  set("nameId", name_id ? v8::Local<v8::Value>(v8::Integer::NewFromUnsigned(isolate, *name_id))
                        : v8::Local<v8::Value>(v8::Null(isolate)));
  set("created", v8::Boolean::New(isolate, created));
  return out;
}

v8::Local<v8::Object> pane_info(v8::Isolate* isolate, const PaneDef& def, bool created) {
  return pane_info(isolate, def.is_main ? std::string_view("main") : std::string_view(*def.name), def.kind,
                   def.is_main, def.name_id, created);
}

// The split spec as scripts pass it.
struct PaneSpec {
  std::optional<double> width;
  std::optional<double> height;
  std::string name;
  std::optional<std::string> title_bar;
  std::optional<bool> terminal;
};

std::expected<PaneSpec, std::string> read_spec(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (!value->IsObject()) return std::unexpected(std::string("invalid type: expected struct PaneSpecJs"));
  auto object = value.As<v8::Object>();
  auto context = isolate->GetCurrentContext();
  auto get = [&](std::string_view key) -> std::optional<v8::Local<v8::Value>> {
    v8::TryCatch caught(isolate);
    v8::Local<v8::Value> v;
    if (!object->Get(context, v8_text(isolate, key)).ToLocal(&v)) return std::nullopt;
    return v;
  };
  PaneSpec spec;
  for (auto [key, slot] : {std::pair{"width", &spec.width}, std::pair{"height", &spec.height}}) {
    auto v = get(key);
    if (!v) return std::unexpected(fmt::format("invalid value for field `{}`", key));
    if ((*v)->IsNullOrUndefined()) continue;
    if (!(*v)->IsNumber()) return std::unexpected(fmt::format("invalid type for field `{}`: expected f64", key));
    *slot = v->As<v8::Number>()->Value();
  }
  auto name = get("name");
  if (!name || (*name)->IsUndefined()) return std::unexpected(std::string("missing field `name`"));
  if (!(*name)->IsString()) return std::unexpected(std::string("invalid type for field `name`: expected a string"));
  spec.name = utf8(isolate, name->As<v8::String>());
  auto title_bar = get("titleBar");
  if (!title_bar) return std::unexpected(std::string("invalid value for field `titleBar`"));
  if (!(*title_bar)->IsNullOrUndefined()) {
    if (!(*title_bar)->IsString()) {
      return std::unexpected(std::string("invalid type for field `titleBar`: expected a string"));
    }
    spec.title_bar = utf8(isolate, title_bar->As<v8::String>());
  }
  auto terminal = get("terminal");
  if (!terminal) return std::unexpected(std::string("invalid value for field `terminal`"));
  if (!(*terminal)->IsNullOrUndefined()) spec.terminal = (*terminal)->IsTrue();
  return spec;
}

std::optional<std::uint8_t> direction_code(std::string_view direction) {
  if (direction == "left") return 0;
  if (direction == "right") return 1;
  if (direction == "top") return 2;
  if (direction == "bottom") return 3;
  return std::nullopt;
}

void op_korvel_pane_split(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto id = to_u32(isolate, info[0]);
  if (!id) return;
  auto reference = to_text(isolate, info[1], TextRule::Convert);
  if (!reference) return;
  auto direction = to_text(isolate, info[2], TextRule::Convert);
  if (!direction) return;
  auto spec = read_spec(isolate, info[3]);
  if (!spec) return throw_type_error(isolate, spec.error());
  auto* state = admitted(isolate, *id);
  if (state == nullptr) return;

  auto code = direction_code(*direction);
  if (!code) return fail(isolate, fmt::format("invalid split direction '{}'", *direction));
  std::optional<session::TitleBarPolicy> title_bar;
  if (spec->title_bar) {
    if (*spec->title_bar == "normal") {
      title_bar = session::TitleBarPolicy::Normal;
    } else if (*spec->title_bar == "always-show") {
      title_bar = session::TitleBarPolicy::AlwaysShow;
    } else {
      return fail(isolate, fmt::format("invalid titleBar '{}'", *spec->title_bar));
    }
  }
  const bool widgets = spec->terminal && !*spec->terminal;
  const PaneKind kind = widgets ? PaneKind::Widgets : PaneKind::Terminal;
  std::optional<float> size;
  if (auto dimension = *code <= 1 ? spec->width : spec->height) {
    const float f = static_cast<float>(*dimension);
    if (std::isfinite(f) && f > 0) size = f;
  }
  session::PaneNamespace ns = pane_namespace_of(state->isolate);

  if (*id != state->session_id) {
    RuntimeAction::PaneSplit split{size, shared(spec->name), std::move(ns), shared(*reference),
                                   static_cast<std::uint8_t>(kind),
                                   title_bar ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*title_bar))
                                             : std::nullopt,
                                   *code};
    route_session_action(*state, *id, std::move(split));
    return info.GetReturnValue().Set(pane_info(isolate, spec->name, kind, false, std::nullopt, false));
  }

  runtime::PaneRegistry& panes = *state->session.panes;
  auto outcome = panes.split(ns, spec->name, kind, title_bar);
  if (!outcome) return fail(isolate, PaneOpError::from(outcome.error()).text);
  if (outcome->created) {
    PaneKey reference_key = session::kMainPaneKey;
    if (auto found = panes.resolve(ns, *reference)) reference_key = found->first;
    queue_own_action(*state, RuntimeAction::PaneOpened{
                                 session::PaneOpenedRecord{*code, size, reference_key, 0, outcome->def}});
  } else if (outcome->retitled) {
    queue_own_action(*state, RuntimeAction::PaneNotice{session::PaneNoticeRecord{outcome->def}});
  }
  info.GetReturnValue().Set(pane_info(isolate, outcome->def, outcome->created));
}

void op_korvel_pane_close(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto id = to_u32(isolate, info[0]);
  if (!id) return;
  auto name = to_text(isolate, info[1], TextRule::Convert);
  if (!name) return;
  auto* state = admitted(isolate, *id);
  if (state == nullptr) return;
  session::PaneNamespace ns = pane_namespace_of(state->isolate);
  if (*id != state->session_id) {
    return route_session_action(*state, *id, RuntimeAction::PaneClose{shared(std::move(*name)), std::move(ns)});
  }
  auto closed = state->session.panes->close(ns, *name);
  if (closed) return queue_own_action(*state, RuntimeAction::PaneClosed{*closed});
  if (std::holds_alternative<runtime::PaneError::NotFound>(closed.error().kind)) return;
  fail(isolate, PaneOpError::from(closed.error()).text);
}

// The pane an echo or clear of the own session writes to, found now; for
// another session the target resolves the name when it performs the action.
std::expected<PaneTarget, std::string> terminal_target(const KorvelOpState& state, session::SessionId id,
                                                       std::string_view name) {
  if (id != state.session_id) return PaneTarget{PaneTarget::ByName{}};
  auto found = state.session.panes->resolve(pane_namespace_of(state.isolate), name);
  if (!found) return std::unexpected(fmt::format("no pane named '{}'", name));
  if (found->second.kind == PaneKind::Widgets) return std::unexpected(fmt::format("pane '{}' has no terminal", name));
  return PaneTarget{PaneTarget::ByKey{found->first}};
}

void op_korvel_pane_echo(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto id = to_u32(isolate, info[0]);
  if (!id) return;
  auto name = to_text(isolate, info[1], TextRule::Convert);
  if (!name) return;
  auto text = to_text(isolate, info[2], TextRule::Convert);
  if (!text) return;
  auto* state = admitted(isolate, *id);
  if (state == nullptr) return;
  auto target = terminal_target(*state, *id, *name);
  if (!target) return fail(isolate, target.error());
  route_session_action(*state, *id,
                       RuntimeAction::PaneEcho{*target, shared(std::move(*name)), shared(std::move(*text)),
                                               pane_namespace_of(state->isolate)});
}

// The packed payload arguments of a styled echo, from `first` on.
struct PackedArgs {
  std::string text;
  std::vector<std::uint32_t> records;
  v8::Local<v8::Array> callbacks;
};

std::optional<PackedArgs> packed_args(const Args& info, int first) {
  auto* isolate = info.GetIsolate();
  auto text = to_text(isolate, info[first], TextRule::Convert);
  if (!text) return std::nullopt;
  auto records = to_u32_array(isolate, info[first + 1]);
  if (!records) return std::nullopt;
  auto callbacks = to_array(isolate, info[first + 2]);
  if (!callbacks) return std::nullopt;
  return PackedArgs{std::move(*text), std::move(*records), *callbacks};
}

void op_korvel_pane_echo_styled(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto id = to_u32(isolate, info[0]);
  if (!id) return;
  auto name = to_text(isolate, info[1], TextRule::Convert);
  if (!name) return;
  auto payload = packed_args(info, 2);
  if (!payload) return;
  auto& state = korvel_op_state(isolate);
  if (auto no = gate_session(state, Capability::Panes, *id)) {
    return throw_op_error(isolate, OpError::from(StyledTextOpError{*no}));
  }
  // Pane errors come before payload errors.
  auto target = terminal_target(state, *id, *name);
  if (!target) return throw_op_error(isolate, OpError::from(StyledTextOpError{PaneOpError{target.error()}}));
  auto lines = decode_styled_echo(state, isolate, payload->text, payload->records, payload->callbacks);
  if (!lines) return throw_op_error(isolate, OpError::from(lines.error()));
  route_session_action(state, *id,
                       RuntimeAction::PaneEchoStyled{std::move(*lines), *target, shared(std::move(*name)),
                                                     pane_namespace_of(state.isolate)});
}

void op_korvel_pane_clear(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto id = to_u32(isolate, info[0]);
  if (!id) return;
  auto name = to_text(isolate, info[1], TextRule::Convert);
  if (!name) return;
  auto* state = admitted(isolate, *id);
  if (state == nullptr) return;
  auto target = terminal_target(*state, *id, *name);
  if (!target) return fail(isolate, target.error());
  route_session_action(*state, *id,
                       RuntimeAction::PaneClear{*target, shared(std::move(*name)), pane_namespace_of(state->isolate)});
}

void op_korvel_pane_list(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto id = to_u32(isolate, info[0]);
  if (!id) return;
  auto* state = admitted(isolate, *id);
  if (state == nullptr) return;
  if (*id != state->session_id) return fail(isolate, std::string(kNoIntrospection));
  const session::PaneNamespace ns = pane_namespace_of(state->isolate);
  std::vector<v8::Local<v8::Value>> infos;
  // Definitions are ordered by key: the main pane, then in creation order.
  for (const auto& [key, def] : state->session.panes->definitions()) {
    if (def.is_main || def.owner == ns) infos.push_back(pane_info(isolate, def, false));
  }
  info.GetReturnValue().Set(v8::Array::New(isolate, infos.data(), infos.size()));
}

void op_korvel_pane_resolve(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto id = to_u32(isolate, info[0]);
  if (!id) return;
  auto name = to_text(isolate, info[1], TextRule::Convert);
  if (!name) return;
  auto* state = admitted(isolate, *id);
  if (state == nullptr) return;
  if (*id != state->session_id) return fail(isolate, std::string(kNoIntrospection));
  auto found = state->session.panes->resolve(pane_namespace_of(state->isolate), *name);
  if (!found) return info.GetReturnValue().SetNull();
  info.GetReturnValue().Set(pane_info(isolate, found->second, false));
}

void op_korvel_session_echo_styled(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto id = to_u32(isolate, info[0]);
  if (!id) return;
  auto payload = packed_args(info, 1);
  if (!payload) return;
  auto& state = korvel_op_state(isolate);
  if (auto no = gate_session(state, Capability::Echo, *id)) {
    return throw_op_error(isolate, OpError::from(StyledTextOpError{*no}));
  }
  auto lines = decode_styled_echo(state, isolate, payload->text, payload->records, payload->callbacks);
  if (!lines) return throw_op_error(isolate, OpError::from(lines.error()));
  route_session_action(state, *id, RuntimeAction::EchoStyled{std::move(*lines)});
}

}  // namespace

OpFamily pane_ops() {
  return {
      {"op_korvel_pane_split", op_korvel_pane_split, nullptr},
      {"op_korvel_pane_close", op_korvel_pane_close, nullptr},
      {"op_korvel_pane_echo", op_korvel_pane_echo, nullptr},
      {"op_korvel_pane_echo_styled", op_korvel_pane_echo_styled, nullptr},
      {"op_korvel_pane_clear", op_korvel_pane_clear, nullptr},
      {"op_korvel_pane_list", op_korvel_pane_list, nullptr},
      {"op_korvel_pane_resolve", op_korvel_pane_resolve, nullptr},
  };
}

OpFamily styled_echo_ops() {
  return {
      {"op_korvel_session_echo_styled", op_korvel_session_echo_styled, nullptr},
  };
}

}  // namespace korvel::ops
