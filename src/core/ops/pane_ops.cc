// Pane ops: split, close, echo, styled echo and clear on any session by id,
// list and resolve on the own session only, and the session's styled echo.
// The own session's registry changes at once, so a pane split in a script
// call can be echoed into in the same call; the user interface learns of it
// from the actions queued here, performed after the call in call order.

#include <cmath>

#include <fmt/format.h>

#include "core/runtime/pane_registry.h"
#include "core/ops/op_bodies.h"
#include "core/ops/pane_namespace.h"
#include "core/ops/route_session_action.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {
namespace {

using session::PaneDef;
using session::PaneKey;
using session::PaneKind;
using session::PaneTarget;
using session::RuntimeAction;

// Shared by pane_list and pane_resolve; OpError::pane puts "korvel: " in front of it.
constexpr std::string_view kNoIntrospection =
    "cross-session pane introspection is not supported (panes.list/get/exists are own-session only)";

// Actions carry SharedText, so strings pass through here on their way into one; an lvalue argument
// is copied, a moved one is not.
SharedText shared(std::string text) { return session::share_text(std::move(text)); }

// Builds the object scripts get for a pane. `nameId` is present even without a value: it is null
// when no id is passed, as for a split sent to another session.
v8::Local<v8::Object> pane_info(v8::Isolate* isolate, std::string_view name, PaneKind kind, bool is_main,
                                std::optional<std::uint32_t> name_id, bool created) {
  auto context = isolate->GetCurrentContext();
  auto out = v8::Object::New(isolate);
  auto set = [&](v8::Local<v8::String> key, v8::Local<v8::Value> value) {
    // Data properties of a new object: no script setter runs.
    out->CreateDataProperty(context, key, value).FromMaybe(false);
  };
  set(script::js_runtime::v8_text(isolate, "name"), script::js_runtime::v8_text_or_empty(isolate, name));
  set(script::js_runtime::v8_text(isolate, "kind"), kind == PaneKind::Widgets ? script::js_runtime::v8_text(isolate, "widgets")
                                                                  : script::js_runtime::v8_text(isolate, "terminal"));
  set(script::js_runtime::v8_text(isolate, "isMain"), v8::Boolean::New(isolate, is_main));
  set(script::js_runtime::v8_text(isolate, "nameId"), name_id ? v8::Local<v8::Value>(v8::Integer::NewFromUnsigned(isolate, *name_id))
                                                 : v8::Local<v8::Value>(v8::Null(isolate)));
  set(script::js_runtime::v8_text(isolate, "created"), v8::Boolean::New(isolate, created));
  return out;
}

// The main pane is reported as "main" without reading `def.name`; any other definition must have a
// name, because the optional is dereferenced here.
v8::Local<v8::Object> pane_info(v8::Isolate* isolate, const PaneDef& def, bool created) {
  return pane_info(isolate, def.is_main ? std::string_view("main") : std::string_view(*def.name), def.kind,
                   def.is_main, def.name_id, created);
}

// Codes 0 and 1 are the horizontal directions, 2 and 3 the vertical ones. pane_split relies on
// that order to choose between width and height, and the same code travels in the actions, so
// renumbering affects both. Matching is exact: "Left" gives nothing.
std::optional<std::uint8_t> direction_code(std::string_view direction) {
  if (direction == "left") return 0;
  if (direction == "right") return 1;
  if (direction == "top") return 2;
  if (direction == "bottom") return 3;
  return std::nullopt;
}

}  // namespace

// Checks the direction and title bar before anything changes, then takes one of two paths: another
// session is sent a PaneSplit action, while the own session's registry is changed directly and the
// result queued for the user interface.
OpResult<v8::Local<v8::Object>> pane_split(OpCall& call, std::uint32_t id, const std::string& reference,
                                           std::string_view direction, const PaneSpec& spec) {
  auto* isolate = call.isolate;
  KorvelOpState& state = call.state;
  auto code = direction_code(direction);
  if (!code) return std::unexpected(OpError::pane(fmt::format("invalid split direction '{}'", direction)));
  std::optional<session::TitleBarPolicy> title_bar;
  if (spec.title_bar) {
    if (*spec.title_bar == "normal") {
      title_bar = session::TitleBarPolicy::Normal;
    } else if (*spec.title_bar == "always-show") {
      title_bar = session::TitleBarPolicy::AlwaysShow;
    } else {
      return std::unexpected(OpError::pane(fmt::format("invalid titleBar '{}'", *spec.title_bar)));
    }
  }
  // Only an explicit false asks for widgets; without a `terminal` value the pane is a terminal.
  const bool widgets = spec.terminal && !*spec.terminal;
  const PaneKind kind = widgets ? PaneKind::Widgets : PaneKind::Terminal;
  std::optional<float> size;
  // Left and right read only the width, top and bottom only the height. For "top" (code 2) with
  // width 300 and height 0, the width is ignored, the 0 fails the test below and `size` stays
  // empty.
  if (auto dimension = *code <= 1 ? spec.width : spec.height) {
    const float f = static_cast<float>(*dimension);
    // Tested after narrowing, so a positive double too small for a float, which becomes 0, is
    // dropped like NaN, infinity and negative values. A dropped size is no error; the split goes
    // on without one.
    if (std::isfinite(f) && f > 0) size = f;
  }
  session::PaneNamespace ns = pane_namespace_of(state.isolate);

  if (id != state.session_id) {
    // The reference goes along as unresolved text. `spec` is const, so shared() copies its name,
    // which is still needed for the returned object; `ns` is moved from and must not be read after
    // this.
    RuntimeAction::PaneSplit split{size, shared(spec.name), std::move(ns), shared(reference),
                                   static_cast<std::uint8_t>(kind),
                                   title_bar ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*title_bar))
                                             : std::nullopt,
                                   *code};
    route_session_action(state, id, std::move(split));
    // Nothing has come back from the other session, so the object only repeats the request: no
    // name id, and `created` false even if the action opens a pane later.
    return pane_info(isolate, spec.name, kind, false, std::nullopt, false);
  }

  runtime::PaneRegistry& panes = *state.session.panes;
  // A failure returns before any action is queued. A success with neither `created` nor `retitled`
  // set queues nothing either; the script just gets the definition.
  auto outcome = panes.split(ns, spec.name, kind, title_bar);
  if (!outcome) return std::unexpected(OpError::pane(outcome.error()));
  if (outcome->created) {
    // A reference that resolves to no pane is no error: the record then keeps the main pane's key.
    PaneKey reference_key = session::kMainPaneKey;
    if (auto found = panes.resolve(ns, reference)) reference_key = found->first;
    queue_own_action(state, RuntimeAction::PaneOpened{
                                session::PaneOpenedRecord{*code, size, reference_key, 0, outcome->def}});
  } else if (outcome->retitled) {
    queue_own_action(state, RuntimeAction::PaneNotice{session::PaneNoticeRecord{outcome->def}});
  }
  return pane_info(isolate, outcome->def, outcome->created);
}

// Closing a pane that is not there is no error.
OpResult<> pane_close(OpCall& call, std::uint32_t id, std::string&& name) {
  KorvelOpState& state = call.state;
  session::PaneNamespace ns = pane_namespace_of(state.isolate);
  // A close on another session is only routed, so the script gets no word on whether the pane was
  // there.
  if (id != state.session_id) {
    route_session_action(state, id, RuntimeAction::PaneClose{shared(std::move(name)), std::move(ns)});
    return {};
  }
  auto closed = state.session.panes->close(ns, name);
  if (closed) {
    queue_own_action(state, RuntimeAction::PaneClosed{*closed});
    return {};
  }
  // Only NotFound passes as success; any other registry error reaches the script with the
  // registry's message.
  if (std::holds_alternative<runtime::PaneError::NotFound>(closed.error().kind)) return {};
  return std::unexpected(OpError::pane(closed.error()));
}

namespace {

// The pane an echo or clear of the own session writes to, found now; for
// another session the target resolves the name when it performs the action.
OpResult<PaneTarget> terminal_target(const KorvelOpState& state, session::SessionId id, std::string_view name) {
  // ByName holds no name itself: the callers put the name into the action beside the target.
  if (id != state.session_id) return PaneTarget{PaneTarget::ByName{}};
  auto found = state.session.panes->resolve(pane_namespace_of(state.isolate), name);
  // For a missing pane "log" the script sees "korvel: no pane named 'log'".
  if (!found) return std::unexpected(OpError::pane(fmt::format("no pane named '{}'", name)));
  if (found->second.kind == PaneKind::Widgets) {
    return std::unexpected(OpError::pane(fmt::format("pane '{}' has no terminal", name)));
  }
  return PaneTarget{PaneTarget::ByKey{found->first}};
}

}  // namespace

OpResult<> pane_echo(OpCall& call, std::uint32_t id, std::string&& name, std::string&& text) {
  // This has to run before `name` is moved into the action below, since terminal_target only views
  // it.
  auto target = terminal_target(call.state, id, name);
  if (!target) return std::unexpected(std::move(target.error()));
  route_session_action(call.state, id,
                       RuntimeAction::PaneEcho{*target, shared(std::move(name)), shared(std::move(text)),
                                               pane_namespace_of(call.state.isolate)});
  return {};
}

// Pane errors come before payload errors.
OpResult<> pane_echo_styled(OpCall& call, std::uint32_t id, std::string&& name, std::string_view text,
                            const std::vector<std::uint32_t>& records, v8::Local<v8::Array> callbacks) {
  auto target = terminal_target(call.state, id, name);
  if (!target) return std::unexpected(std::move(target.error()));
  // Decoded before routing whichever session is addressed, so a payload that fails leaves nothing
  // queued.
  auto lines = decode_styled_echo(call.state, call.isolate, text, records, callbacks);
  if (!lines) return std::unexpected(std::move(lines.error()));
  route_session_action(call.state, id,
                       RuntimeAction::PaneEchoStyled{std::move(*lines), *target, shared(std::move(name)),
                                                     pane_namespace_of(call.state.isolate)});
  return {};
}

// Follows the target rules of an echo: on the own session a missing pane or one of widgets is an
// error, whereas pane_close lets a missing pane pass.
OpResult<> pane_clear(OpCall& call, std::uint32_t id, std::string&& name) {
  auto target = terminal_target(call.state, id, name);
  if (!target) return std::unexpected(std::move(target.error()));
  route_session_action(call.state, id,
                       RuntimeAction::PaneClear{*target, shared(std::move(name)), pane_namespace_of(call.state.isolate)});
  return {};
}

OpResult<v8::Local<v8::Array>> pane_list(OpCall& call, std::uint32_t id) {
  const KorvelOpState& state = call.state;
  if (id != state.session_id) return std::unexpected(OpError::pane(kNoIntrospection));
  const session::PaneNamespace ns = pane_namespace_of(state.isolate);
  std::vector<v8::Local<v8::Value>> infos;
  // Definitions are ordered by key: the main pane, then in creation order.
  for (const auto& [key, def] : state.session.panes->definitions()) {
    // The definitions can include panes of other namespaces; a script is shown the main pane and
    // those its own namespace owns.
    if (def.is_main || def.owner == ns) infos.push_back(pane_info(call.isolate, def, false));
  }
  return v8::Array::New(call.isolate, infos.data(), infos.size());
}

OpResult<v8::Local<v8::Value>> pane_resolve(OpCall& call, std::uint32_t id, std::string_view name) {
  const KorvelOpState& state = call.state;
  if (id != state.session_id) return std::unexpected(OpError::pane(kNoIntrospection));
  auto found = state.session.panes->resolve(pane_namespace_of(state.isolate), name);
  // An unknown name gives the script null, not an exception, so it can be used to probe for a
  // pane; pane_echo throws for the same name.
  if (!found) return v8::Null(call.isolate);
  return pane_info(call.isolate, found->second, false);
}

// No pane is named here, so there is no target to find and a payload error is the only one this
// body returns.
OpResult<> session_echo_styled(OpCall& call, std::uint32_t id, std::string_view text,
                               const std::vector<std::uint32_t>& records, v8::Local<v8::Array> callbacks) {
  auto lines = decode_styled_echo(call.state, call.isolate, text, records, callbacks);
  if (!lines) return std::unexpected(std::move(lines.error()));
  route_session_action(call.state, id, RuntimeAction::EchoStyled{std::move(*lines)});
  return {};
}

}  // namespace korvel::ops
