// How an installed package takes part in the server's sessions: switched
// on or off over the package graph, one member of a same-named group made
// the active one, its sandbox removed or restored, and the user's rating
// of it. Each change is written to the lock first and mirrored in the
// window's copies only once it was written.

#include "ui/windows/automations_window/packages/registry_client.h"

#include <fmt/format.h>

#include "ui/window_kit/awaited.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/installed/installed_logic.h"

namespace korvel::ui::automations_window {

namespace {

using Task = window_kit::Task<Message>;
namespace pp = package_plan;

Status no_dir(const W& w) { return std::unexpected(w.home->dir().error()); }

}  // namespace

Update handle(W& w, m::TogglePackageEnabled& m) {
  const std::string& spec = m.specifier;
  if (!w.graph.controllable(spec)) return Update::none();
  auto* entry = w.installed.find(spec);
  // Only the lock decides what loads: a package that is not in it would be
  // reported as switched while nothing runs.
  if (!entry) return show_toast(w, fmt::format("{} is not installed — nothing was switched.", package_name_of(spec)));
  const auto before = installed::effective_set(w.graph);
  const auto flag = w.graph.enabled.find(spec);
  const bool on = !(flag != w.graph.enabled.end() && flag->second);
  const auto dir = server_dir(w);
  if (Status st = dir ? pp::set_enabled(*dir, spec, on) : no_dir(w); !st) {
    w.installed_status = fmt::format("Failed to update enabled state: {}", st.error().message());
    return Update::none();
  }
  w.graph.enabled[spec] = on;
  entry->enabled = on;
  if (w.open_installed && w.open_installed->specifier == spec) w.open_installed->enabled = on;
  const auto after = installed::effective_set(w.graph);
  Update out = show_toast(w, installed::switch_toast(spec, on, before, after));
  out.event = event::ReloadServer{w.server};
  return out;
}

Update handle(W& w, m::SetActiveMember& m) {
  const auto dir = server_dir(w);
  // One write for the whole group, so a failure leaves the lock as it was
  // and never two members enabled.
  Status st = dir ? pp::update_lock(*dir,
                                    [&](pp::SharedPackageLock& lock) {
                                      if (auto* member = lock.find(m.specifier)) {
                                        member->enabled = true;
                                      } else {
                                        pp::LockedPackage fresh;
                                        fresh.specifier = m.specifier;
                                        lock.packages.push_back(std::move(fresh));
                                      }
                                      for (auto& entry : lock.packages) {
                                        if (entry.specifier == m.specifier) continue;
                                        if (std::find(m.others.begin(), m.others.end(), entry.specifier) !=
                                            m.others.end()) {
                                          entry.enabled = false;
                                        }
                                      }
                                      return true;
                                    })
                  : no_dir(w);
  if (!st) return show_toast(w, fmt::format("Couldn't switch: {}", st.error().message()));
  Update out = show_toast(w, fmt::format("Switched to {}.", package_name_of(m.specifier)));
  out.task.append(Task::deliver(m::LoadInstalledPackages{}));
  out.task.append(Task::deliver(m::LoadLocalPackages{}));
  out.event = event::ReloadServer{w.server};
  return out;
}

Update handle(W& w, m::SetTrusted& m) {
  if (!w.open_installed) return Update::none();
  w.confirm_unsandboxed = false;
  const std::string spec = w.open_installed->specifier;
  const auto dir = server_dir(w);
  if (Status st = dir ? pp::set_trusted(*dir, spec, m.trusted) : no_dir(w); !st) {
    w.installed_status = fmt::format("Failed to update trust: {}", st.error().message());
    return Update::none();
  }
  if (auto* entry = w.installed.find(spec)) entry->trusted = m.trusted;
  w.open_installed->trusted = m.trusted;
  if (m.trusted) w.update_delta.reset();
  Update out = show_toast(w, fmt::format("{} {}", m.trusted ? "Unsandboxed" : "Sandboxed", package_name_of(spec)));
  out.event = event::ReloadServer{w.server};
  return out;
}

Update handle(W& w, m::RateInstalledPackage& m) {
  if (!w.open_resolution || m.stars < 1 || m.stars > 5) return Update::none();
  auto client = packages::registry_client(w);
  if (!client) return Task::deliver(m::InstalledRatingUpdated{std::unexpected(packages::no_registry())});
  return window_kit::awaited<Message>(
      w.window, [client = std::move(*client), id = w.open_resolution->package_id, stars = m.stars] {
        return client.rate_package(id, stars);
      },
      [](cloud::api::CloudResult<records::PackageDetail> r) -> Message {
        return m::InstalledRatingUpdated{packages::shared(std::move(r))};
      });
}

Update handle(W& w, m::InstalledRatingUpdated& m) {
  if (!m.result) {
    w.installed_status = m.result.error().display();
  } else if (*m.result && w.open_resolution && (*m.result)->package.id == w.open_resolution->package_id) {
    w.open_detail = std::move(*m.result);
  }
  return Update::none();
}

}  // namespace korvel::ui::automations_window
