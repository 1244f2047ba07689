#include "core/runtime/runtime_thread.h"

#include <malloc.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "base/log.h"
#include "core/automation/automation_registry.h"
#include "core/automation/manager.h"
#include "core/config/settings.h"
#include "core/engine/script_engine.h"
#include "core/oob/gmcp_producer.h"
#include "core/process/crash_handler.h"
#include "core/runtime/action_loop.h"
#include "core/runtime/map_loading.h"
#include "core/runtime/pane_registry.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"

namespace korvel::runtime {
namespace {

namespace asio = boost::asio;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_core::session::runtime");
  return l;
}

std::unique_ptr<engine::ScriptEngine> build_engine(Inner& inner, const RuntimeInputs& in) {
  if (!in.params->engine_factory) return std::make_unique<engine::NullScriptEngine>();
  // The previous engine, if any, was dropped with its isolates.
  if (inner.script_termination) inner.script_termination->forget_isolates();
  auto built = in.params->engine_factory(inner);
  if (built) return std::move(*built);
  // The session goes on without scripts and says why.
  log()->error("{}", built.error().full());
  inner.output.echo_warn_str_sync(built.error().full());
  return std::make_unique<engine::NullScriptEngine>();
}

// The parts that a (re)build makes anew: settings-derived values, the
// automation registry, the script engine and the trigger manager.
void build_scripts(Inner& inner, const RuntimeInputs& in) {
  if (in.params->widget_reset) in.params->widget_reset();
  apply_settings(inner, config::load_settings(inner.home));
  inner.automation_registry = std::make_shared<automation::AutomationRegistry>();
  inner.engine = build_engine(inner, in);
  inner.manager = std::make_unique<automation::Manager>(inner.pending_actions, inner.command_separator,
                                                        inner.automation_registry, inner.raw_lines_wanted,
                                                        in.params->send_guarding);
  inner.manager->set_database_cache(automation::DatabaseCache::in_home(inner.home));
  inner.manager->set_scan_ahead(inner.scan_ahead);
  inner.manager->set_stopped_triggers(inner.stopped_triggers);
  // The interface drops its copy when the reload sends ClearHotkeys.
  inner.hotkeys.clear();
  inner.hotkey_index.clear();
  inner.wake_deadline.reset();
}

// A reload keeps the connection, the open line, the panes, the session log,
// the published store data and the catalogue; queued actions survive except script calls,
// which belong to the engine being replaced.
asio::awaitable<void> reload(Inner& inner, const RuntimeInputs& in) {
  log()->info("Reloading session runtime...");
  // Echoes held for a line whose routing the reload drops go out now.
  inner.output.release_echoes();
  // The notice only fails when the interface has gone, and then the loop
  // ends at its next delivery anyway.
  (void)co_await inner.echo_str("Reloading scripts...");
  // The session's log file stays open across the reload: the transcript
  // of one session is one file.
  inner.log.flush_log();

  std::vector<session::RuntimeAction> kept;
  while (auto queued = inner.actions.try_receive()) {
    if (queued->is<session::RuntimeAction::RunScript>() || queued->is<session::RuntimeAction::ExecuteJsFunction>() ||
        queued->is<session::RuntimeAction::CallJsFunction>()) {
      continue;
    }
    kept.push_back(std::move(*queued));
  }
  for (auto& action : kept) {
    if (!inner.own_sender.try_send(std::move(action))) {
      log()->warn("Dropping preserved action on reload: runtime channel closed");
    }
  }

  inner.engine.reset();
  inner.manager.reset();
  inner.pending_actions->clear();
  inner.store->reset_for_reload();
  inner.catalogue->reset_for_run();
  inner.panes->advance_generation();
  // The module names and versions stay; the isolates that asked are gone.
  inner.gmcp->forget_requesters();
  build_scripts(inner, in);
  // The old engine's memory and the new one's start-up garbage are spread
  // over the malloc arenas of V8's worker threads and ours; freed, it stays
  // there and the resident size grows by a little every reload. Handing it
  // back keeps reloads flat.
  ::malloc_trim(0);
  // The hotkey table was emptied; without this the interface would keep
  // answering keys that no script registers again.
  session::SessionEvent cleared = session::SessionEvent::ClearHotkeys{};
  (void)co_await inner.deliver(std::move(cleared));
  inner.pending_actions->push_back(session::RuntimeAction::SweepPanes{});
  log()->info("Session runtime reloaded successfully");
}

asio::awaitable<void> body(Inner& inner, const RuntimeInputs& in) {
  for (;;) {
    const RunOutcome outcome = co_await run(inner);
    if (outcome == RunOutcome::Shutdown) co_return;
    co_await reload(inner, in);
  }
}

}  // namespace

void run_runtime_thread(RuntimeInputs in) {
  process::set_thread_name(fmt::format("korvel-rt-{}", in.params->id));
  asio::io_context io(1);
  {
    auto inner = std::make_unique<Inner>(in.params->id, in.params->home, in.params->server, in.params->character);
    inner->ui_events = in.ui_events;
    inner->own_sender = in.actions;
    inner->actions = std::move(in.action_receiver);
    inner->automation_events = in.automation_events;
    inner->catalogue_events = in.catalogue_events;
    inner->script_termination = in.scripts;
    inner->load_maps = in.params->load_maps;
    inner->map_write_problem = in.params->map_write_problem;
    // The spawn showed the loading notice as the pane's first line.
    inner->output.count_shown_line(loading_session_line());
    // Before the scripts start, so that they wait for the areas they ask
    // about. The session plays while the maps load.
    start_session_maps_once(*inner);
    build_scripts(*inner, in);

    // The state is dropped on the executor, before it runs dry: a live
    // connection task keeps the executor busy until dropping the
    // connection tells it to end.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          co_await body(*inner, in);
          log()->info("Dropping inner");
          inner->log.flush_log();
          inner.reset();
        },
        asio::detached);
    io.run();
  }
  log()->info("Unregistering session");
  runtime::registry::unregister_session(in.params->id, in.registration);
  // What the session held (its engine, its lines, the reads of its flood)
  // is spread over the malloc arenas of this thread, the network thread and
  // V8's workers; freed, it stays with the process unless handed back.
  ::malloc_trim(0);
  log()->info("Runtime thread shutting down");
}

}  // namespace korvel::runtime
