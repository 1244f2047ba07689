#include "core/runtime/dispatch.h"

#include <type_traits>
#include <variant>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include "base/json/json_strict.h"
#include "base/log.h"
#include "base/sync/io_thread.h"
#include "core/automation/manager.h"
#include "core/automation/split_commands.h"
#include "core/config/settings.h"
#include "core/engine/script_engine.h"
#include "core/process/crash_handler.h"
#include "core/runtime/action_loop.h"
#include "core/runtime/dispatch_handlers.h"
#include "core/runtime/pane_registry.h"
#include "core/telnet/connection.h"

namespace korvel::runtime {
namespace {

namespace asio = boost::asio;
using A = session::RuntimeAction;
using handlers::Later;
using handlers::Now;

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for_each_line(text, [&](std::string_view piece) { out.push_back(piece); });
  return out;
}

// Sends each line of `text`, delivering the output batch after each one.
// Sends made while a server line goes through its triggers are the
// exception: their echoes wait below that line, so a batch here would only
// cut the read's earlier lines into one more event and log write. The read's
// own flush, or the loop's before it idles, takes everything at once, in the
// same order.
void send_held(Inner& inner, std::string_view text, std::span<const std::string> redactions = {}) {
  const FrameWriter* writer = inner.frame_writer();
  const bool server_echoes = inner.server_echoes();
  for_each_line(text, [&](std::string_view piece) { inner.output.send(piece, writer, redactions, server_echoes); });
}

asio::awaitable<Result<session::ActionResult>> send_raw(Inner& inner, std::string_view text,
                                               std::span<const std::string> redactions = {}) {
  if (inner.output.holding_echoes()) {
    send_held(inner, text, redactions);
    co_return session::ActionResult::Done{};
  }
  for (std::string_view piece : split_lines(text)) {
    inner.output.send(piece, inner.frame_writer(), redactions, inner.server_echoes());
    if (auto st = co_await inner.flush_and_deliver(); !st) co_return std::unexpected(st.error());
  }
  if (auto st = co_await inner.flush_and_deliver(); !st) co_return std::unexpected(st.error());
  co_return session::ActionResult::Done{};
}

std::string json_object(std::string_view key, std::string_view value) {
  Json j = Json::object();
  j[std::string(key)] = std::string(value);
  return dump_json(j);
}

std::optional<std::filesystem::path> raw_log_path(const Inner& inner) {
  const auto settings = config::load_settings(inner.home);
  if (!settings.logging.log_raw) return std::nullopt;
  auto home = inner.home.dir();
  if (!home) {
    dispatch_log()->warn("Failed to resolve korvel home for the raw log: {}", home.error().full());
    return std::nullopt;
  }
  auto path = SessionLog::raw_log_path(*home, *inner.server, *inner.character, std::chrono::system_clock::now());
  if (!path) {
    dispatch_log()->warn("Not writing a raw log: {}", path.error().full());
    return std::nullopt;
  }
  return std::move(*path);
}

asio::awaitable<Result<session::ActionResult>> on_connect(Inner& inner, session::RuntimeAction::Connect& a) {
  if (!inner.network) {
    inner.network = std::make_unique<sync::IoThread>(
        [name = fmt::format("korvel-net-{}", inner.id)] { process::set_thread_name(name); });
  }
  auto connection = std::make_unique<telnet::Connection>(inner.network->executor(), inner.own_sender,
                                                         inner.raw_lines_wanted, inner.read_backlog,
                                                         inner.scan_ahead, inner.log_handover);
  if (a.send_on_connect) {
    session::ActionSender sender = inner.own_sender;
    session::SharedText text = *a.send_on_connect;
    session::SharedTexts redactions = a.redactions;
    connection->on_connect([sender, text, redactions] {
      Status st = !redactions || redactions->empty() ? sender.try_send(session::RuntimeAction::SubmitLine{text})
                                                     : sender.try_send(session::RuntimeAction::SendRedacted{text, redactions});
      if (!st) dispatch_log()->warn("Failed to queue the line sent on connect: {}", st.error().full());
    });
  }
  connection->connect(*a.host, a.port, raw_log_path(inner));
  inner.connection = std::move(connection);
  co_return session::ActionResult::Done{};
}

Later ready(Result<session::ActionResult> result) { co_return result; }

// The sends of a line's triggers, while their echoes are held, need no
// flush: they are handled at once, like the line itself, without a
// coroutine frame. Null: the action must wait its turn in `handle_action`.
std::optional<Result<session::ActionResult>> send_at_once(Inner& inner, A::SendRaw& a) {
  if (!inner.output.holding_echoes()) return std::nullopt;
  send_held(inner, *a.text);
  return session::ActionResult::Done{};
}

std::optional<Result<session::ActionResult>> send_at_once(Inner& inner, A::SendUnlessCaptured& a) {
  if (a.captured.is_set()) return session::ActionResult::Done{};
  if (!inner.output.holding_echoes()) return std::nullopt;
  send_held(inner, *a.text);
  return session::ActionResult::Done{};
}

}  // namespace

const std::shared_ptr<spdlog::logger>& dispatch_log() {
  static const auto l = logger("korvel_core::session::runtime::dispatch");
  return l;
}

session::ActionResult commands_of(const Inner& inner, std::string_view text) {
  std::vector<session::RuntimeAction> commands;
  for (auto& piece : automation::split_commands(text, *inner.command_separator)) {
    commands.push_back(session::RuntimeAction::ProcessCommand{session::share_text(std::string(piece))});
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
  inner.engine->set_current_line(whole);
  if (auto st = inner.manager->process_incoming_line(whole, scanned); !st) {
    inner.log_handover->routed();
    return session::ActionResult::Message{fmt::format("Error processing line {}", st.error().full())};
  }
  std::vector<session::RuntimeAction> calls;
  if (inner.engine->has_event_subscribers("sys:receive")) {
    calls = inner.engine->host_emit("sys:receive", json_object("text", whole->text));
  }
  for (auto& c : calls) inner.pending_actions->push_back(std::move(c));
  A::RouteCompleteLine route{std::move(whole), std::move(tail)};
  // A line that nothing fired on goes on at once, without a turn of its own.
  if (inner.pending_actions->empty()) return handle(inner, route);
  inner.output.hold_echoes();
  // So do the line's script calls, in order, as long as the loop's turn
  // before each would do nothing. Once a call leaves work (actions it
  // queued, an isolate to poll), the rest and the routing are queued behind
  // that work, where the loop would have had them.
  session::PendingActions& queued = inner.line_calls;
  queued.swap(*inner.pending_actions);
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

Later handle(Inner& inner, A::Connect& a) { return on_connect(inner, a); }

Now handle(Inner& inner, A::Disconnect&) {
  if (inner.connection) inner.connection->disconnect();
  return session::ActionResult::Done{};
}

Later handle(Inner& inner, A::EditBufferLine& a) {
  // The interface edits only lines it holds: a line still waiting in the
  // pending updates goes out first, so that screen and runtime agree.
  if (inner.output.line_pending(a.line_number)) {
    if (auto st = co_await inner.flush_and_deliver(); !st) co_return std::unexpected(st.error());
  }
  inner.output.apply_to_emitted_line(a.line_number, a.operation);
  auto op = std::make_shared<const lines::LineOperation>(std::move(a.operation));
  session::SessionEvent event = session::SessionEvent::LineOperation{op, a.line_number};
  if (auto st = co_await inner.deliver(std::move(event)); !st) {
    co_return std::unexpected(st.error());
  }
  co_return session::ActionResult::Done{};
}

Later handle(Inner& inner, A::SubmitLine& a) {
  const std::string& text = *a.text;
  const std::string& prefix = *inner.raw_line_prefix;
  if (!prefix.empty() && text.starts_with(prefix)) {
    co_return co_await send_raw(inner, std::string_view(text).substr(prefix.size()));
  }
  if (text.starts_with('=')) {
    if (auto st = inner.manager->process_outgoing_line(std::string_view(text).substr(1)); !st) {
      co_return session::ActionResult::Message{fmt::format("Error processing command {}", st.error().full())};
    }
    co_return session::ActionResult::Done{};
  }
  co_return commands_of(inner, text);
}

Later handle(Inner& inner, A::SendRaw& a) { return send_raw(inner, *a.text); }

Later handle(Inner& inner, A::SendRedacted& a) {
  static const std::vector<std::string> kNone;
  // A server that echoes the password back must not put it in the log.
  if (a.redactions) inner.log.mask(*a.redactions);
  return send_raw(inner, *a.text, a.redactions ? *a.redactions : kNone);
}

Later handle(Inner& inner, A::SendUnlessCaptured& a) {
  if (a.captured.is_set()) co_return session::ActionResult::Done{};
  co_return co_await send_raw(inner, *a.text);
}

Now handle(Inner& inner, A::ProcessCommand& a) {
  inner.engine->set_is_captured(session::IsolateId::main(), false);
  if (auto st = inner.manager->process_outgoing_line(*a.text); !st) {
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

Later handle(Inner& inner, A::ReadBatchEnd& a) {
  // The read's lines travel on to the interface with their ticket.
  if (auto st = co_await inner.flush_and_deliver(std::move(a.ticket)); !st) co_return std::unexpected(st.error());
  co_return session::ActionResult::Done{};
}

Later handle(Inner& inner, A::Connected&) {
  session::SessionEvent event =
      session::SessionEvent::Connected{inner.connection ? inner.connection->server_echoes() : nullptr};
  if (auto st = co_await inner.deliver(std::move(event)); !st) {
    co_return std::unexpected(st.error());
  }
  co_return run_host_event(inner, "sys:connect", "{}");
}

Later handle(Inner& inner, A::Disconnected&) {
  inner.log.flush_log();
  inner.output.drop_incoming_partial();
  session::SessionEvent event = session::SessionEvent::Disconnected{};
  if (auto st = co_await inner.deliver(std::move(event)); !st) {
    co_return std::unexpected(st.error());
  }
  std::vector<session::RuntimeAction> calls = inner.engine->host_emit("sys:disconnect", "{}");
  for (auto& extra : inner.on_disconnected()) calls.push_back(std::move(extra));
  if (calls.empty()) co_return session::ActionResult::Done{};
  co_return session::ActionResult::FollowUps{std::move(calls)};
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
          return send_at_once(inner, handlers::payload(alternative));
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
