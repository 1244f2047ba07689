/*
 * Derives the dashboard's figures from the window state and turns the session link into a text and
 * a tone. One recursive walk puts each script into exactly one of active, errors or disabled;
 * folders are entered but not counted. The package count comes from the sidebar's own rule, so the
 * two agree.
 */
#include "ui/windows/automations_window/dashboard/dashboard_stats.h"

#include <fmt/format.h>

#include "ui/windows/automations_window/model/package_graph.h"
#include "ui/windows/automations_window/sidebar/sidebar_rows.h"

namespace korvel::ui::automations_window::dashboard {

namespace {

// A folder has no enabled field, so that branch must be dropped at compile time for the visitor to
// build.
bool own_enabled(const model::Script& s) {
  return std::visit(
      []<class D>(const D& d) {
        if constexpr (std::is_same_v<D, model::Folder>) {
          return false;
        } else {
          return d.enabled;
        }
      },
      s.value);
}

void walk(const State& w, const model::ScriptTree& level, const std::string& path, Stats& out) {
  for (const auto& [name, entry] : level) {
    if (const auto* f = std::get_if<model::Folder>(&entry.value)) {
      walk(w, f->entries, path.empty() ? name : fmt::format("{}/{}", path, name), out);
      continue;
    }
    const auto* folder = entry.package();
    // A script inside a package needs its own switch and its package's effective state both on.
    const bool enabled =
        own_enabled(entry) &&
        (!folder || !*folder || package_plan::is_package_effectively_enabled(**folder, w.folder_tree));
    // Tested before errors, so a disabled script that also has an error counts as disabled and
    // cannot become first_error.
    if (!enabled) {
      ++out.disabled;
    } else if (model::script_has_error(entry)) {
      ++out.errors;
      if (!out.first_error) out.first_error = model::ScriptKey{name, *folder};
    } else {
      ++out.active;
    }
  }
}

}  // namespace

Stats dashboard_stats(const State& w) {
  Stats out;
  // A local package the lock also holds under its own name is one package.
  out.packages = sidebar::package_count(w);
  walk(w, w.scripts, "", out);
  return out;
}

LinkMark link_mark(SessionLink link) {
  switch (link) {
    case SessionLink::Connected: return {"Connected", model::NodeStatus::Enabled};
    case SessionLink::Connecting: return {"Connecting…", model::NodeStatus::Inactive};
    case SessionLink::Disconnected: return {"Disconnected", model::NodeStatus::Disabled};
    // None leaves the switch and shares the final return with values outside the enum.
    case SessionLink::None: break;
  }
  return {"No session", model::NodeStatus::Disabled};
}

}  // namespace korvel::ui::automations_window::dashboard
