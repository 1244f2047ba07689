/*
 * Holds the process-wide tables through which any thread finds a session's runtime handle, its
 * inspector endpoints and the runtime threads still to be joined. Separate mutexes guard sessions,
 * inspectors and threads, and lookups copy their result out under the lock, so a handle once
 * fetched stays valid after the session is unregistered. At exit shut_down_all has to come before
 * the threads from take_runtime_threads are joined, or a join could wait on a session that was
 * never told to end.
 */
#include "core/runtime/registry.h"

#include <map>
#include <mutex>

#include "base/log.h"
#include "core/engine/script_engine.h"
#include "core/runtime/inspector_address.h"

namespace korvel::runtime::registry {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_core::runtime::registry");
  return l;
}

// Whoever needs both maps takes sessions_mutex before inspectors_mutex.
struct Registry {
  std::mutex sessions_mutex;
  std::map<session::SessionId, std::shared_ptr<const Runtime>> sessions;
  std::mutex inspectors_mutex;
  std::map<session::SessionId, boost::asio::ip::tcp::endpoint> inspectors;
  std::map<session::SessionId, InspectorEndpoint> kept_inspectors;
  std::mutex threads_mutex;
  std::vector<std::thread> threads;
};

// As the object is never destroyed, threads still running during static destruction can use its
// mutexes, and a joinable thread left in the list does not end the process through std::terminate.
Registry& reg() {
  static Registry* r = new Registry();  // lives until the process ends
  return *r;
}

}  // namespace

std::optional<std::shared_ptr<const Runtime>> get_runtime(session::SessionId id) {
  std::lock_guard lock(reg().sessions_mutex);
  auto it = reg().sessions.find(id);
  if (it == reg().sessions.end()) return std::nullopt;
  return it->second;
}

void register_session(std::shared_ptr<const Runtime> runtime) {
  // Read before the handle is moved into the map, as the log line still needs it.
  const session::SessionId id = runtime->id;
  {
    std::lock_guard lock(reg().sessions_mutex);
    reg().sessions[id] = std::move(runtime);
  }
  log()->info("Registered session {} in global registry", id);
}

void unregister_session(session::SessionId id, const Runtime* owner) {
  std::lock_guard lock(reg().sessions_mutex);
  auto it = reg().sessions.find(id);
  const bool ours = it != reg().sessions.end() && (owner == nullptr || it->second.get() == owner);
  // Inspector records are also cleared when no session entry exists. They stay only when another
  // runtime holds the id: if A ends with itself as owner while B is registered under the same id,
  // nothing is erased, because the records may now be B's.
  if (ours || it == reg().sessions.end()) {
    std::lock_guard inspectors(reg().inspectors_mutex);
    reg().inspectors.erase(id);
    reg().kept_inspectors.erase(id);
  }
  if (ours) {
    reg().sessions.erase(it);
    log()->info("Unregistered session {} from global registry", id);
  } else if (it == reg().sessions.end()) {
    log()->warn("Attempted to unregister non-existent session {}", id);
  } else {
    log()->info("Session {} was taken over by a newer runtime; keeping its entry", id);
  }
}

std::optional<boost::asio::ip::tcp::endpoint> get_inspector_address(session::SessionId id) {
  std::lock_guard lock(reg().inspectors_mutex);
  auto it = reg().inspectors.find(id);
  if (it == reg().inspectors.end()) return std::nullopt;
  return it->second;
}

void set_inspector_address(session::SessionId id, boost::asio::ip::tcp::endpoint address) {
  std::lock_guard lock(reg().inspectors_mutex);
  reg().inspectors[id] = address;
}

std::optional<InspectorEndpoint> previous_inspector_endpoint(session::SessionId id) {
  std::lock_guard lock(reg().inspectors_mutex);
  auto it = reg().kept_inspectors.find(id);
  if (it == reg().kept_inspectors.end()) return std::nullopt;
  return it->second;
}

void keep_inspector_endpoint(session::SessionId id, InspectorEndpoint endpoint) {
  std::lock_guard lock(reg().inspectors_mutex);
  reg().kept_inspectors[id] = std::move(endpoint);
}

// Removes the entry only while it still holds this address, so a late call for an old inspector
// cannot drop the address of its successor. The kept endpoint stays until the session is
// unregistered.
void remove_inspector_address(session::SessionId id, boost::asio::ip::tcp::endpoint address) {
  std::lock_guard lock(reg().inspectors_mutex);
  if (auto it = reg().inspectors.find(id); it != reg().inspectors.end() && it->second == address) {
    reg().inspectors.erase(it);
  }
}

std::vector<session::SessionId> session_ids() {
  std::lock_guard lock(reg().sessions_mutex);
  std::vector<session::SessionId> ids;
  // A snapshot in ascending id order; a session may end before the caller looks it up, so
  // get_runtime can still come back empty.
  for (const auto& [id, _] : reg().sessions) ids.push_back(id);
  return ids;
}

void shut_down_all() {
  std::vector<std::shared_ptr<const Runtime>> live;
  {
    std::lock_guard lock(reg().sessions_mutex);
    // The copied handles keep the runtimes alive through the loop below even if they unregister
    // meanwhile.
    for (const auto& [_, runtime] : reg().sessions) live.push_back(runtime);
  }
  // Outside the lock: a runtime unregisters itself as it ends. A session
  // already told to end just finds a second shutdown it never reads.
  for (const auto& runtime : live) {
    (void)session::post_action(runtime->actions, session::RuntimeAction::Shutdown{});
    // A script that never returns would keep the loop from reading the posted shutdown, so the
    // script is ended too.
    if (runtime->scripts) runtime->scripts->terminate();
  }
  if (!live.empty()) log()->info("Asked {} live session(s) to shut down", live.size());
}

void mark_unresponsive(session::SessionId id) {
  // get_runtime releases the lock before it returns, so the event is sent without holding it.
  auto runtime = get_runtime(id);
  log()->error("Session {}: its script does not stop; the interface lets it go", id);
  if (!runtime) return;
  session::SessionEvent event = session::SessionEvent::Unresponsive{std::string(kUnresponsiveNotice)};
  if (auto st = (*runtime)->ui_events.try_send({id, std::move(event)}); !st) {
    log()->warn("Session {}: could not tell the interface it is unresponsive: {}", id, st.error().full());
  }
}

void add_runtime_thread(std::thread thread) {
  std::lock_guard lock(reg().threads_mutex);
  reg().threads.push_back(std::move(thread));
}

std::vector<std::thread> take_runtime_threads() {
  std::lock_guard lock(reg().threads_mutex);
  // Leaves the list empty, so each thread is handed out once; one added later appears only in the
  // next call.
  return std::exchange(reg().threads, {});
}

}  // namespace korvel::runtime::registry
