#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <spdlog/logger.h>

#include "core/runtime/inner.h"

namespace korvel::runtime {

// The log target of every dispatcher line.
const std::shared_ptr<spdlog::logger>& dispatch_log();

// Executes one action against the runtime state. It waits only while
// delivering events to the user interface.
boost::asio::awaitable<Result<session::ActionResult>> handle_action(Inner& inner, session::RuntimeAction action);

// The same for the actions whose handler never waits (game lines, their
// routing, echoes, commands, GMCP and MSDP, script calls, and the sends of a
// line's triggers while their echoes are held), without a coroutine frame;
// nothing, and the action untouched, for every other action.
// A handled action is consumed.
std::optional<Result<session::ActionResult>> handle_action_at_once(Inner& inner, session::RuntimeAction& action);

// Writes an encoded GMCP frame to the connection; an empty frame is not
// written, and without a connection the frame is dropped with a warning.
void write_gmcp_frame(Inner& inner, std::string frame);

// The commands of a typed line, split at the command separator, as
// follow-ups; `cause`: the firing they count as (see automation::SendGuard).
session::ActionResult commands_of(const Inner& inner, std::string_view text, std::uint64_t cause = 0);

// The send guard's word on one command of `cause` about to go out; a
// trigger it stops now is kept stopped in the user's file as well.
[[nodiscard]] bool admit_send(Inner& inner, std::uint64_t cause);

// Runs a script call of the line being handled as the loop would run its
// action, with what the loop does with its result.
Result<session::ActionResult> run_line_fire(Inner& inner, const automation::LineFire& fire);

// With no action queued anywhere (the runtime is about to wait), lets the
// engine go of the functions scripts registered that nothing refers to any
// more: a replaced or removed trigger's, alias's or hotkey's handler, an
// unsubscribed event handler, an ended store watch.
void release_unused_functions(Inner& inner);

// Emits a script event: FollowUps with one call per subscribed handler, or
// Done when nobody listens.
session::ActionResult run_host_event(Inner& inner, std::string_view event, std::string_view json);

}  // namespace korvel::runtime
