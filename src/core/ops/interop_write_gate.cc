/*
 * Decides whether an interop write proceeds, is ignored with a warning, or fails with an error.
 * The caller must tell the last two apart: an ignored write comes back as a successful false, as
 * procedure_on shows by returning without an error.
 */
#include "core/ops/interop_write_gate.h"

#include <fmt/format.h>

#include "core/ops/interop_delivery.h"
#include "core/store/session_store.h"

namespace korvel::ops {

OpResult<bool> gate_interop_write(KorvelOpState& state, const InteropRoot& root, std::string_view verb) {
  // The two read-only kinds of root are tested before the home flag, so a previous-generation view
  // is an error even when its root is marked home.
  if (root.previous) {
    return std::unexpected(OpError::store(fmt::format("korvel: interop {} through a read-only previous-generation view", verb)));
  }
  if (!root.origin) {
    return std::unexpected(OpError::store(fmt::format("korvel: interop {} through a read-only consumer root", verb)));
  }
  if (root.home) return true;
  warn_non_home_write(state, root.producer, verb);
  return false;
}

void warn_non_home_write(KorvelOpState& state, const store::ProducerKey& producer, std::string_view verb) {
  const std::string text = producer.text();
  interop_log()->warn("korvel: interop {} by {} ignored in {}: not its home instance", verb, text, state.isolate.debug());
  // Without a session store nothing can remember who was warned, so only the log line is written.
  if (!state.session.store || !state.session.store->note_warned_writer(producer, state.isolate)) return;
  queue_own_action(state, session::RuntimeAction::Echo{session::share_text(fmt::format(
                              "[interop] {}: {} ignored — this copy of the package is not its installed (home) "
                              "instance, so it can read shared state but not publish. If you code-imported it, import "
                              "types only or consume its published state instead.",
                              text, verb))});
}

}  // namespace korvel::ops
