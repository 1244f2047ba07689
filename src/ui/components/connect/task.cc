/*
 * Carries out the connect dialog's file operations and reports each one as a Message. `spawn`
 * packs an Operation into a task; when the task runs, `perform` picks the matching config call and
 * wraps its result, with errors turned into text. The State is not touched here, so changing it is
 * left to the handlers of those messages.
 */
#include "ui/components/connect/connect.h"

#include <fmt/format.h>

#include "base/overloaded.h"
#include "base/secret_memory.h"
#include "core/config/edits.h"
#include "ui/components/connect/password.h"

namespace korvel::ui::connect {
namespace {

// A failure travels as its one-line text.
template <class T>
std::expected<T, std::string> outcome(Result<T> r) {
  if (!r) return std::unexpected(r.error().message());
  return std::move(*r);
}

// For calls that report only success or failure. The caller supplies the value to hand back, such
// as the deleted server's name, so the handler knows what the answer is about.
template <class T>
std::expected<T, std::string> outcome(const Status& st, T value) {
  if (!st) return std::unexpected(st.error().message());
  return value;
}

}  // namespace

namespace task {
// Takes a secret out of `text` into a string that is wiped before its memory is freed.
SecretText secret_text(std::string& text) {
  SecretText held(new std::string(text), [](const std::string* secret) {
    // The string was created non-const, so casting the const away is allowed. The wipe has to come
    // before the delete, while the memory is still owned.
    wipe(*const_cast<std::string*>(secret));
    delete secret;
  });
  // Has to follow the copy above; the other way round, the wiped text would be stored.
  wipe(text);
  return held;
}
}  // namespace task

Message perform(const config::Home& home, const Operation& operation) {
  // There is no catch-all branch, so a new kind of Operation does not compile until it is handled
  // here.
  return std::visit(
      Overloaded{
          [&](const task::LoadProfiles& t) -> Message {
            std::vector<config::Unloadable> unloadable;
            // A statement of its own, so `unloadable` has been filled before the next line moves
            // it into the message.
            auto listed = outcome(config::list_profiles(home, t.server, &unloadable));
            return ProfilesLoaded{t.server, std::move(listed), std::move(unloadable)};
          },
          [&](const task::CreateServer& t) -> Message {
            return ServerCreated{outcome(config::create_server(home, t.name, t.config))};
          },
          [&](const task::UpdateServer& t) -> Message {
            return ServerUpdated{outcome(config::update_server(home, t.name, t.config))};
          },
          [&](const task::DeleteServer& t) -> Message {
            return ServerDeleted{outcome(config::delete_server(home, t.name), t.name)};
          },
          [&](const task::CreateProfile& t) -> Message {
            return ProfileCreated{outcome(config::create_profile(home, t.server, t.name, t.config))};
          },
          [&](const task::UpdateProfile& t) -> Message {
            return ProfileUpdated{outcome(config::update_profile(home, t.server, t.name, t.config))};
          },
          [&](const task::DeleteProfile& t) -> Message {
            return ProfileDeleted{outcome(config::delete_profile(home, t.server, t.name), std::pair{t.server, t.name})};
          },
          [&](const task::CheckPassword& t) -> Message {
            return PasswordChecked{t.server, t.profile, config::has_profile_password(home, t.server, t.profile)};
          },
          [&](const task::PersistPassword& t) -> Message {
            // A null password is passed on as empty text, since the pointer cannot be read without
            // this check.
            return PasswordPersisted{persist_profile_password(home, t.server, t.profile, t.on_connect,
                                                              t.password ? std::string_view(*t.password) : "")};
          },
          [&](const task::ClearPassword& t) -> Message {
            auto cleared = config::clear_profile_password(home, t.server, t.profile);
            // Success is the message without a text; a failure carries one.
            if (cleared) return PasswordCleared{};
            return PasswordCleared{fmt::format("Failed to clear stored password: {}", cleared.error().message())};
          },
      },
      operation);
}

Task spawn(const config::Home& home, Operation operation) {
  // The operation travels in the task, so a typed password is wiped once
  // the task has run and gone.
  return Task::spawn([home, operation = std::move(operation)]() -> std::optional<Message> {
    return perform(home, operation);
  });
}

// The id is copied into the command, so `input` need only last for this call.
Task focus(std::string_view input) {
  // Window 0: the window that holds the dialog names itself.
  return Task::window(window_kit::window_command::FocusInput{0, std::string(input)});
}

}  // namespace korvel::ui::connect
