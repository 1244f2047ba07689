/*
 * Starts a session's runtime on its own thread and gives the caller the two ends it needs: a
 * receiver for events and a handle that ends the runtime. The channels are made first, then the
 * runtime object is registered, then the thread starts with copies of the same senders. Events
 * flow out to the caller, while actions, the shutdown among them, flow in through the action
 * channel. The script termination object is shared by the handle, the runtime object and the
 * thread's inputs.
 */
#include "core/runtime/spawn.h"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "core/runtime/runtime_thread.h"
#include "core/runtime/registry.h"

namespace korvel::runtime {

void ShutdownHandle::shut_down() {
  if (!actions_) return;
  (void)session::post_action(*actions_, session::RuntimeAction::Shutdown{});
  // Emptying the sender makes armed() false, so a second call returns at the check above.
  actions_.reset();
  // After the post: an ended script lets the loop go on to the shutdown.
  if (scripts_) scripts_->terminate();
  scripts_.reset();
}

lines::SharedStyledLine loading_session_line() {
  return lines::share_role_str(kLoadingSession, lines::StyleColor::role_echo());
}

// Dropping the shutdown handle here posts nothing; the runtime keeps its own action senders and
// goes on.
session::EventReceiver spawn(std::shared_ptr<const SessionParams> params) { return spawn_session(std::move(params)).events; }

Spawned spawn_session(std::shared_ptr<const SessionParams> params) {
  auto [events, receiver] = sync::make_channel<session::TaggedSessionEvent>(session::kSessionEventCapacity);
  auto first = std::make_shared<std::vector<session::BufferUpdate>>();
  first->push_back(session::BufferUpdate::append(loading_session_line()));
  first->push_back(session::BufferUpdate::end_line());
  // Queued before the thread exists, so no event of the runtime can come ahead of it.
  if (auto st = events.try_send({params->id, session::SessionEvent::BufferUpdates{std::move(first)}}); !st) {
    logger("korvel_core::session")->error("Failed to send initial buffer update: {}", st.error().full());
  }

  auto [actions, action_receiver] = session::make_action_channel();
  auto scripts = std::make_shared<engine::ScriptTermination>();
  ShutdownHandle shutdown(actions, scripts);
  auto handle = std::make_shared<Runtime>(Runtime{params->server, params->character, params->subtext, actions,
                                                  sync::BroadcastSender<session::AutomationEvent>(session::kAutomationBroadcastCapacity),
                                                  sync::BroadcastSender<session::CatalogueEvent>(session::kCatalogueBroadcastCapacity),
                                                  events, params->id, scripts});

  // params and events are copied, not moved, as the catch block below still needs both.
  runtime::RuntimeInputs inputs{params,
                                events,
                                actions,
                                std::move(action_receiver),
                                handle->automation_events,
                                handle->catalogue_events,
                                handle.get(),
                                scripts};
  // Registered before the thread starts, so the runtime's own unregistration
  // at its end always finds its entry.
  registry::register_session(handle);
  try {
    registry::add_runtime_thread(std::thread(runtime::run_runtime_thread, std::move(inputs)));
  } catch (const std::system_error& e) {
    // No thread will run to unregister this session, so its entry is taken out here.
    registry::unregister_session(params->id, handle.get());
    auto notice = std::make_shared<std::vector<session::BufferUpdate>>();
    notice->push_back(session::BufferUpdate::append(lines::share(lines::StyledLine::from_role_str(
        fmt::format("Failed to start the session: {}", e.what()), lines::StyleColor::role_warn()))));
    notice->push_back(session::BufferUpdate::end_line());
    if (auto st = events.try_send({params->id, session::SessionEvent::BufferUpdates{std::move(notice)}}); !st) {
      logger("korvel_core::session")->error("Failed to send the start failure notice: {}", st.error().full());
    }
  }
  // After a failed start the caller still gets both: the receiver delivers the notice, and
  // shut_down() ignores the result of its post.
  return {std::move(receiver), std::move(shutdown)};
}

}  // namespace korvel::runtime
