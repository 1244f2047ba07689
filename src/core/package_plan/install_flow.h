#pragma once

// One window's way through an install: the resolution it waits for, the
// consent prompt, the prompts for required parameters that have no stored
// value, and the outcome the window shows. Plain state and steps; the
// window calls them from its update and shows what they leave.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cloud/api/cloud_error.h"
#include "core/config/home.h"
#include "core/package_plan/install_resolution.h"
#include "core/package_plan/param_value_state.h"

namespace korvel::package_plan {

struct ConsentPrompt {
  InstallResolution resolution;
  std::optional<std::string> error;  // of the last grant
  friend bool operator==(const ConsentPrompt&, const ConsentPrompt&) = default;
};

struct ParamPrompt {
  std::string spec;
  std::string name;
  std::string version;
  std::vector<script::package::PackageParameter> params;  // the asked ones, in declaration order
  std::optional<std::string> error;
  std::map<std::string, param_values::ParamValueState> values;
  bool enable = false;
};

// How an install ended, for the toast, the graph and the sessions.
struct InstallOutcome {
  std::string specifier;  // the package the user chose
  bool enabled = false;
  std::string toast;
  // The server's sessions reload: something enabled changed.
  bool packages_changed = false;
};

struct InstallFlow {
  bool busy = false;  // "Working…"
  std::optional<std::string> error;
  std::uint64_t generation = 0;
  std::optional<ConsentPrompt> consent;
  std::optional<ParamPrompt> prompt;
  std::deque<ParamPrompt> queue;
  // The package the user chose, whose name the outcome carries whichever
  // prompt comes last.
  std::optional<std::string> installing;
  bool installing_enabled = false;
  // Told once each: secrets kept in the fallback file.
  std::vector<std::string> notices;
};

// A new resolution starts; returns the generation its result must carry.
std::uint64_t begin_install(InstallFlow& flow);
// The user left: a resolution still running is dropped on arrival, and
// nothing waits for it any more.
void abandon_install(InstallFlow& flow);
// Opens the consent prompt (also for a resolution that may not be
// installed, which it shows with the reason) or shows the error. A stale
// result changes nothing.
void install_resolved(InstallFlow& flow, std::uint64_t generation,
                      cloud::api::CloudResult<InstallResolution> result);

// The grant of the open prompt. Nothing happens without a prompt or for a
// resolution that may not be installed; a failed write leaves the prompt
// open with "Failed to install: …". The outcome comes when no parameter
// needs asking; otherwise the first prompt opens.
std::optional<InstallOutcome> consent_grant(InstallFlow& flow, const config::Home& home, std::string_view server,
                                            bool enable);

// The prompt for the required parameters of one installed package that have
// no stored value; nothing when none needs asking.
std::optional<ParamPrompt> build_param_prompt(const config::Home& home, std::string_view server,
                                              std::string_view specifier, std::string_view name,
                                              std::string_view version,
                                              const std::vector<script::package::PackageParameter>& params,
                                              bool enable);

void param_prompt_edit(InstallFlow& flow, std::string_view key, const param_values::ParamValueEdit& change);
// Converts every asked value before writing any; a value that is missing or
// does not convert keeps the prompt open with the reason.
std::optional<InstallOutcome> param_prompt_submit(InstallFlow& flow, const config::Home& home,
                                                  std::string_view server);
std::optional<InstallOutcome> param_prompt_cancel(InstallFlow& flow);

InstallOutcome finalize_install(InstallFlow& flow);

}  // namespace korvel::package_plan
