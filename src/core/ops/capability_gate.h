#pragma once

// The capability gate: a gated op tests its flag before it changes or reveals
// anything. An op that can address another session also needs "reach-others"
// when the target is not its own session; its own flag is tested first, so a
// package lacking both is told about the op's own word.

#include <optional>

#include "core/ops/korvel_op_state.h"
#include "core/ops/op_error.h"

namespace korvel::ops {

inline std::optional<OpError> gate(const KorvelOpState& state, Capability capability) {
  if (state.grants.has(capability)) [[likely]] return std::nullopt;
  return OpError::not_capable(capability);
}

// `own`, when given, first; then "reach-others" for another session.
inline std::optional<OpError> gate_session(const KorvelOpState& state, std::optional<Capability> own,
                                           session::SessionId target) {
  if (own) {
    if (auto refused = gate(state, *own)) return refused;
  }
  if (target != state.session_id) return gate(state, Capability::ReachOthers);
  return std::nullopt;
}

}  // namespace korvel::ops
