/*
 * Builds the cloud handles a settings window needs and carries its tasks through synchronously, so
 * a caller can look at the window after its follow-up work is done. settle() hands an update's
 * task to run_settings_task(), feeds each message that comes back into the window, and repeats
 * until no messages remain.
 */
#include "settings_fixture.h"

#include "cloud/api/cloud_api_client.h"
#include "support/run_awaited.h"

namespace korvel::ui::settings_window::test {

// Without a token there is no credential and the snapshot says signed out; any token, even an
// empty one, counts as signed in.
window_kit::CloudHandles handles_for(const std::string& base_url, std::optional<std::string> token) {
  std::optional<cloud::api::Credential> credential;
  if (token) credential = cloud::api::Credential{cloud::api::CredentialKind::Session, *token};
  cloud::api::CredentialSource credentials(credential);
  window_kit::AccountSnapshot snapshot;
  snapshot.signed_in = token.has_value();
  return {std::make_shared<window_kit::SnapshotCell>(snapshot), std::make_shared<const std::string>(base_url),
          credentials, std::make_shared<const cloud::api::CloudApiClient>(base_url, credentials)};
}

std::string effect_names(const Task& task) {
  std::string out;
  for (const auto& e : task.effects()) {
    if (!out.empty()) out += ",";
    out += std::visit(
        [](const auto& effect) -> std::string {
          using E = std::decay_t<decltype(effect)>;
          if constexpr (std::is_same_v<E, Task::Deliver>) return "Deliver";
          if constexpr (std::is_same_v<E, Task::Spawn>) return "Spawn";
          if constexpr (std::is_same_v<E, Task::Window>) return "Window";
          if constexpr (std::is_same_v<E, Task::After>) return "After";
          // Reached by whichever effect matched none of the names above.
          return "Await";
        },
        e);
  }
  return out;
}

// Window and After effects are dropped, so no timer fires here.
std::vector<Message> run_settings_task(Task task) {
  std::vector<Message> spawned;
  Task awaits;
  for (auto& e : std::move(task).take_effects()) {
    if (auto* spawn = std::get_if<Task::Spawn>(&e)) {
      // Runs on the calling thread; work that yields no message adds nothing.
      if (auto m = spawn->work()) spawned.push_back(std::move(*m));
    } else if (auto* await = std::get_if<Task::Await>(&e)) {
      awaits.append(Task::await(await->owner, std::move(await->start)));
    } else if (auto* deliver = std::get_if<Task::Deliver>(&e)) {
      spawned.push_back(std::move(deliver->message));
    }
  }
  std::vector<Message> out = korvel::test::run_awaited(std::move(awaits));
  // Awaited messages come first, although spawned work ran earlier: Spawn then Await returns the
  // await's message, then the spawn's.
  out.insert(out.end(), std::make_move_iterator(spawned.begin()), std::make_move_iterator(spawned.end()));
  return out;
}

std::vector<Event> settle(SettingsWindow& w, Update update) {
  std::vector<Event> events;
  if (update.event) events.push_back(std::move(*update.event));
  for (Message& m : run_settings_task(std::move(update.task))) {
    // Depth first: one message's whole chain settles before its sibling is applied, so a task that
    // keeps producing messages never returns.
    auto more = settle(w, w.update(std::move(m)));
    events.insert(events.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return events;
}

}  // namespace korvel::ui::settings_window::test
