// An install hosted by the window: the resolution against the registry,
// the consent prompt, the parameter prompts and the end of the install,
// and the settings section of the open package. The steps themselves are
// the install flow's; these handlers start the resolution, turn the flow's
// outcomes into the toast, the lock reload and the sessions' reload.

#include <fmt/format.h>

#include "cloud/registry/package_api_client.h"
#include "core/package_plan/install_closure.h"
#include "core/package_plan/version_floor.h"
#include "ui/window_kit/awaited.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/installed/unset_settings.h"
#include "ui/windows/automations_window/records.h"

namespace korvel::ui::automations_window {

namespace {

using Task = window_kit::Task<Message>;

std::string with_notices(std::string toast, const std::vector<std::string>& notices) {
  for (const auto& notice : notices) toast = fmt::format("{} {}", toast, notice);
  return toast;
}

Update start_install(W& w, std::string owner, std::string name) {
  const std::uint64_t generation = package_plan::begin_install(w.install);
  w.discover_busy = true;
  w.scene_error.reset();
  if (!w.cloud.api_base_url) {
    package_plan::install_resolved(w.install, generation,
                                   std::unexpected(cloud::api::CloudError{cloud::api::CloudError::Internal{"no registry address"}}));
    w.discover_busy = false;
    return Update::none();
  }
  auto registry = package_plan::install_registry(
      cloud::registry::PackageApiClient(*w.cloud.api_base_url, w.cloud.credentials));
  return window_kit::awaited<Message>(
      w.window,
      [registry = std::move(registry), owner = std::move(owner), name = std::move(name),
       lock = w.installed.packages] {
        return package_plan::resolve_install_closure(registry, owner, name, lock,
                                                     package_plan::running_korvel_release());
      },
      [generation](cloud::api::CloudResult<package_plan::InstallResolution> result) -> Message {
        if (!result) return message::InstallResolved{generation, std::unexpected(std::move(result.error()))};
        return message::InstallResolved{
            generation, std::make_shared<const package_plan::InstallResolution>(std::move(*result))};
      });
}

// The install ended: the graph shows the new state at once, the lock is
// read again, and the server's sessions reload when something enabled
// changed.
Update finish_install(W& w, package_plan::InstallOutcome outcome) {
  w.graph.installed.insert(outcome.specifier);
  w.graph.enabled[outcome.specifier] = outcome.enabled;
  Update out = show_toast(w, with_notices(std::move(outcome.toast), w.install.notices));
  w.install.notices.clear();
  out.task.append(Task::deliver(message::LoadInstalledPackages{}));
  if (outcome.packages_changed) out.event = event::ReloadServer{w.server};
  return out;
}

Update after_prompt(W& w, std::optional<package_plan::InstallOutcome> outcome) {
  if (outcome) return finish_install(w, std::move(*outcome));
  return Update::none();
}

Update after_config(W& w, package_plan::ConfigOutcome outcome) {
  Update out = Update::none();
  if (outcome.toast) out = show_toast(w, with_notices(std::move(*outcome.toast), outcome.notices));
  if (outcome.packages_changed) out.event = event::ReloadServer{w.server};
  return out;
}

}  // namespace

Update handle(W& w, m::BeginInstall& m) { return start_install(w, std::move(m.owner), std::move(m.name)); }

Update handle(W& w, m::DiscoverInstallResult& m) { return start_install(w, std::move(m.owner), std::move(m.name)); }

Update handle(W& w, m::InstallResolved& m) {
  if (m.generation != w.install.generation) return Update::none();
  w.discover_busy = false;
  if (!m.result) {
    package_plan::install_resolved(w.install, m.generation, std::unexpected(std::move(m.result.error())));
  } else if (*m.result) {
    package_plan::install_resolved(w.install, m.generation, **m.result);
  } else {
    w.install.busy = false;
  }
  return Update::none();
}

Update handle(W& w, m::ConsentGrant& m) {
  return after_prompt(w, package_plan::consent_grant(w.install, *w.home, w.server, m.enable));
}

Update handle(W& w, m::CancelConsent&) {
  w.install.consent.reset();
  return Update::none();
}

// Leaving a package's detail leaves its install.
Update handle(W& w, m::DiscoverBack&) {
  abandon_install(w);
  w.install.prompt.reset();
  w.install.queue.clear();
  w.install.consent.reset();
  w.scene_error.reset();
  w.discover_detail.reset();
  w.discover_comments.reset();
  return Update::none();
}

Update handle(W& w, m::ParamValueEdited& m) {
  if (!m.edit) return Update::none();
  if (m.prompt) {
    package_plan::param_prompt_edit(w.install, m.key, m.edit->edit);
  } else if (w.param_config) {
    package_plan::param_config_edit(*w.param_config, m.key, m.edit->edit);
  }
  return Update::none();
}

Update handle(W& w, m::ParamPromptSubmit&) {
  return after_prompt(w, package_plan::param_prompt_submit(w.install, *w.home, w.server));
}

Update handle(W& w, m::ParamPromptCancel&) { return after_prompt(w, package_plan::param_prompt_cancel(w.install)); }

// A save or a clear can set or unset a required setting, and with it
// whether sessions refuse the package.
Update handle(W& w, m::ParamConfigSave&) {
  if (!w.param_config) return Update::none();
  const bool enabled = w.graph.effectively_enabled(w.param_config->spec);
  Update out = after_config(w, package_plan::param_config_save(*w.param_config, *w.home, w.server, enabled));
  installed::note_unset_settings(w, w.param_config->spec, w.param_config->params);
  return out;
}

Update handle(W& w, m::ParamConfigClearSecret& m) {
  if (!w.param_config) return Update::none();
  const bool enabled = w.graph.effectively_enabled(w.param_config->spec);
  Update out =
      after_config(w, package_plan::param_config_clear_secret(*w.param_config, *w.home, w.server, m.key, enabled));
  installed::note_unset_settings(w, w.param_config->spec, w.param_config->params);
  return out;
}

}  // namespace korvel::ui::automations_window
