/*
 * Assembles what one script isolate is started with: a new instance number, an empty
 * function-handle list and its extensions. The op state is filled completely first and then moved
 * into the korvel_ops extension, so later changes to the local state would not reach the isolate.
 * The handle list is shared between that state and the returned record.
 */
#include "core/ops/isolate_extensions.h"

#include "core/ops/automation_singletons.h"
#include "core/ops/korvel_ops.h"
#include "core/store/session_store.h"

namespace korvel::ops {
namespace {

std::atomic<std::uint64_t> g_next_isolate_instance{1};

}  // namespace

std::uint64_t next_isolate_instance() { return g_next_isolate_instance.fetch_add(1, std::memory_order_seq_cst); }

IsolateExtensions build_isolate_extensions(const SessionHandles& session, session::SessionId session_id,
                                           const IsolateId& isolate, const KorvelGrants& grants,
                                           std::string data_dir, const WidgetExtensionFactory& widgets,
                                           SharedScriptMapper mapper) {
  IsolateExtensions out;
  out.instance = next_isolate_instance();
  out.function_handles = std::make_shared<FunctionHandles>();

  KorvelOpState state;
  state.session_id = session_id;
  state.session = session;
  // Only this isolate's copy of the handles is filled in; the caller's session is const. Isolates
  // that must share reservations therefore need the object set before this call.
  if (!state.session.singletons) state.session.singletons = std::make_shared<AutomationSingletons>();
  state.function_handles = out.function_handles;
  // The token includes the instance number, so that number has to be taken first.
  std::string token = isolate.widget_token(out.instance);
  state.link_token = session::share_text(token);
  state.widget_token = std::move(token);
  state.isolate = isolate;
  state.grants = grants;
  state.widgets = grants.has(Capability::Widgets);
  if (session.store) state.store_bindings = session.store->shared_bindings();
  state.data_dir = std::move(data_dir);
  state.instance = out.instance;

  out.extensions.push_back(korvel_ops_extension(std::move(state)));
  out.extensions.push_back(korvel_mapper_extension(std::move(mapper)));
  if (widgets) {
    for (auto& ext : widgets()) out.extensions.push_back(std::move(ext));
  }
  return out;
}

}  // namespace korvel::ops
