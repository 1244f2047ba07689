/*
 * Creates or gathers the handles that a session's isolates share, and gives ops their way to the
 * isolate's state. One factory makes new, empty objects; the other takes the objects of a running
 * session, so both sides see each other's writes. Ops then find their state through the isolate
 * and append actions to the shared queue.
 */
#include "core/ops/korvel_op_state.h"

#include "core/automation/automation_registry.h"
#include "core/ops/automation_singletons.h"
#include "core/config/settings.h"
#include "core/oob/gmcp_producer.h"
#include "core/runtime/inner.h"
#include "core/runtime/pane_registry.h"
#include "core/ops/param_source.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"
#include "script/js_runtime/extension.h"

namespace korvel::ops {

SessionHandles SessionHandles::fresh(std::string server_name) {
  SessionHandles h;
  h.server_name = session::share_text(std::move(server_name));
  h.own_actions = std::make_shared<session::PendingActions>();
  h.line_operations = std::make_shared<std::vector<lines::LineOperation>>();
  h.current_line = std::make_shared<std::weak_ptr<const lines::StyledLine>>();
  h.recent_lines = std::make_shared<std::deque<runtime::EmittedLine>>();
  // The cell exists from the start but holds an empty optional, meaning no location is known yet.
  h.map_location = std::make_shared<std::optional<runtime::Location>>();
  h.script_settings = std::make_shared<config::ScriptSettings>();
  h.gmcp_enabled = oob::make_gmcp_enabled();
  h.panes = std::make_shared<runtime::PaneRegistry>();
  h.line_routing = std::make_shared<runtime::LineRouting>();
  h.automation_registry = std::make_shared<automation::AutomationRegistry>();
  h.store = std::make_shared<store::SessionStore>();
  h.catalogue = std::make_shared<store::RuntimeCatalogue>();
  h.event_subscribers = std::make_shared<session::EventSubscriberMap>();
  h.messages = std::make_shared<session::MessageBus>();
  h.singletons = std::make_shared<AutomationSingletons>();
  return h;
}

// Homes, event subscribers, the message bus and singletons stay null here, because they belong to
// the script engine and not to the runtime. Until they are set, procedure_post, for one, finds no
// bus and returns without delivering.
SessionHandles SessionHandles::of(runtime::Inner& inner, CurrentLineCell current_line) {
  SessionHandles h;
  h.server_name = inner.server;
  h.own_actions = inner.pending_actions;
  h.line_operations = inner.output.shared_line_operations();
  h.current_line = std::move(current_line);
  h.line_counter = inner.output.shared_line_counter();
  h.recent_lines = inner.output.shared_emitted_lines();
  h.map_location = inner.location;
  h.script_settings = inner.script_settings;
  // A reload builds a new producer around the same flag.
  if (inner.gmcp) h.gmcp_enabled = inner.gmcp->enabled();
  h.panes = inner.panes;
  h.line_routing = inner.line_routing;
  h.automation_registry = inner.automation_registry;
  h.store = inner.store;
  h.catalogue = inner.catalogue;
  h.params = home_param_source(inner.home);
  // Builds a separate Home object from the session's own, so these handles do not point into
  // inner.
  h.home = std::make_shared<const config::Home>(inner.home);
  return h;
}

// The isolate must have been built with the korvel_ops extension, whose initialiser puts this
// record in place; the lookup result is dereferenced directly.
KorvelOpState& korvel_op_state(v8::Isolate* isolate) {
  return *script::js_runtime::op_state(isolate).try_get<KorvelOpState>();
}

void queue_own_action(KorvelOpState& state, session::RuntimeAction action) {
  // The action is only appended here, so an op that queues several fixes their order by the order
  // of its calls. The session must have an action queue.
  state.session.own_actions->push_back(std::move(action));
}

}  // namespace korvel::ops
