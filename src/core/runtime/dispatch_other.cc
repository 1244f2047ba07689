/*
 * Offers an action to the script, pane and oob handlers in turn; the first result ends the search,
 * and an action that none of them takes is logged and counts as Done.
 */
#include "base/log.h"
#include "core/runtime/dispatch.h"

namespace korvel::runtime {

boost::asio::awaitable<Result<ActionResult>> handle_other_action(Inner& inner, RuntimeAction action) {
  if (auto handled = co_await handle_script_action(inner, action)) co_return std::move(*handled);
  if (auto handled = co_await handle_pane_action(inner, action)) co_return std::move(*handled);
  if (auto handled = handle_oob_action(inner, action)) co_return std::move(*handled);
  dispatch_log()->debug("Ignoring {} action", action.name());
  co_return ActionResult::Done{};
}

}  // namespace korvel::runtime
