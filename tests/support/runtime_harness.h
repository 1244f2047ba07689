#pragma once

// A session runtime state on the test's own io_context, with a fake script
// engine, for driving the dispatcher and the loop without a runtime thread.
// It brings in every part of the state, which the tests reach into.

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/automation/automation_registry.h"
#include "core/automation/manager.h"
#include "core/config/settings.h"
#include "core/oob/gmcp_producer.h"
#include "core/oob/msdp_producer.h"
#include "core/runtime/action_loop.h"
#include "core/runtime/dispatch.h"
#include "core/runtime/inner.h"
#include "core/runtime/pane_registry.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"
#include "core/telnet/connection.h"
#include "support/fake_script_engine.h"

namespace korvel::test {

class RuntimeHarness {
 public:
  explicit RuntimeHarness(const config::Home& home);

  runtime::Inner& inner() { return *inner_; }
  FakeScriptEngine& engine() { return *engine_; }
  boost::asio::io_context& io() { return io_; }

  // Runs one action through the dispatcher to completion.
  Result<session::ActionResult> handle(session::RuntimeAction action);
  // Runs the loop until it ends (queue a Shutdown first).
  runtime::RunOutcome run_loop();
  // Runs the loop; once it first goes idle, `last` is queued (a Shutdown
  // unless told otherwise), so everything queued before is handled and
  // flushed as in a live session.
  runtime::RunOutcome run_loop_until_idle(session::RuntimeAction last = session::RuntimeAction::Shutdown{});

  // Queues an action as another thread would.
  void post(session::RuntimeAction action);

  // Every event delivered so far.
  std::vector<session::SessionEvent> take_events();
  // The pending-action queue, rendered by action names.
  std::vector<std::string> pending_names() const;

 private:
  boost::asio::io_context io_;
  std::unique_ptr<runtime::Inner> inner_;
  FakeScriptEngine* engine_ = nullptr;
  session::EventReceiver events_;
};

// "A(text) E T2(text) R C0" for a list of buffer updates.
std::string render_updates(const std::vector<session::BufferUpdate>& updates);
// The updates of every BufferUpdates event, joined in order.
std::string render_batches(const std::vector<session::SessionEvent>& events);

}  // namespace korvel::test
