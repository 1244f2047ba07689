/*
 * Runs the profile form as a chain of messages. Opening a form fills the profile fields of the
 * State and sets profile_action; submitting checks them and returns a file operation; its answer
 * closes the form and updates the list in profiles_by_server. The password comes last:
 * on_profile_saved() starts storing it once the profile itself is saved. A refused submit or a
 * failed save sets profile_error and leaves the form open.
 */
#include "ui/components/connect/profile/profile_form.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "base/secret_memory.h"
#include "core/config/names.h"
#include "ui/components/connect/password.h"

namespace korvel::ui::connect::profile {
namespace {

std::shared_ptr<spdlog::logger> connect_log() { return logger(kLogTarget); }

void clear_profile_fields(State& s) {
  s.profile_name.clear();
  s.profile_description.clear();
  s.on_connect.clear();
}

// Null means that no list is held for the server, which differs from an empty list. The result
// points into the State, so edits through it change what the view draws.
std::vector<Profile>* profiles_of(State& s, const std::string& server) {
  auto it = s.profiles_by_server.find(server);
  return it == s.profiles_by_server.end() ? nullptr : &it->second;
}

// ProfileCreated and ProfileUpdated: `created` tells them apart.
Update on_profile_saved(State& s, std::expected<Profile, std::string> result, bool created) {
  // A failed save keeps the form with its typed text and password, so the user can try again.
  if (!result) {
    s.profile_error = created ? fmt::format("Failed to create profile: {}", result.error())
                              : fmt::format("Failed to update profile: {}", result.error());
    return {};
  }
  Profile& profile = *result;
  Task password_task;
  // Built before reset_password_form() wipes the typed password it carries. The name and
  // on-connect text come from the saved profile rather than from the form.
  if (s.selected_server) {
    password_task = spawn(s.home, task::PersistPassword{*s.selected_server, profile.name,
                                                        profile.config.send_on_connect, task::secret_text(s.password)});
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
    return password_task;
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
    return password_task;
  }
  if (created) {
    profiles->push_back(std::move(profile));
  } else {
    // Matching by name is enough, since the form cannot change the name of an existing profile.
    auto it = std::ranges::find(*profiles, profile.name, &Profile::name);
    if (it == profiles->end()) {
      connect_log()->warn("Error: Updated profile '{}' not found in list for server '{}'", profile.name, server);
    } else {
      *it = std::move(profile);
    }
  }
  sort_by_name(*profiles);
  return password_task;
}

}  // namespace

Task submit_profile_form(State& s) {
  s.profile_error.reset();
  auto log = logger(kProfileLogTarget);
  if (!s.selected_server) {
    log->warn("Error: SubmitProfileForm called without a server selected.");
    s.profile_error = "Error: No server selected.";
    return {};
  }
  // A password must come from somewhere when the text asks for one. With "$PASSWORD" in the text,
  // a typed "   " and nothing stored, the form is refused; with a password stored it passes, and
  // persist_profile_password() later leaves the stored one alone.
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
  // The name comes from the action, not from profile_name, so the update goes to the profile the
  // form was opened for.
  if (action.kind == CrudAction::Kind::Edit) {
    return spawn(s.home, task::UpdateProfile{*s.selected_server, action.name, std::move(configuration)});
  }
  // Trimmed before the test, so "  " is refused as empty and " Aldric " is created as "Aldric".
  std::string name(config::trim_unicode(s.profile_name));
  if (name.empty()) {
    s.profile_error = "Profile name cannot be empty.";
    return {};
  }
  return spawn(s.home, task::CreateProfile{*s.selected_server, std::move(name), std::move(configuration)});
}

// A new profile has no stored password to ask about, so the input shows at once and no check is
// started.
void open_create_profile_form(State& s) {
  s.profile_action = ProfileCrudAction::create();
  clear_profile_fields(s);
  s.profile_error.reset();
  s.password.clear();
  s.password_saved = false;
  s.password_input_visible = true;
}

Update handle(State& s, NewProfile&) {
  if (!s.selected_server) {
    connect_log()->warn("Error: Cannot create profile, no server selected.");
    return {};
  }
  open_create_profile_form(s);
  // view_details() prefers a server action, which would otherwise hide the new form.
  s.server_action.reset();
  return focus(kProfileNameInput);
}

Update handle(State& s, EditProfile& m) {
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
  // Two effects: the focus, and a store check whose PasswordChecked answer swaps the input for the
  // saved row if a password is kept and none was typed meanwhile.
  return Task::batch({focus(kProfileDescriptionInput), spawn(s.home, task::CheckPassword{server, m.name})});
}

// Only asks for confirmation. The form's fields are left filled, because a failed deletion goes
// back to that form.
Update handle(State& s, DeleteProfile& m) {
  s.profile_action = ProfileCrudAction::confirm_delete(std::move(m.name));
  s.profile_error.reset();
  return {};
}

// With a server selected, the action stays at ConfirmDelete while the deletion runs;
// ProfileDeleted then closes the page or turns it back into the form.
Update handle(State& s, ConfirmDeleteProfile& m) {
  s.profile_error.reset();
  if (!s.selected_server) {
    connect_log()->warn("Error: Cannot delete profile, no server selected during confirmation.");
    s.profile_error = "Error: No server selected for deletion confirmation.";
    s.profile_action.reset();
    return {};
  }
  return spawn(s.home, task::DeleteProfile{*s.selected_server, std::move(m.name)});
}

Update handle(State& s, ProfileFieldChanged& m) {
  (m.field == ProfileField::Name ? s.profile_name : s.profile_description) = std::move(m.text);
  s.profile_error.reset();
  return {};
}

Update handle(State& s, OnConnectEdited& m) {
  s.on_connect = std::move(m.text);
  return {};
}

Update handle(State& s, SubmitProfileForm&) { return submit_profile_form(s); }

// Serves the Cancel button of the form and of the deletion page alike, so declining a deletion
// leads to the server's page and not back to the form.
Update handle(State& s, CancelProfileForm&) {
  s.profile_action.reset();
  clear_profile_fields(s);
  s.profile_error.reset();
  s.password.clear();
  s.password_saved = false;
  s.password_input_visible = false;
  return {};
}

Update handle(State& s, ProfileCreated& m) { return on_profile_saved(s, std::move(m.result), true); }
Update handle(State& s, ProfileUpdated& m) { return on_profile_saved(s, std::move(m.result), false); }

Update handle(State& s, ProfileDeleted& m) {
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
  // The names come from the answer rather than the selection, so the right list loses the profile
  // even if another server is selected by then.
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

}  // namespace korvel::ui::connect::profile
