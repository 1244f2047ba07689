/*
 * Builds a session runtime state by hand and drives its dispatcher or loop as coroutines on the
 * harness's own io_context. Each driving call spawns one coroutine, runs the context until no work
 * is left, then restarts it for the next call. Actions go in through the state's own sender, and
 * events come out of the receiver the harness keeps. Two free functions turn buffer updates into
 * short strings that tests can compare.
 */
#include "support/runtime_harness.h"

#include <boost/asio/post.hpp>

#include "core/automation/automation_registry.h"
#include "core/automation/manager.h"
#include "core/config/settings.h"

namespace korvel::test {

RuntimeHarness::RuntimeHarness(const config::Home& home) {
  auto [tx, rx] = sync::make_channel<session::TaggedSessionEvent>(session::kSessionEventCapacity);
  auto [atx, arx] = session::make_action_channel();
  events_ = std::move(rx);
  inner_ = std::make_unique<runtime::Inner>(7, home, session::share_text("srv"), session::share_text("Hero"));
  // The state gets the sending end of the event channel but both ends of the action channel, so
  // what post() sends is what the loop receives.
  inner_->ui_events = std::move(tx);
  inner_->own_sender = std::move(atx);
  inner_->actions = std::move(arx);
  config::Settings settings;
  settings.logging.enabled = false;
  runtime::apply_settings(*inner_, settings);
  inner_->automation_registry = std::make_shared<automation::AutomationRegistry>();
  inner_->manager = std::make_unique<automation::Manager>(inner_->pending_actions, inner_->command_separator,
                                                          inner_->automation_registry, inner_->raw_lines_wanted);
  auto engine = std::make_unique<FakeScriptEngine>();
  // The raw pointer is taken before ownership moves into the state; engine() stays valid only
  // while the state keeps this engine.
  engine_ = engine.get();
  inner_->engine = std::move(engine);
}

Result<session::ActionResult> RuntimeHarness::handle(session::RuntimeAction action) {
  std::optional<Result<session::ActionResult>> out;
  // The lambda captures locals by reference, which works because io_.run() below finishes the
  // coroutine before they go out of scope.
  boost::asio::co_spawn(
      io_,
      [&]() -> boost::asio::awaitable<void> { out = co_await runtime::handle_action(*inner_, std::move(action)); },
      boost::asio::detached);
  io_.run();
  // A context that ran out of work counts as stopped, and without the restart the next run() would
  // return at once.
  io_.restart();
  return std::move(*out);
}

runtime::RunOutcome RuntimeHarness::run_loop() {
  runtime::RunOutcome outcome = runtime::RunOutcome::Shutdown;
  boost::asio::co_spawn(
      io_, [&]() -> boost::asio::awaitable<void> { outcome = co_await runtime::run(*inner_); },
      boost::asio::detached);
  io_.run();
  io_.restart();
  return outcome;
}

runtime::RunOutcome RuntimeHarness::run_loop_until_idle(session::RuntimeAction last) {
  runtime::RunOutcome outcome = runtime::RunOutcome::Shutdown;
  boost::asio::co_spawn(
      io_, [&]() -> boost::asio::awaitable<void> { outcome = co_await runtime::run(*inner_); },
      boost::asio::detached);
  // The loop runs inline until it first waits; this handler runs then.
  boost::asio::post(io_, [this, last = std::move(last)]() mutable { post(std::move(last)); });
  io_.run();
  io_.restart();
  return outcome;
}

void RuntimeHarness::post(session::RuntimeAction action) { (void)inner_->own_sender.try_send(std::move(action)); }

// Drains the channel without waiting, so a second call gives only events sent since the first.
std::vector<session::SessionEvent> RuntimeHarness::take_events() {
  std::vector<session::SessionEvent> out;
  while (auto e = events_.try_receive()) out.push_back(std::move(e->event));
  return out;
}

std::vector<std::string> RuntimeHarness::pending_names() const {
  std::vector<std::string> out;
  for (const auto& a : *inner_->pending_actions) out.emplace_back(a.name());
  return out;
}

std::string render_updates(const std::vector<session::BufferUpdate>& updates) {
  std::string out;
  for (const auto& u : updates) {
    if (!out.empty()) out += ' ';
    switch (u.kind) {
      case session::BufferUpdate::Append: out += "A(" + u.line->text + ")"; break;
      case session::BufferUpdate::EndLine: out += "E"; break;
      case session::BufferUpdate::AppendTo: out += "T" + std::to_string(u.pane) + "(" + std::string(u.line->text) + ")"; break;
      case session::BufferUpdate::RetractOpenLine: out += "R"; break;
      case session::BufferUpdate::Clear: out += "C" + std::to_string(u.pane); break;
    }
  }
  return out;
}

// Events of other kinds are skipped. Two batches, "a" with a line end and then "b", give "A(a) E |
// A(b)".
std::string render_batches(const std::vector<session::SessionEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    if (auto* b = e.get_if<session::SessionEvent::BufferUpdates>()) {
      if (!out.empty()) out += " | ";
      out += render_updates(*b->updates);
    }
  }
  return out;
}

}  // namespace korvel::test
