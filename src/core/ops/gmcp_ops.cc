// GMCP ops: whether GMCP is active on the own session, and messages, module
// use and merge keys queued for the runtime's GMCP producer. Names are
// checked after the "gmcp-send" gate; their errors are given as they are.

#include "core/ops/gmcp_name.h"
#include "core/ops/op_bodies.h"

namespace korvel::ops {
namespace {

using session::RuntimeAction;

OpResult<std::string> valid_name(std::string_view name) {
  auto checked = validate_gmcp_name(name);
  if (!checked) return std::unexpected(OpError::store(checked.error().message()));
  return std::move(*checked);
}

}  // namespace

bool gmcp_enabled(OpCall& call) {
  const auto& enabled = call.state.session.gmcp_enabled;
  return enabled && enabled->load();
}

// No data for null and undefined; a string is the data; anything else is
// taken as an empty data text.
OpResult<> gmcp_send(OpCall& call, std::string_view name, std::optional<std::string>&& data) {
  auto trimmed = valid_name(name);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  RuntimeAction::GmcpSend action{session::share_text(std::move(*trimmed)), std::nullopt};
  if (data) action.data = session::share_text(std::move(*data));
  queue_own_action(call.state, std::move(action));
  return {};
}

OpResult<> gmcp_enable_module(OpCall& call, std::string_view name, std::int32_t version) {
  auto trimmed = valid_name(name);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  const auto v = static_cast<std::uint32_t>(version);
  queue_own_action(call.state, RuntimeAction::GmcpEnableModule{session::share_text(std::move(*trimmed)),
                                                               call.state.isolate, v == 0 ? 1u : v});
  return {};
}

OpResult<> gmcp_disable_module(OpCall& call, std::string_view name) {
  auto trimmed = valid_name(name);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  queue_own_action(call.state,
                   RuntimeAction::GmcpDisableModule{session::share_text(std::move(*trimmed)), call.state.isolate});
  return {};
}

OpResult<> gmcp_merge_keys(OpCall& call, const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::vector<std::string> trimmed;
  trimmed.reserve(names.size());
  // The first invalid name decides; nothing is queued.
  for (const auto& name : names) {
    auto checked = valid_name(name);
    if (!checked) return std::unexpected(std::move(checked.error()));
    trimmed.push_back(std::move(*checked));
  }
  queue_own_action(call.state, RuntimeAction::GmcpMergeKeys{session::share_texts(std::move(trimmed))});
  return {};
}

}  // namespace korvel::ops
