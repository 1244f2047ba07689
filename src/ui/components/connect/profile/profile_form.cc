#include "ui/components/connect/profile/profile_form.h"

#include "base/log.h"
#include "core/config/names.h"

namespace korvel::ui::connect::profile {

Task submit_profile_form(State& s) {
  s.profile_error.reset();
  auto log = logger(kProfileLogTarget);
  if (!s.selected_server) {
    log->warn("Error: SubmitProfileForm called without a server selected.");
    s.profile_error = "Error: No server selected.";
    return {};
  }
  if (s.on_connect.find(config::kPasswordPlaceholder) != std::string::npos &&
      config::trim_unicode(s.password).empty() && !s.password_saved) {
    s.profile_error = "Enter a password for $PASSWORD, or remove $PASSWORD from the auto-login text.";
    return {};
  }
  if (!s.profile_action) {
    log->warn("Error: SubmitProfileForm called without a profile action set.");
    s.profile_error = "Unexpected error: No action in progress.";
    return {};
  }
  const CrudAction action = *s.profile_action;
  if (action.kind == CrudAction::Kind::ConfirmDelete) {
    log->warn("Error: SubmitProfileForm called during ConfirmDelete state.");
    s.profile_error = "Unexpected error: Cannot submit while confirming delete.";
    return {};
  }
  config::ProfileConfig configuration{std::string(config::trim_unicode(s.profile_description)), s.on_connect};
  if (action.kind == CrudAction::Kind::Edit) {
    return task::UpdateProfile{*s.selected_server, action.name, std::move(configuration)};
  }
  std::string name(config::trim_unicode(s.profile_name));
  if (name.empty()) {
    s.profile_error = "Profile name cannot be empty.";
    return {};
  }
  return task::CreateProfile{*s.selected_server, std::move(name), std::move(configuration)};
}

}  // namespace korvel::ui::connect::profile
