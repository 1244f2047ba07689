// The handlers of commands and of the connection: typed lines and what
// scripts send, the connection's start and its notices, and the edits the
// interface makes to lines it shows. Most of them wait for the interface
// (a flush, a delivered event), so they are coroutines.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "base/sync/io_thread.h"
#include "core/automation/manager.h"
#include "core/config/settings.h"
#include "core/engine/script_engine.h"
#include "core/process/crash_handler.h"
#include "core/runtime/dispatch.h"
#include "core/runtime/dispatch_handlers.h"
#include "core/runtime/login_sequence.h"
#include "core/runtime/saved_automations.h"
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
// Each line is one command for the send guard: what a trigger caused goes
// out only while the guard lets it.
void send_held(Inner& inner, std::string_view text, std::span<const std::string> redactions = {},
               std::uint64_t cause = 0) {
  const FrameWriter* writer = inner.frame_writer();
  const bool server_echoes = inner.server_echoes();
  for_each_line(text, [&](std::string_view piece) {
    if (admit_send(inner, cause)) inner.output.send(piece, writer, redactions, server_echoes);
  });
}

asio::awaitable<Result<session::ActionResult>> send_raw(Inner& inner, std::string_view text,
                                               std::span<const std::string> redactions = {}, std::uint64_t cause = 0) {
  if (inner.output.holding_echoes()) {
    send_held(inner, text, redactions, cause);
    co_return session::ActionResult::Done{};
  }
  for (std::string_view piece : split_lines(text)) {
    if (!admit_send(inner, cause)) continue;
    inner.output.send(piece, inner.frame_writer(), redactions, inner.server_echoes());
    if (auto st = co_await inner.flush_and_deliver(); !st) co_return std::unexpected(st.error());
  }
  if (auto st = co_await inner.flush_and_deliver(); !st) co_return std::unexpected(st.error());
  co_return session::ActionResult::Done{};
}

// What the login learnt of the server's prompts is kept for the profile's
// next login.
void remember_login(const Inner& inner, const LoginSequence& login) {
  if (!login.memory_changed()) return;
  if (auto path = login_memory_path(inner.home, *inner.server, *inner.character)) {
    save_login_memory(*path, login.memory());
  }
}

// Lines submitted while the login waits go after it, in the order they
// came.
session::ActionResult then_held(Inner& inner, session::ActionResult result) {
  if (inner.login && inner.login->holding()) return result;
  if (inner.login) remember_login(inner, *inner.login);
  inner.login.reset();
  if (inner.held_submissions.empty()) return result;
  std::vector<session::RuntimeAction> next;
  if (auto* more = result.get_if<session::ActionResult::FollowUps>()) next = std::move(more->actions);
  for (auto& held : inner.held_submissions) next.push_back(std::move(held));
  inner.held_submissions.clear();
  return session::ActionResult::FollowUps{std::move(next)};
}

bool login_line(Inner& inner, const session::SharedText& text) {
  if (!inner.login || !inner.login->is_line(text)) return false;
  inner.login->line_handled(inner.server_echoes());
  return true;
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
  // A reconnect starts the login anew; lines held for the last one wait for
  // this one.
  inner.login.reset();
  if (a.send_on_connect) {
    auto memory_file = login_memory_path(inner.home, *inner.server, *inner.character);
    inner.login = std::make_shared<LoginSequence>(**a.send_on_connect, a.redactions,
                                                  memory_file ? load_login_memory(*memory_file) : LoginMemory{});
    connection->on_connect(LoginSequence::hook(inner.login, inner.own_sender));
  }
  connection->connect(*a.host, a.port, raw_log_path(inner));
  inner.connection = std::move(connection);
  co_return then_held(inner, session::ActionResult::Done{});
}

asio::awaitable<Result<session::ActionResult>> submit(Inner& inner, const session::SharedText& shared,
                                                      std::uint64_t cause) {
  const std::string& text = *shared;
  const std::string& prefix = *inner.raw_line_prefix;
  if (!prefix.empty() && text.starts_with(prefix)) {
    co_return co_await send_raw(inner, std::string_view(text).substr(prefix.size()), {}, cause);
  }
  if (text.starts_with('=')) {
    if (auto st = inner.manager->process_outgoing_line(std::string_view(text).substr(1), cause); !st) {
      co_return session::ActionResult::Message{fmt::format("Error processing command {}", st.error().full())};
    }
    co_return session::ActionResult::Done{};
  }
  co_return commands_of(inner, text, cause);
}

}  // namespace

bool admit_send(Inner& inner, std::uint64_t cause) {
  if (inner.manager->admit_send(cause)) return true;
  for (const automation::GuardStop& stop : inner.manager->take_guard_stops()) {
    if (!stop.origin.is_user() || !(stop.isolate == session::IsolateId::main())) continue;
    if (auto kept = keep_guard_stop(inner.home, *inner.server, stop.name); !kept) {
      dispatch_log()->warn("Failed to keep trigger '{}' stopped in its file: {}", stop.name, kept.error().full());
      inner.output.echo_warn_str_sync(
          fmt::format("Trigger '{}' could not be kept off in its file ({}): it runs again after a reload.", stop.name,
                      kept.error().message()));
    }
  }
  return false;
}

namespace handlers {

std::optional<Now> send_at_once(Inner& inner, A::SendRaw& a) {
  if (!inner.output.holding_echoes()) return std::nullopt;
  send_held(inner, *a.text, {}, a.cause);
  return session::ActionResult::Done{};
}

std::optional<Now> send_at_once(Inner& inner, A::SendUnlessCaptured& a) {
  if (a.captured.is_set()) return session::ActionResult::Done{};
  if (!inner.output.holding_echoes()) return std::nullopt;
  send_held(inner, *a.text, {}, a.cause);
  return session::ActionResult::Done{};
}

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
  if (a.text == LoginSequence::end_marker()) co_return then_held(inner, session::ActionResult::Done{});
  if (login_line(inner, a.text)) {
    auto result = co_await submit(inner, a.text, a.cause);
    if (!result) co_return result;
    co_return then_held(inner, std::move(*result));
  }
  // A line typed at a hidden prompt the login does not answer (a password
  // the profile does not hold) goes at once, unshown.
  if (inner.login && inner.login->holding() && !inner.login->leaves_hidden_prompt_to_user(inner.server_echoes())) {
    inner.held_submissions.push_back(std::move(a));
    co_return session::ActionResult::Done{};
  }
  co_return co_await submit(inner, a.text, a.cause);
}

Later handle(Inner& inner, A::SendRaw& a) { return send_raw(inner, *a.text, {}, a.cause); }

Later handle(Inner& inner, A::SendRedacted& a) {
  static const std::vector<std::string> kNone;
  // A server that echoes the password back must not put it in the log.
  if (a.redactions) {
    inner.log.mask(*a.redactions);
    inner.secrets.add(*a.redactions);
  }
  const bool of_login = login_line(inner, a.text);
  auto result = co_await send_raw(inner, *a.text, a.redactions ? *a.redactions : kNone);
  if (!result || !of_login) co_return result;
  co_return then_held(inner, std::move(*result));
}

Later handle(Inner& inner, A::SendUnlessCaptured& a) {
  if (a.captured.is_set()) co_return session::ActionResult::Done{};
  co_return co_await send_raw(inner, *a.text, {}, a.cause);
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

}  // namespace handlers
}  // namespace korvel::runtime
