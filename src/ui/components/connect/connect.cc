#include "ui/components/connect/connect.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "base/overloaded.h"
#include "base/secret_memory.h"
#include "ui/components/connect/password.h"
#include "ui/components/connect/profile/profile_form.h"
#include "ui/components/connect/server/server_form.h"

namespace korvel::ui::connect {
namespace {

std::shared_ptr<spdlog::logger> connect_log() { return logger(kLogTarget); }

void clear_server_form(State& s) {
  s.server_action.reset();
  s.server_name.clear();
  s.server_host.clear();
  s.server_port.clear();
}

void clear_profile_fields(State& s) {
  s.profile_name.clear();
  s.profile_description.clear();
  s.on_connect.clear();
}

// The profile form for a new profile of the selected server.
void open_create_profile_form(State& s) {
  s.profile_action = ProfileCrudAction::create();
  clear_profile_fields(s);
  s.profile_error.reset();
  s.password.clear();
  s.password_saved = false;
  s.password_input_visible = true;
}

std::vector<Profile>* profiles_of(State& s, const std::string& server) {
  auto it = s.profiles_by_server.find(server);
  return it == s.profiles_by_server.end() ? nullptr : &it->second;
}

const Server* find_server(const State& s, std::string_view name) {
  auto it = std::ranges::find(s.servers, name, &Server::name);
  return it == s.servers.end() ? nullptr : &*it;
}

// Results of other tasks, arriving while the user reads the password notice,
// leave it standing. A saved profile replaces it with its own; anything the
// user does dismisses it.
bool keeps_password_notice(const Message& m) {
  return std::holds_alternative<ProfilesLoaded>(m) || std::holds_alternative<ServerCreated>(m) ||
         std::holds_alternative<ServerUpdated>(m) || std::holds_alternative<ServerDeleted>(m) ||
         std::holds_alternative<ProfileDeleted>(m) || std::holds_alternative<PasswordChecked>(m) ||
         std::holds_alternative<PasswordCleared>(m);
}

UpdateResult on_profiles_loaded(State& s, ProfilesLoaded m) {
  if (s.loading_profiles_for == m.server) s.loading_profiles_for.reset();
  if (!m.result) {
    std::string text = fmt::format("Error loading profiles for '{}': {}", m.server, m.result.error());
    connect_log()->warn("{}", text);
    s.profile_error = std::move(text);
    return {};
  }
  sort_by_name(*m.result);
  s.profiles_by_server.insert_or_assign(m.server, std::move(*m.result));
  s.unloadable_profiles.insert_or_assign(m.server, std::move(m.unloadable));
  return {};
}

UpdateResult on_select_server(State& s, SelectServer m) {
  if (s.selected_server == m.name) return {};
  s.selected_server = m.name;
  if (s.profiles_by_server.contains(m.name)) return {};
  s.loading_profiles_for = m.name;
  return {task::LoadProfiles{std::move(m.name)}};
}

UpdateResult on_edit_server(State& s, const EditServer& m) {
  const Server* server = find_server(s, m.name);
  if (server == nullptr) {
    connect_log()->warn("Error: Requested to edit non-existent server '{}'", m.name);
    return {};
  }
  s.server_action = ServerCrudAction::edit(m.name);
  s.server_name = m.name;
  s.server_host = server->config.host;
  s.server_port = std::to_string(server->config.port);
  s.selected_server = m.name;
  s.loading_profiles_for.reset();
  return {task::Focus{kServerHostInput}};
}

UpdateResult on_server_created(State& s, ServerCreated m) {
  if (!m.result) {
    s.server_error = fmt::format("Failed to create server: {}", m.result.error());
    return {};
  }
  s.server_error.reset();
  clear_server_form(s);
  const std::string name = m.result->name;
  s.servers.push_back(std::move(*m.result));
  sort_by_name(s.servers);
  s.selected_server = name;
  s.loading_profiles_for = name;
  open_create_profile_form(s);
  Task task{task::LoadProfiles{name}};
  task.effects.emplace_back(task::Focus{kProfileNameInput});
  return {std::move(task)};
}

UpdateResult on_server_updated(State& s, ServerUpdated m) {
  if (!m.result) {
    s.server_error = fmt::format("Failed to update server: {}", m.result.error());
    return {};
  }
  s.server_error.reset();
  clear_server_form(s);
  const std::string name = m.result->name;
  auto it = std::ranges::find(s.servers, name, &Server::name);
  if (it == s.servers.end()) {
    connect_log()->warn("Error: Updated server '{}' not found in list after update.", name);
  } else {
    *it = std::move(*m.result);
  }
  s.selected_server = name;
  return {};
}

UpdateResult on_server_deleted(State& s, ServerDeleted m) {
  if (!m.result) {
    // The confirmation stays open with the error, so the user can retry or
    // cancel; the server stays in the list.
    std::string text = fmt::format("Failed to delete server: {}", m.result.error());
    connect_log()->warn("{}", text);
    s.server_error = std::move(text);
    return {};
  }
  const std::string& name = *m.result;
  s.server_error.reset();
  s.server_action.reset();
  std::erase_if(s.servers, [&](const Server& server) { return server.name == name; });
  s.profiles_by_server.erase(name);
  if (s.selected_server != name) return {};
  if (s.servers.empty()) {
    s.selected_server.reset();
    s.loading_profiles_for.reset();
    return {};
  }
  const std::string first = s.servers.front().name;
  s.selected_server = first;
  s.loading_profiles_for = first;
  return {task::LoadProfiles{first}};
}

UpdateResult on_new_profile(State& s) {
  if (!s.selected_server) {
    connect_log()->warn("Error: Cannot create profile, no server selected.");
    return {};
  }
  open_create_profile_form(s);
  s.server_action.reset();
  return {task::Focus{kProfileNameInput}};
}

UpdateResult on_edit_profile(State& s, const EditProfile& m) {
  if (!s.selected_server) {
    connect_log()->warn("Error: Cannot edit profile, no server selected.");
    return {};
  }
  const std::string& server = *s.selected_server;
  const std::vector<Profile>* profiles = profiles_of(s, server);
  if (profiles == nullptr) {
    connect_log()->warn("Error: Profile list not available for server '{}' when trying to edit profile '{}'", server,
                        m.name);
    return {};
  }
  auto it = std::ranges::find(*profiles, m.name, &Profile::name);
  if (it == profiles->end()) {
    connect_log()->warn("Error: Requested to edit non-existent profile '{}' in server '{}'", m.name, server);
    return {};
  }
  s.profile_action = ProfileCrudAction::edit(m.name);
  s.profile_name = m.name;
  s.profile_description = it->config.caption;
  s.on_connect = it->config.send_on_connect;
  s.profile_error.reset();
  s.server_action.reset();
  // The input shows until the store says a password is kept.
  s.password_saved = false;
  s.password_input_visible = true;
  wipe(s.password);
  Task task{task::Focus{kProfileDescriptionInput}};
  task.effects.emplace_back(task::CheckPassword{server, m.name});
  return {std::move(task)};
}

UpdateResult on_password_checked(State& s, const PasswordChecked& m) {
  const bool still_editing = s.selected_server == m.server && s.profile_action &&
                             s.profile_action->kind == CrudAction::Kind::Edit && s.profile_action->name == m.profile;
  // A password typed meanwhile wins over the answer.
  if (!still_editing || !m.saved || !s.password.empty()) return {};
  s.password_saved = true;
  s.password_input_visible = false;
  return {};
}

UpdateResult on_confirm_delete_profile(State& s, ConfirmDeleteProfile m) {
  s.profile_error.reset();
  if (!s.selected_server) {
    connect_log()->warn("Error: Cannot delete profile, no server selected during confirmation.");
    s.profile_error = "Error: No server selected for deletion confirmation.";
    s.profile_action.reset();
    return {};
  }
  return {task::DeleteProfile{*s.selected_server, std::move(m.name)}};
}

UpdateResult on_clear_password(State& s) {
  Task task;
  if (s.selected_server && s.profile_action && s.profile_action->kind == CrudAction::Kind::Edit) {
    task = task::ClearPassword{*s.selected_server, s.profile_action->name};
  }
  wipe(s.password);
  s.password_saved = false;
  s.password_input_visible = true;
  return {std::move(task)};
}

// ProfileCreated and ProfileUpdated: `created` tells them apart.
UpdateResult on_profile_saved(State& s, std::expected<Profile, std::string> result, bool created) {
  if (!result) {
    s.profile_error = created ? fmt::format("Failed to create profile: {}", result.error())
                              : fmt::format("Failed to update profile: {}", result.error());
    return {};
  }
  Profile& profile = *result;
  Task password_task;
  if (s.selected_server) {
    password_task = task::PersistPassword{*s.selected_server, profile.name, profile.config.send_on_connect,
                                          task::secret_text(s.password)};
  }
  reset_password_form(s);
  s.profile_action.reset();
  s.profile_name.clear();
  s.profile_description.clear();
  s.profile_error.reset();
  if (!s.selected_server) {
    if (created) {
      connect_log()->warn("Error: No server selected after profile creation finished.");
    } else {
      connect_log()->warn("Error: No server selected after profile update finished.");
    }
    return {std::move(password_task)};
  }
  const std::string& server = *s.selected_server;
  std::vector<Profile>* profiles = profiles_of(s, server);
  if (profiles == nullptr) {
    if (created) {
      connect_log()->warn("Error: Server '{}' not found in profile map after creating profile '{}'", server,
                          profile.name);
    } else {
      connect_log()->warn("Error: Server '{}' not found in profile map after updating profile '{}'", server,
                          profile.name);
    }
    return {std::move(password_task)};
  }
  if (created) {
    profiles->push_back(std::move(profile));
  } else {
    auto it = std::ranges::find(*profiles, profile.name, &Profile::name);
    if (it == profiles->end()) {
      connect_log()->warn("Error: Updated profile '{}' not found in list for server '{}'", profile.name, server);
    } else {
      *it = std::move(profile);
    }
  }
  sort_by_name(*profiles);
  return {std::move(password_task)};
}

UpdateResult on_profile_deleted(State& s, ProfileDeleted m) {
  if (!m.result) {
    std::string text = fmt::format("Failed to delete profile: {}", m.result.error());
    connect_log()->warn("{}", text);
    s.profile_error = std::move(text);
    // Back to the profile's form, which shows the error.
    if (s.profile_action && s.profile_action->kind == CrudAction::Kind::ConfirmDelete) {
      s.profile_action = ProfileCrudAction::edit(s.profile_action->name);
    }
    return {};
  }
  const auto& [server, profile] = *m.result;
  s.profile_error.reset();
  s.profile_action.reset();
  std::vector<Profile>* profiles = profiles_of(s, server);
  if (profiles == nullptr) {
    connect_log()->warn("Warning: Server '{}' not found in profile map when handling deletion of profile '{}'", server,
                        profile);
    return {};
  }
  std::erase_if(*profiles, [&](const Profile& p) { return p.name == profile; });
  return {};
}

}  // namespace

void sort_by_name(std::vector<Server>& servers) { std::ranges::stable_sort(servers, {}, &Server::name); }
void sort_by_name(std::vector<Profile>& profiles) { std::ranges::stable_sort(profiles, {}, &Profile::name); }

State State::opening(config::Home home) {
  State s(std::move(home));
  auto servers = config::list_servers(s.home, &s.unloadable_servers);
  if (!servers) {
    connect_log()->warn("Failed to load servers for the connect modal: {}", servers.error().message());
    return s;
  }
  s.servers = std::move(*servers);
  if (s.servers.empty()) return s;
  const std::string first = s.servers.front().name;
  s.selected_server = first;
  std::vector<Profile> profiles;
  if (auto listed = config::list_profiles(s.home, first, &s.unloadable_profiles[first])) {
    profiles = std::move(*listed);
  } else {
    connect_log()->warn("Failed to load profiles for '{}': {}", first, listed.error().message());
  }
  sort_by_name(profiles);
  s.profiles_by_server.insert_or_assign(first, std::move(profiles));
  return s;
}

UpdateResult update(State& s, Message message) {
  const bool keeps_server_error =
      std::holds_alternative<SubmitServerForm>(message) || std::holds_alternative<ServerCreated>(message) ||
      std::holds_alternative<ServerUpdated>(message) || std::holds_alternative<ServerDeleted>(message);
  if (!keeps_server_error) s.server_error.reset();
  if (!keeps_password_notice(message)) s.password_notice.reset();

  return std::visit(Overloaded{
                        [&](ProfilesLoaded& m) { return on_profiles_loaded(s, std::move(m)); },
                        [&](SelectServer& m) { return on_select_server(s, std::move(m)); },
                        [&](Close&) {
                          return UpdateResult{{}, event::Closed{}};
                        },
                        [&](Connect& m) {
                          clear_server_form(s);
                          return UpdateResult{{}, event::Connect{std::move(m.server), std::move(m.profile)}};
                        },
                        [&](OpenOffline& m) {
                          clear_server_form(s);
                          return UpdateResult{{}, event::OpenOffline{std::move(m.server), std::move(m.profile)}};
                        },
                        [&](NewServer&) {
                          clear_server_form(s);
                          s.server_action = ServerCrudAction::create();
                          s.selected_server.reset();
                          s.loading_profiles_for.reset();
                          s.profile_action.reset();
                          return UpdateResult{task::Focus{kServerNameInput}};
                        },
                        [&](EditServer& m) { return on_edit_server(s, m); },
                        [&](DeleteServer& m) {
                          s.server_action = ServerCrudAction::confirm_delete(std::move(m.name));
                          s.profile_action.reset();
                          return UpdateResult{};
                        },
                        [&](ConfirmDeleteServer& m) { return UpdateResult{task::DeleteServer{std::move(m.name)}}; },
                        [&](ServerFieldChanged& m) {
                          if (s.server_action && s.server_action->kind != CrudAction::Kind::ConfirmDelete) {
                            std::string& field = m.field == ServerField::Name   ? s.server_name
                                                 : m.field == ServerField::Host ? s.server_host
                                                                                : s.server_port;
                            field = std::move(m.text);
                          }
                          return UpdateResult{};
                        },
                        [&](SubmitServerForm&) { return UpdateResult{server::submit_server_form(s)}; },
                        [&](CancelServerForm&) {
                          clear_server_form(s);
                          return UpdateResult{};
                        },
                        [&](ServerCreated& m) { return on_server_created(s, std::move(m)); },
                        [&](ServerUpdated& m) { return on_server_updated(s, std::move(m)); },
                        [&](ServerDeleted& m) { return on_server_deleted(s, std::move(m)); },
                        [&](NewProfile&) { return on_new_profile(s); },
                        [&](EditProfile& m) { return on_edit_profile(s, m); },
                        [&](DeleteProfile& m) {
                          s.profile_action = ProfileCrudAction::confirm_delete(std::move(m.name));
                          s.profile_error.reset();
                          return UpdateResult{};
                        },
                        [&](ConfirmDeleteProfile& m) { return on_confirm_delete_profile(s, std::move(m)); },
                        [&](ProfileFieldChanged& m) {
                          (m.field == ProfileField::Name ? s.profile_name : s.profile_description) = std::move(m.text);
                          s.profile_error.reset();
                          return UpdateResult{};
                        },
                        [&](OnConnectEdited& m) {
                          s.on_connect = std::move(m.text);
                          return UpdateResult{};
                        },
                        [&](SubmitProfileForm&) { return UpdateResult{profile::submit_profile_form(s)}; },
                        [&](CancelProfileForm&) {
                          s.profile_action.reset();
                          clear_profile_fields(s);
                          s.profile_error.reset();
                          s.password.clear();
                          s.password_saved = false;
                          s.password_input_visible = false;
                          return UpdateResult{};
                        },
                        [&](PasswordChanged& m) {
                          s.password = std::move(m.text);
                          s.profile_error.reset();
                          return UpdateResult{};
                        },
                        [&](ChangePassword&) {
                          s.password.clear();
                          s.password_input_visible = true;
                          return UpdateResult{task::Focus{kPasswordInput}};
                        },
                        [&](ClearPassword&) { return on_clear_password(s); },
                        [&](ProfileCreated& m) { return on_profile_saved(s, std::move(m.result), true); },
                        [&](ProfileUpdated& m) { return on_profile_saved(s, std::move(m.result), false); },
                        [&](ProfileDeleted& m) { return on_profile_deleted(s, std::move(m)); },
                        [&](PasswordChecked& m) { return on_password_checked(s, m); },
                        [&](PasswordPersisted& m) {
                          s.password_notice = std::move(m.notice);
                          return UpdateResult{};
                        },
                        [&](PasswordCleared& m) {
                          if (m.error) s.profile_error = std::move(*m.error);
                          return UpdateResult{};
                        },
                    },
                    message);
}

}  // namespace korvel::ui::connect
