#include "ui/components/connect/connect.h"

#include "base/overloaded.h"
#include "core/config/edits.h"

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
      },
      effect);
}

}  // namespace korvel::ui::connect
