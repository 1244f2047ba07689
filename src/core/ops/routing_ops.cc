// Line routing ops: gag, redirect and copy record where the next routed line
// goes (the runtime takes the record when it routes the line), and capture
// says whether an alias handler lets the typed command through.

#include <algorithm>

#include <fmt/format.h>

#include "core/runtime/pane_registry.h"
#include "core/ops/capability_gate.h"
#include "core/ops/op_args.h"
#include "core/ops/op_families.h"
#include "core/ops/pane_namespace.h"

namespace korvel::ops {
namespace {

using session::PaneKey;

// The pane that may receive lines from the calling isolate: by name id when
// the script holds one (a fixed number, no name folding), else by name.
std::expected<PaneKey, std::string> resolve_routing_target(const KorvelOpState& state, std::int32_t name_id,
                                                           std::string_view name) {
  const runtime::PaneRegistry& panes = *state.session.panes;
  const session::PaneNamespace ns = pane_namespace_of(state.isolate);
  const session::PaneDef* def = nullptr;
  std::optional<std::pair<PaneKey, session::PaneDef>> by_name;
  if (name_id < 0) {
    by_name = panes.resolve(ns, name);
    if (by_name) def = &by_name->second;
  } else {
    for (const auto& [key, d] : panes.definitions()) {
      if (d.name_id == static_cast<std::uint32_t>(name_id)) {
        def = &d;
        break;
      }
    }
  }
  // Panes of other isolates are invisible, not forbidden.
  if (def == nullptr || (!def->is_main && !(def->owner == ns))) return std::unexpected(fmt::format("no pane named '{}'", name));
  if (def->kind == session::PaneKind::Widgets) {
    return std::unexpected(fmt::format("pane '{}' has no terminal to route lines to", name));
  }
  return def->key;
}

void op_korvel_gag(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto& state = korvel_op_state(isolate);
  if (auto no = gate(state, Capability::ChangeDisplay)) return throw_op_error(isolate, OpError::from(*no));
  state.session.line_routing->gag = true;
}

template <bool kRedirect>
void route_op(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto name_id = to_i32(isolate, info[0]);
  if (!name_id) return;
  auto name = to_text(isolate, info[1], TextRule::Convert);
  if (!name) return;
  auto& state = korvel_op_state(isolate);
  for (Capability c : {Capability::Panes, Capability::ChangeDisplay}) {
    if (auto no = gate(state, c)) return throw_op_error(isolate, OpError::from(PaneCallError{*no}));
  }
  auto key = resolve_routing_target(state, *name_id, *name);
  if (!key) return throw_op_error(isolate, OpError::from(PaneCallError{PaneOpError{key.error()}}));
  runtime::LineRouting& routing = *state.session.line_routing;
  if constexpr (kRedirect) {
    routing.redirect = *key;
  } else if (std::find(routing.copies.begin(), routing.copies.end(), *key) == routing.copies.end()) {
    routing.copies.push_back(*key);
  }
}

void op_korvel_capture(const Args& info) {
  korvel_op_state(info.GetIsolate()).capture = info[0]->IsTrue();
}


}  // namespace

// Generic entries only: gag, redirect and copy can be refused (see
// line_ops.cc), and capture takes only the boolean true, which a fast call
// converting its argument to bool would not keep.
OpFamily routing_ops() {
  return {
      {"op_korvel_gag", op_korvel_gag, nullptr},
      {"op_korvel_redirect", route_op<true>, nullptr},
      {"op_korvel_copy", route_op<false>, nullptr},
      {"op_korvel_capture", op_korvel_capture, nullptr},
  };
}

}  // namespace korvel::ops
