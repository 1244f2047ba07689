/*
 * Runs the server form as messages that change the shared State and return the next task, if there
 * is one. New, edit and delete messages set `server_action`, which decides whether typed text is
 * taken and what a submit does. A submit only checks the fields and starts the file operation; the
 * server list changes when ServerCreated, ServerUpdated or ServerDeleted comes back. A failed
 * answer sets `server_error` and leaves the form open with its text, so the user can try again.
 */
#include "ui/components/connect/server/server_form.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "core/config/names.h"
#include "ui/components/connect/profile/profile_form.h"

namespace korvel::ui::connect::server {
namespace {

std::shared_ptr<spdlog::logger> connect_log() { return logger(kLogTarget); }

// The pointer goes into `s.servers`, so it holds only until that list next changes. Null when no
// server has the name.
const Server* find_server(const State& s, std::string_view name) {
  auto it = std::ranges::find(s.servers, name, &Server::name);
  return it == s.servers.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::uint16_t> parse_port(std::string_view text) {
  text = config::trim_unicode(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  // Blank text or a lone "+" ends here; without this check it would pass as port 0.
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so `value` cannot overflow however long the text is: "70000"
    // reaches 7000, then 70000, and is refused.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// The order of the checks decides which message shows when several fields are wrong: the port,
// then the configuration, then the name of a new server.
Task submit_server_form(State& s) {
  s.server_error.reset();
  if (!s.server_action) {
    logger(kServerLogTarget)->warn("Error: SubmitServerForm called without a ServerCrudAction set.");
    s.server_error = "Unexpected error: No action in progress.";
    return {};
  }
  const CrudAction action = *s.server_action;
  if (action.kind == CrudAction::Kind::ConfirmDelete) {
    logger(kServerLogTarget)->warn("Error: SubmitServerForm called during ConfirmDelete state.");
    s.server_error = "Unexpected error: Cannot submit while confirming delete.";
    return {};
  }
  const auto port = parse_port(s.server_port);
  if (!port) {
    s.server_error = "Invalid port number. Must be between 1 and 65535.";
    return {};
  }
  config::ServerConfig configuration;
  if (action.kind == CrudAction::Kind::Edit) {
    // Editing keeps what the form does not show: the trusted link hosts.
    auto it = std::ranges::find(s.servers, action.name, &Server::name);
    if (it != s.servers.end()) configuration = it->config;
  }
  configuration.host = std::string(config::trim_unicode(s.server_host));
  configuration.port = *port;
  if (auto valid = configuration.validate(); !valid) {
    s.server_error = fmt::format("Configuration error: {}", valid.error().message());
    return {};
  }
  // An edit goes by the name it was opened with and does not read `server_name`, so the name check
  // below concerns new servers only.
  if (action.kind == CrudAction::Kind::Edit) return spawn(s.home, task::UpdateServer{action.name, std::move(configuration)});
  std::string name(config::trim_unicode(s.server_name));
  if (name.empty()) {
    s.server_error = "Server name cannot be empty.";
    return {};
  }
  return spawn(s.home, task::CreateServer{std::move(name), std::move(configuration)});
}

void clear_server_form(State& s) {
  s.server_action.reset();
  s.server_name.clear();
  s.server_host.clear();
  s.server_port.clear();
}

Update handle(State& s, NewServer&) {
  clear_server_form(s);
  s.server_action = ServerCrudAction::create();
  // The selection, the awaited load and the profile form belong to another server, so they are
  // dropped as the empty form opens.
  s.selected_server.reset();
  s.loading_profiles_for.reset();
  s.profile_action.reset();
  return focus(kServerNameInput);
}

Update handle(State& s, EditServer& m) {
  const Server* server = find_server(s, m.name);
  if (server == nullptr) {
    connect_log()->warn("Error: Requested to edit non-existent server '{}'", m.name);
    return {};
  }
  s.server_action = ServerCrudAction::edit(m.name);
  s.server_name = m.name;
  s.server_host = server->config.host;
  // Kept as text, 4000 as "4000", because the field is typed into and parsed again on submit.
  s.server_port = std::to_string(server->config.port);
  s.selected_server = m.name;
  s.loading_profiles_for.reset();
  return focus(kServerHostInput);
}

Update handle(State& s, DeleteServer& m) {
  s.server_action = ServerCrudAction::confirm_delete(std::move(m.name));
  s.profile_action.reset();
  return {};
}

Update handle(State& s, ConfirmDeleteServer& m) { return spawn(s.home, task::DeleteServer{std::move(m.name)}); }

Update handle(State& s, ServerFieldChanged& m) {
  // Keystrokes that arrive after the form has closed, or while a deletion is being confirmed, are
  // dropped, so they cannot refill cleared fields.
  if (s.server_action && s.server_action->kind != CrudAction::Kind::ConfirmDelete) {
    std::string& field = m.field == ServerField::Name   ? s.server_name
                         : m.field == ServerField::Host ? s.server_host
                                                        : s.server_port;
    field = std::move(m.text);
  }
  return {};
}

Update handle(State& s, SubmitServerForm&) { return submit_server_form(s); }

Update handle(State& s, CancelServerForm&) {
  clear_server_form(s);
  return {};
}

Update handle(State& s, ServerCreated& m) {
  if (!m.result) {
    s.server_error = fmt::format("Failed to create server: {}", m.result.error());
    return {};
  }
  s.server_error.reset();
  clear_server_form(s);
  // Copied before the next line moves the result away. The sort then shifts entries about, so the
  // selection goes by name and not by position.
  const std::string name = m.result->name;
  s.servers.push_back(std::move(*m.result));
  sort_by_name(s.servers);
  s.selected_server = name;
  s.loading_profiles_for = name;
  profile::open_create_profile_form(s);
  return Task::batch({spawn(s.home, task::LoadProfiles{name}), focus(kProfileNameInput)});
}

Update handle(State& s, ServerUpdated& m) {
  if (!m.result) {
    s.server_error = fmt::format("Failed to update server: {}", m.result.error());
    return {};
  }
  s.server_error.reset();
  clear_server_form(s);
  // Taken before the result is moved into the list, as it is still needed for the warning and the
  // selection.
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

Update handle(State& s, ServerDeleted& m) {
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
  // Deleting a server that is not selected leaves the selection and its profiles as they are.
  if (s.selected_server != name) return {};
  if (s.servers.empty()) {
    s.selected_server.reset();
    s.loading_profiles_for.reset();
    return {};
  }
  // The selection falls to the first server left: with A, B and C in the list and B selected,
  // deleting B selects A and loads its profiles.
  const std::string first = s.servers.front().name;
  s.selected_server = first;
  s.loading_profiles_for = first;
  return spawn(s.home, task::LoadProfiles{first});
}

}  // namespace korvel::ui::connect::server
