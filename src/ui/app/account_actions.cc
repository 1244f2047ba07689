/*
 * Connects the cloud account to the application's state and task type. The account's tasks are
 * wrapped so that their results arrive as message::Account, which route_account feeds back into
 * the account. Whenever the credential comes or goes, the mappers are poked; a loss the user did
 * not ask for is also told to the settings windows.
 */
#include "ui/app/account_actions.h"

#include "ui/app/area_prefs.h"
#include "ui/app/map_scopes_commit.h"
#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::app {

namespace {

AppTask as_app(cloud_account::Task task) {
  return std::move(task).map([](cloud_account::Message m) { return Message(message::Account{std::move(m)}); });
}

// A notice whose text is already in the list is dropped, so a repeated failure shows once.
void take_notices(Korvel& state) {
  for (std::string& notice : state.account.take_notices()) {
    if (std::ranges::find(state.startup_warnings, notice) == state.startup_warnings.end()) {
      state.startup_warnings.push_back(std::move(notice));
    }
  }
}

}  // namespace

AppTask start_account(Korvel& state) {
  AppTask task;
  // Without a token just the update check can remain, and the task may be empty.
  if (state.account.has_token()) {
    task.append(as_app(state.account.refresh_session()));
    task.append(as_app(state.account.refresh_profile()));
    task.append(reconcile_area_prefs(state));
  }
  if (state.account.auto_check_for_updates()) task.append(as_app(state.account.check_for_updates()));
  return task;
}

AppTask refresh_session(Korvel& state) {
  if (!state.account.snapshot()->signed_in) return {};
  return as_app(state.account.refresh_session());
}

AppTask check_for_updates(Korvel& state) {
  if (!state.account.auto_check_for_updates()) return {};
  return as_app(state.account.check_for_updates());
}

// Signed out without the user's asking: the open settings windows drop
// what they showed for the account and say why.
void tell_settings_windows(Korvel& state) {
  for (auto& [id, window] : state.settings_windows) window.signed_out_elsewhere(std::string(kSignInRefused));
}

AppTask route_account(Korvel& state, message::Account m) {
  // Read before update, which may change it: only the step from signed in to signed out counts,
  // not a result that arrives while already signed out.
  const bool was_signed_in = state.account.snapshot()->signed_in;
  state.account.update(std::move(m.message));
  if (was_signed_in && !state.account.snapshot()->signed_in) {
    poke_all_mappers(state);
    tell_settings_windows(state);
  }
  take_notices(state);
  return {};
}

AppTask establish_session(Korvel& state, const cloud::api::AuthSession& auth) {
  state.account.establish_session(auth);
  take_notices(state);
  poke_all_mappers(state);
  // Emptied before the merge starts, so it begins without entries from before this sign-in.
  state.area_prefs_not_found.clear();
  return reconcile_area_prefs(state);
}

AppTask sign_out(Korvel& state, bool everywhere) {
  AppTask task = as_app(state.account.sign_out(everywhere));
  take_notices(state);
  poke_all_mappers(state);
  return task;
}

AppTask poke_account(Korvel& state) { return as_app(state.account.poke()); }

void follow_account(Korvel& state) {
  if (state.account.notice_dropped_credential()) {
    poke_all_mappers(state);
    tell_settings_windows(state);
  }
  take_notices(state);
}

}  // namespace korvel::ui::app
