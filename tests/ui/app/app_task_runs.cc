// Asio before Qt: Qt's keywords would rewrite Asio's members of those names.
#include "cloud/run_awaitable.h"
#include "support/run_awaited.h"

#include <future>

#include "core/runtime/map_loading.h"
#include "ui/app/app_task_runs.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app::test {

// Both runners take the task by value and move it into the awaiting helper, so the caller's task
// is used up.
std::vector<Message> run_app_task(AppTask task) { return korvel::test::run_awaited(std::move(task)); }

std::vector<cloud_account::Message> run_account_task(cloud_account::Task task) {
  return korvel::test::run_awaited(std::move(task));
}

// The callback fills a promise on this stack frame, and get() blocks until it does, so the promise
// outlives the callback. load_maps must therefore answer exactly once: no answer would hang here.
std::string load_maps(const sessions::ManagedSession& session) {
  std::promise<runtime::MapLoadOutcome> answer;
  auto loaded_future = answer.get_future();
  session.params->load_maps([&answer](runtime::MapLoadOutcome loaded) { answer.set_value(std::move(loaded)); });
  const runtime::MapLoadOutcome loaded = loaded_future.get();
  return loaded ? "" : loaded.error().display();
}

}  // namespace korvel::ui::app::test
