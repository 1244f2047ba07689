#pragma once

// Helpers the own package handlers share: the package's own specifier, the
// signed-in nickname, and the registry tasks they start.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ui/windows/automations_window/own_package/own_publish_rules.h"
#include "ui/windows/automations_window/state.h"

namespace korvel::ui::automations_window::own_package {

// The nickname of the signed-in account, when it has one.
std::optional<std::string> signed_in_nickname(const State& w);
// "korvel://<nickname or local>/<name>": the same folder has another
// specifier after a sign-in or sign-out.
std::string own_spec(const State& w, std::string_view name);
// What the scene says of that, beside the specifier.
inline constexpr std::string_view kSpecifierChangesNote =
    "This specifier names your nickname while you are signed in and “local” while you are not; the package's "
    "install entry and settings follow it.";

// The sharing-data task of the open package (OwnedShareLoaded).
[[nodiscard]] window_kit::Task<Message> load_owned_share(const State& w);
// After a delete: whether the registry still has the package decides what
// becomes of its parked account entry (StaleAccountInstallsChecked).
[[nodiscard]] window_kit::Task<Message> account_check(const State& w, std::string name,
                                                      std::string nickname, std::string account_spec,
                                                      bool was_enabled);
// A folder as the file URL the desktop's launcher opens.
std::string folder_url(const std::filesystem::path& folder);

// When the owner of the local specifiers changed since they were last
// formed (a sign-in or sign-out), moves the lock entries and settings of
// the local packages to the new form, so they are found again.
void follow_own_specifiers(State& w);

}  // namespace korvel::ui::automations_window::own_package
