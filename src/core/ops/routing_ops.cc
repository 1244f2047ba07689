// Line routing ops: gag, redirect and copy record where the next routed line
// goes (the runtime takes the record when it routes the line), and capture
// says whether an alias handler lets the typed command through. Gag, redirect
// and copy can be refused, so none has a fast entry (see session_ops.cc); nor
// has capture, which takes only the boolean true, where a fast call would
// convert its argument to bool.

#include <algorithm>

#include <fmt/format.h>

#include "core/runtime/pane_registry.h"
#include "core/ops/op_bodies.h"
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

}  // namespace

void gag_line(OpCall& call) { call.state.session.line_routing->gag = true; }

namespace {

template <bool kRedirect>
OpResult<> route(OpCall& call, std::int32_t name_id, std::string_view name) {
  auto key = resolve_routing_target(call.state, name_id, name);
  if (!key) return std::unexpected(OpError::pane(key.error()));
  runtime::LineRouting& routing = *call.state.session.line_routing;
  if constexpr (kRedirect) {
    routing.redirect = *key;
  } else if (std::find(routing.copies.begin(), routing.copies.end(), *key) == routing.copies.end()) {
    routing.copies.push_back(*key);
  }
  return {};
}

}  // namespace

OpResult<> redirect_line(OpCall& call, std::int32_t name_id, std::string_view name) {
  return route<true>(call, name_id, name);
}

OpResult<> copy_line(OpCall& call, std::int32_t name_id, std::string_view name) {
  return route<false>(call, name_id, name);
}

void capture_command(OpCall& call, bool captured) { call.state.capture = captured; }

}  // namespace korvel::ops
