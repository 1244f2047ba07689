#include "core/runtime/dispatch.h"

#include <type_traits>
#include <variant>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include "base/json/json_strict.h"
#include "base/log.h"
#include "core/automation/manager.h"
#include "core/automation/split_commands.h"
#include "core/config/settings.h"
#include "core/engine/script_engine.h"
#include "core/runtime/action_loop.h"
#include "core/runtime/dispatch_handlers.h"
#include "core/runtime/pane_registry.h"

namespace korvel::runtime {
namespace {

namespace asio = boost::asio;
using A = session::RuntimeAction;
using handlers::Later;
using handlers::Now;

std::string json_object(std::string_view key, std::string_view value) {
  Json j = Json::object();
  j[std::string(key)] = std::string(value);
  return dump_json(j);
}

Later ready(Result<session::ActionResult> result) { co_return result; }

}  // namespace

const std::shared_ptr<spdlog::logger>& dispatch_log() {
  static const auto l = logger("korvel_core::session::runtime::dispatch");
  return l;
}

session::ActionResult commands_of(const Inner& inner, std::string_view text, std::uint64_t cause) {
  std::vector<session::RuntimeAction> commands;
  for (auto& piece : automation::split_commands(text, *inner.command_separator)) {
    commands.push_back(session::RuntimeAction::ProcessCommand{session::share_text(std::string(piece)), cause});
  }
  return session::ActionResult::FollowUps{std::move(commands)};
}

// Whether the turn the loop takes before its next action would do nothing:
// no isolate to poll, nothing scripts queued, no store changes to deliver
// and the output below the flush threshold.
bool quiet_turn(Inner& inner) {
  return inner.pending_actions->empty() && !inner.session_store_written() &&
         inner.output.pending_count() < kFlushThreshold && !inner.engine->has_ready_work();
}

// Runs a line's script call as the loop would run it as an action of its
// own, with what the loop does with its result; nothing for any other
// action.
std::optional<Result<session::ActionResult>> run_call(Inner& inner, A& action) {
  Result<session::ActionResult> result = session::ActionResult::Done{};
  if (auto* run = action.get_if<A::RunScript>()) {
    result = handlers::handle(inner, *run);
  } else if (auto* call = action.get_if<A::CallJsFunction>()) {
    result = handlers::handle(inner, *call);
  } else {
    return std::nullopt;
  }
  if (show_result(inner, result)) return session::ActionResult::Done{};
  return result;
}

session::ActionResult run_host_event(Inner& inner, std::string_view event, std::string_view json) {
  auto calls = inner.engine->host_emit(event, json);
  if (calls.empty()) return session::ActionResult::Done{};
  return session::ActionResult::FollowUps{std::move(calls)};
}

namespace handlers {

Now handle(Inner& inner, A::IncomingLine& a) {
  inner.output.release_echoes();
  // Reads end anywhere in a line: triggers and scripts get the line whole,
  // as the main pane shows it, not the part that came in the last read.
  // The connection scanned the text it posted, which is the whole line
  // unless the line began in an earlier read.
  const bool began_here = !inner.output.server_line_open();
  const session::ScanHits* scanned = began_here ? &a.scanned : nullptr;
  lines::SharedStyledLine whole = began_here ? std::move(a.line) : inner.output.complete_server_line(a.line);
  lines::SharedStyledLine tail = began_here ? nullptr : std::move(a.line);
  if (auto masked = inner.secrets.mask(whole)) {
    // Shown whole, and scanned again: the scan's offsets were of the secret.
    whole = std::move(masked);
    tail = nullptr;
    scanned = nullptr;
  }
  inner.engine->set_current_line(whole);
  // The script calls that end what the pass queued are held apart, ready to
  // run without an action each.
  automation::LineFires& fires = inner.line_fires;
  fires.clear();
  if (auto st = inner.manager->process_incoming_line(whole, scanned, &fires); !st) {
    inner.log_handover->routed();
    return session::ActionResult::Message{fmt::format("Error processing line {}", st.error().full())};
  }
  std::vector<session::RuntimeAction> calls;
  if (inner.engine->has_event_subscribers("sys:receive")) {
    calls = inner.engine->host_emit("sys:receive", json_object("text", whole->text));
  }
  A::RouteCompleteLine route{std::move(whole), std::move(tail)};
  // A line that nothing fired on goes on at once, without a turn of its own.
  if (inner.pending_actions->empty() && fires.empty() && calls.empty()) return handle(inner, route);
  inner.output.hold_echoes();
  // So do the line's script calls, in order, as long as the loop's turn
  // before each would do nothing. Once a call leaves work (actions it
  // queued, an isolate to poll), the rest and the routing are queued behind
  // that work, where the loop would have had them.
  session::PendingActions& queued = inner.line_calls;
  queued.swap(*inner.pending_actions);
  std::size_t next = 0;
  if (queued.empty()) {
    while (next < fires.size() && quiet_turn(inner)) {
      Result<session::ActionResult> ran = run_line_fire(inner, fires[next++]);
      if (ran->is<session::ActionResult::Done>()) continue;
      if (auto* more = ran->get_if<session::ActionResult::FollowUps>()) {
        for (auto& action : more->actions) queued.push_back(std::move(action));
        break;
      }
      fires.clear();
      return ran;
    }
  }
  for (; next < fires.size(); ++next) queued.push_back(std::move(fires[next]).to_action());
  fires.clear();
  for (auto& c : calls) queued.push_back(std::move(c));
  while (!queued.empty() && quiet_turn(inner)) {
    std::optional<Result<session::ActionResult>> ran = run_call(inner, queued.front());
    if (!ran) break;
    queued.pop_front();
    if (auto* more = (*ran)->get_if<session::ActionResult::FollowUps>()) {
      for (auto it = more->actions.rbegin(); it != more->actions.rend(); ++it) queued.push_front(std::move(*it));
    } else if (!(*ran)->is<session::ActionResult::Done>()) {
      queued.clear();
      return std::move(*ran);
    }
  }
  if (queued.empty() && quiet_turn(inner)) return handle(inner, route);
  // Behind what the last call queued, as the loop would have them.
  for (A& call : queued) inner.pending_actions->push_back(std::move(call));
  queued.clear();
  inner.pending_actions->push_back(std::move(route));
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::PartialLine& a) {
  inner.output.release_echoes();
  if (auto masked = inner.secrets.mask(a.line)) a.line = std::move(masked);
  inner.engine->set_current_line(a.line);
  if (auto st = inner.manager->process_partial_line(a.line); !st) {
    inner.log_handover->routed();
    return session::ActionResult::Message{fmt::format("Error processing partial line {}", st.error().full())};
  }
  inner.output.hold_echoes();
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::LineRestarted&) {
  inner.log_handover->routed();
  inner.output.retract_incoming_open_line_sync();
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::RouteCompleteLine& a) {
  inner.engine->set_current_line({});
  const bool edited = !inner.output.pending_line_operations().empty();
  auto line = inner.output.apply_pending_line_operations(std::move(a.line));
  LineRouting routing = std::exchange(*inner.line_routing, LineRouting{});
  inner.output.route_complete_line(std::move(line), routing, *inner.panes, edited ? nullptr : std::move(a.tail));
  inner.log_handover->routed();
  // The echoes of what the line's triggers sent go below it.
  inner.output.release_echoes();
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::RoutePartialLine& a) {
  inner.engine->set_current_line({});
  auto line = inner.output.apply_pending_line_operations(std::move(a.line));
  LineRouting routing = std::exchange(*inner.line_routing, LineRouting{});
  inner.output.route_partial_line(std::move(line), routing, *inner.panes);
  inner.log_handover->routed();
  inner.output.release_echoes();
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::Echo& a) {
  inner.output.echo_str_sync(*a.text);
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::EchoStyled& a) {
  inner.output.echo_styled_lines_sync(a.lines);
  return session::ActionResult::Done{};
}

Now handle(Inner&, A::Noop&) { return session::ActionResult::Done{}; }

Now handle(Inner& inner, A::ProcessCommand& a) {
  inner.engine->set_is_captured(session::IsolateId::main(), false);
  if (auto st = inner.manager->process_outgoing_line(*a.text, a.cause); !st) {
    return session::ActionResult::Message{fmt::format("Error processing command {}", st.error().full())};
  }
  // A typed line the server hides (a password) is not handed to scripts.
  if (inner.server_echoes()) return session::ActionResult::Done{};
  return run_host_event(inner, "sys:send", json_object("command", *a.text));
}

Now handle(Inner& inner, A::SettingsChanged& a) {
  inner.manager->set_command_separator(a.separator);
  inner.command_separator = a.separator;
  inner.raw_line_prefix = a.raw_line_prefix;
  inner.logging_enabled = a.log_enabled;
  inner.log.set_log_enabled(a.log_enabled);
  if (a.script_settings) *inner.script_settings = *a.script_settings;
  return session::ActionResult::Done{};
}

Now handle(Inner&, A::Reload&) { return session::ActionResult::Reload{}; }
Now handle(Inner&, A::Shutdown&) { return session::ActionResult::Shutdown{}; }

}  // namespace handlers

// Every alternative has a handler: a new one without fails here (and at the
// dispatch below), never at run time.
static_assert(handlers::kEveryAlternativeHandled<session::RuntimeAction::Variant>,
              "a RuntimeAction alternative has no handler in core/runtime/dispatch_handlers.h");

std::optional<Result<session::ActionResult>> handle_action_at_once(Inner& inner, session::RuntimeAction& action) {
  return std::visit(
      [&inner]<class Alt>(Alt& alternative) -> std::optional<Result<session::ActionResult>> {
        using Payload = handlers::PayloadOf<Alt>;
        if constexpr (handlers::kAtOnce<Payload>) {
          return handlers::handle(inner, handlers::payload(alternative));
        } else if constexpr (std::is_same_v<Payload, A::SendRaw> || std::is_same_v<Payload, A::SendUnlessCaptured>) {
          return handlers::send_at_once(inner, handlers::payload(alternative));
        } else {
          return std::nullopt;
        }
      },
      action.value);
}

asio::awaitable<Result<session::ActionResult>> handle_action(Inner& inner, session::RuntimeAction action) {
  if (auto done = handle_action_at_once(inner, action)) co_return std::move(*done);
  // Named, not a temporary inside the co_await: g++ 12 mishandles the
  // lifetime of such temporaries. The handler refers into `action`, which
  // this frame keeps alive until it is done.
  asio::awaitable<Result<session::ActionResult>> pending = std::visit(
      [&inner]<class Alt>(Alt& alternative) -> asio::awaitable<Result<session::ActionResult>> {
        if constexpr (handlers::kAtOnce<handlers::PayloadOf<Alt>>) {
          // Not reached: handled at once above.
          return ready(handlers::handle(inner, handlers::payload(alternative)));
        } else {
          return handlers::handle(inner, handlers::payload(alternative));
        }
      },
      action.value);
  co_return co_await std::move(pending);
}

}  // namespace korvel::runtime
