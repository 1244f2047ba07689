#include "ui/components/connect/server/server_form.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "core/config/names.h"

namespace korvel::ui::connect::server {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  text = config::trim_unicode(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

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
  if (action.kind == CrudAction::Kind::Edit) return task::UpdateServer{action.name, std::move(configuration)};
  std::string name(config::trim_unicode(s.server_name));
  if (name.empty()) {
    s.server_error = "Server name cannot be empty.";
    return {};
  }
  return task::CreateServer{std::move(name), std::move(configuration)};
}

}  // namespace korvel::ui::connect::server
