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

template <class T>
std::expected<T, std::string> outcome(const Status& st, T value) {
  if (!st) return std::unexpected(st.error().message());
  return value;
}

}  // namespace

namespace task {
SecretText secret_text(std::string& text) {
  SecretText held(new std::string(text), [](const std::string* secret) {
    wipe(*const_cast<std::string*>(secret));
    delete secret;
  });
  wipe(text);
  return held;
}
}  // namespace task

std::optional<Message> perform(const config::Home& home, const Effect& effect) {
  return std::visit(
      Overloaded{
          [&](const task::LoadProfiles& t) -> std::optional<Message> {
            std::vector<config::Unloadable> unloadable;
            auto listed = outcome(config::list_profiles(home, t.server, &unloadable));
            return ProfilesLoaded{t.server, std::move(listed), std::move(unloadable)};
          },
          [&](const task::CreateServer& t) -> std::optional<Message> {
            return ServerCreated{outcome(config::create_server(home, t.name, t.config))};
          },
          [&](const task::UpdateServer& t) -> std::optional<Message> {
            return ServerUpdated{outcome(config::update_server(home, t.name, t.config))};
          },
          [&](const task::DeleteServer& t) -> std::optional<Message> {
            return ServerDeleted{outcome(config::delete_server(home, t.name), t.name)};
          },
          [&](const task::CreateProfile& t) -> std::optional<Message> {
            return ProfileCreated{outcome(config::create_profile(home, t.server, t.name, t.config))};
          },
          [&](const task::UpdateProfile& t) -> std::optional<Message> {
            return ProfileUpdated{outcome(config::update_profile(home, t.server, t.name, t.config))};
          },
          [&](const task::DeleteProfile& t) -> std::optional<Message> {
            return ProfileDeleted{outcome(config::delete_profile(home, t.server, t.name), std::pair{t.server, t.name})};
          },
          [&](const task::Focus&) -> std::optional<Message> { return std::nullopt; },
          [&](const task::CheckPassword& t) -> std::optional<Message> {
            return PasswordChecked{t.server, t.profile, config::has_profile_password(home, t.server, t.profile)};
          },
          [&](const task::PersistPassword& t) -> std::optional<Message> {
            return PasswordPersisted{persist_profile_password(home, t.server, t.profile, t.on_connect,
                                                              t.password ? std::string_view(*t.password) : "")};
          },
          [&](const task::ClearPassword& t) -> std::optional<Message> {
            auto cleared = config::clear_profile_password(home, t.server, t.profile);
            if (cleared) return PasswordCleared{};
            return PasswordCleared{fmt::format("Failed to clear stored password: {}", cleared.error().message())};
          },
      },
      effect);
}

}  // namespace korvel::ui::connect
