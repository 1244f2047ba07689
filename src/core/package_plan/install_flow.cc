/*
 * Steps an InstallFlow from a finished resolution to an outcome. begin_install hands out a
 * generation, install_resolved accepts the result that carries it and opens the consent prompt,
 * and consent_grant writes the grant and queues the parameter prompts. Each submit or cancel then
 * goes through advance, which opens the next prompt or finishes. In the steps that return an
 * optional outcome, an empty one means the install hasn't ended: a prompt is open, or the call had
 * nothing to act on.
 */
#include "core/package_plan/install_flow.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/fs.h"
#include "core/package_plan/install_grant.h"
#include "core/package_plan/param_persist.h"
#include "core/package_plan/param_values.h"

namespace korvel::package_plan {
namespace {

using param_values::is_secret_text;

std::string name_of(std::string_view specifier) {
  const auto slash = specifier.rfind('/');
  return std::string(slash == std::string_view::npos ? specifier : specifier.substr(slash + 1));
}

Result<std::filesystem::path> server_dir_of(const config::Home& home, std::string_view server) {
  // The server name must pass as a single path component before it is joined to the home folder.
  if (auto st = check_path_component(server); !st) return std::unexpected(st.error());
  auto dir = home.dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / std::string(server);
}

// The next prompt, or the end of the install.
std::optional<InstallOutcome> advance(InstallFlow& flow) {
  flow.prompt.reset();
  if (!flow.queue.empty()) {
    flow.prompt = std::move(flow.queue.front());
    flow.queue.pop_front();
    return std::nullopt;
  }
  return finalize_install(flow);
}

}  // namespace

std::uint64_t begin_install(InstallFlow& flow) {
  flow.busy = true;
  flow.error.reset();
  // Raising the number makes every earlier resolution stale: after two starts returning 1 and 2, a
  // result carrying 1 is dropped.
  return ++flow.generation;
}

void abandon_install(InstallFlow& flow) {
  // No caller is given this new number, so a result still on its way can't match it.
  ++flow.generation;
  flow.busy = false;
  flow.consent.reset();
}

void install_resolved(InstallFlow& flow, std::uint64_t generation, cloud::api::CloudResult<InstallResolution> result) {
  // Must come before busy is cleared, as a newer resolution may still be running.
  if (generation != flow.generation) return;
  flow.busy = false;
  if (!result) {
    flow.error = result.error().display();
    return;
  }
  flow.consent = ConsentPrompt{std::move(*result), std::nullopt};
}

// Asks only for what is both required and missing, so a package whose values are all stored gives
// no prompt. It reads the flow nowhere, which lets consent_grant call it once per package.
std::optional<ParamPrompt> build_param_prompt(const config::Home& home, std::string_view server,
                                              std::string_view specifier, std::string_view name,
                                              std::string_view version,
                                              const std::vector<script::package::PackageParameter>& params,
                                              bool enable) {
  ParamPrompt prompt{std::string(specifier), std::string(name), std::string(version), {}, std::nullopt, {}, enable};
  for (const auto& param : params) {
    if (!param.required) continue;
    // A secret of any kind is stored as a secret, so that is where it is
    // looked for, as the session's loader does.
    if (missing_required_params(home, server, specifier, {param}).empty()) continue;
    // Secret text starts as an empty field; other parameters start from their seed with no stored
    // value passed in.
    prompt.values.emplace(param.key, is_secret_text(param) ? param_values::ParamValueState(param_values::state::Text{})
                                                           : param_values::seed(param, std::nullopt));
    prompt.params.push_back(param);
  }
  if (prompt.params.empty()) return std::nullopt;
  return prompt;
}

std::optional<InstallOutcome> consent_grant(InstallFlow& flow, const config::Home& home, std::string_view server,
                                            bool enable) {
  if (!flow.consent || !flow.consent->resolution.installable()) return std::nullopt;
  // A copy, because the reset of flow.consent below destroys the prompt while the resolution is
  // still needed for the queue.
  const InstallResolution resolution = flow.consent->resolution;
  auto dir = server_dir_of(home, server);
  if (!dir) {
    flow.consent->error = fmt::format("Failed to install: {}", dir.error().message());
    return std::nullopt;
  }
  auto enabled = grant_install(*dir, resolution, enable);
  if (!enabled) {
    flow.consent->error = enabled.error().message();
    return std::nullopt;
  }
  flow.consent.reset();
  flow.installing = resolution.specifier;
  // Takes what the grant returned, not the enable that was asked for; the toast and
  // packages_changed follow this value.
  flow.installing_enabled = *enabled;
  flow.queue.clear();
  flow.prompt.reset();
  // The chosen package's prompt goes first, then those of the required packages in resolution
  // order. The grant is already written by now, so these prompts only collect values.
  if (auto p = build_param_prompt(home, server, resolution.specifier, resolution.name, resolution.version,
                                  resolution.params, enable)) {
    flow.queue.push_back(std::move(*p));
  }
  for (const auto& root : resolution.required) {
    if (auto p = build_param_prompt(home, server, root.specifier, root.name, root.version, root.params, enable)) {
      flow.queue.push_back(std::move(*p));
    }
  }
  return advance(flow);
}

// An edit for a key the prompt doesn't ask about changes nothing, while one for an asked key also
// clears the error of the last submit.
void param_prompt_edit(InstallFlow& flow, std::string_view key, const param_values::ParamValueEdit& change) {
  if (!flow.prompt) return;
  auto& prompt = *flow.prompt;
  const auto param = std::find_if(prompt.params.begin(), prompt.params.end(), [&](const auto& p) { return p.key == key; });
  if (param == prompt.params.end()) return;
  if (auto state = prompt.values.find(param->key); state != prompt.values.end()) {
    param_values::apply(param->fields, state->second, change);
  }
  prompt.error.reset();
}

std::optional<InstallOutcome> param_prompt_submit(InstallFlow& flow, const config::Home& home,
                                                  std::string_view server) {
  if (!flow.prompt) return std::nullopt;
  auto& prompt = *flow.prompt;
  // Values are gathered here first, so a bad third parameter stops the submit before the first two
  // are stored.
  std::vector<std::pair<std::string, Persist>> writes;
  for (const auto& param : prompt.params) {
    const auto found = prompt.values.find(param.key);
    const param_values::ParamValueState* state = found == prompt.values.end() ? nullptr : &found->second;
    if (is_secret_text(param)) {
      std::string text = secret_text(state);
      if (text.empty()) {
        prompt.error = fmt::format("'{}' is required.", param.key);
        return std::nullopt;
      }
      writes.emplace_back(param.key, persist::Secret{std::move(text)});
      continue;
    }
    if (!state) {
      prompt.error = fmt::format("'{}' is required.", param.key);
      return std::nullopt;
    }
    auto converted = param_values::to_json(param, *state);
    if (const auto* error = converted.error()) {
      prompt.error = fmt::format("'{}': {}", param.key, *error);
      return std::nullopt;
    }
    // A conversion can end without an error and still hold no value; for a required parameter that
    // counts as missing.
    if (!converted.value()) {
      prompt.error = fmt::format("'{}' is required.", param.key);
      return std::nullopt;
    }
    // A secret that isn't plain text is converted like any other value, then stored as text among
    // the secrets.
    if (param.secret) {
      writes.emplace_back(param.key, persist::Secret{secret_text_of(*converted.value())});
    } else {
      writes.emplace_back(param.key, persist::Value{*converted.value()});
    }
  }
  // A write that fails partway leaves the earlier values stored. The prompt stays open, and the
  // next submit goes through all of them again.
  for (const auto& [key, what] : writes) {
    auto written = persist_write(home, server, prompt.spec, key, what);
    if (!written) {
      prompt.error = fmt::format("Failed to save '{}': {}", key, written.error().message());
      return std::nullopt;
    }
    if (written->notice) flow.notices.push_back(std::move(*written->notice));
  }
  return advance(flow);
}

// Passes over this one prompt without storing anything. The install stands, and the next prompt or
// the outcome follows.
std::optional<InstallOutcome> param_prompt_cancel(InstallFlow& flow) {
  if (!flow.prompt) return std::nullopt;
  return advance(flow);
}

// Also drops prompts still queued, which matters when it is called directly and not through
// advance. For "x/tools" installed enabled, the toast reads "Installed and enabled tools." Notices
// stay in the flow.
InstallOutcome finalize_install(InstallFlow& flow) {
  flow.prompt.reset();
  flow.queue.clear();
  InstallOutcome out;
  out.specifier = flow.installing.value_or("");
  out.enabled = flow.installing_enabled;
  const std::string name = name_of(out.specifier);
  out.toast = out.enabled ? fmt::format("Installed and enabled {}.", name)
                          : fmt::format("Installed {} — review it, then enable it to run.", name);
  out.packages_changed = out.enabled;
  flow.installing.reset();
  return out;
}

}  // namespace korvel::package_plan
