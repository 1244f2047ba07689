/*
 * Maps the open pane to its scene, in two steps that both visit the w.pane variant. scene_key
 * reduces the state to the strings that decide the scene's shape, and make_scene builds the scene
 * for that pane. While the key stays equal the existing scene is kept and follows the state
 * through sync, so a value that changes the set of widgets belongs in the key and a value that
 * changes while typing does not. Two layout and text helpers for the scenes are here as well.
 */
#include "ui/windows/automations_window/view/scenes.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "base/overloaded.h"
#include "ui/windows/automations_window/dashboard/dashboard_scene.h"
#include "ui/windows/automations_window/discover/discover_scene.h"
#include "ui/windows/automations_window/editors/editor_scenes.h"
#include "ui/windows/automations_window/installed/installed_scene.h"
#include "ui/windows/automations_window/own_package/own_scene_view.h"
#include "ui/windows/automations_window/store_inspector/store_scene.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::view {

// is_new is tested first, so a new item shows its kind alone even when a folder is given.
std::string subtitle_for(bool is_new, std::string_view kind, const std::optional<std::string>& folder) {
  if (is_new) return std::string(kind);
  if (!folder) return fmt::format("{} · top level", kind);
  return fmt::format("{} · in {}", kind, *folder);
}

QWidget* pane_column(QVBoxLayout*& column, int spacing) {
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  // Qt takes the margins as left, top, right, bottom. In a pane 1000 px wide they leave 940, of
  // which the body takes its maximum of 860 and 80 stay empty.
  centre->setContentsMargins(30, 26, 30, 32);
  auto* body = new QWidget;
  body->setMaximumWidth(860);
  column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  centre->addWidget(body, 1);
  return holder;
}

SceneKey scene_key(const State& w) {
  return std::visit(
      [&]<class P>(const P& p) -> SceneKey {
        if constexpr (std::is_same_v<P, pane::ScriptEditor>) {
          std::size_t rows = 0;
          if (const auto* t = std::get_if<TriggerDraft>(&p.draft.kind)) rows = t->rows.size();
          // The name comes from the original and not from the draft, so renaming in the input
          // keeps the scene. Adding a trigger row changes the count and builds a new one: a
          // trigger's last field goes from "2" to "3".
          return scene_fields("script", p.draft.kind.index(), p.draft.original ? p.draft.original->name : "", rows);
        } else if constexpr (std::is_same_v<P, pane::FolderEditor>) {
          // The Contents rows are made once per key: their dots and names
          // belong in it, or a flipped switch leaves the old dots.
          std::vector<std::string> rows;
          if (p.path) {
            for (const auto& row : editors::folder_child_rows(w, *p.path)) {
              rows.push_back(fmt::format("{}", static_cast<int>(row.status)));
              rows.push_back(row.name);
            }
          }
          // A folder without a path is keyed as a newline, which sets it apart from one whose path
          // is an empty string. The list goes in with its length first: two children give "4",
          // then status, name, status, name.
          return scene_fields("folder", p.path.value_or("\n"), w.confirm_delete, rows);
        } else if constexpr (std::is_same_v<P, pane::ModuleEditor>) {
          return scene_fields("module", p.original.value_or("\n"), p.path.has_value(), p.never_runs);
        } else if constexpr (std::is_same_v<P, pane::Store>) {
          // The scene follows new snapshots and folds itself, at its own pace.
          return scene_fields("store");
        } else if constexpr (std::is_same_v<P, pane::CreatorAutomation>) {
          return creator_automation_key(w, p);
        } else if constexpr (std::is_same_v<P, pane::Discover>) {
          return discover::discover_scene_key(w);
        } else if constexpr (std::is_same_v<P, pane::Shared>) {
          return discover::shared_scene_key(w);
        } else if constexpr (std::is_same_v<P, pane::InstalledPackage>) {
          return installed::installed_scene_key(w);
        } else if constexpr (std::is_same_v<P, pane::LoadErrors>) {
          // The address of the error list stands for its content, so a different list object gives
          // a new scene. The cast is there because fmt formats void pointers but not pointers to
          // other types.
          return scene_fields("errors", static_cast<const void*>(p.errors.get()));
        } else if constexpr (std::is_same_v<P, pane::OwnedPackage>) {
          return own_package::owned_scene_key(w);
        } else {
          // Dashboard and PackageCreator end up here, told apart by their index. A new pane type
          // also lands here without a compile error, so it needs its own branch if its shape
          // depends on more than which pane is open.
          return scene_fields("other", w.pane.index());
        }
      },
      w.pane);
}

// The makers get the whole state and look up their pane in it themselves. std::visit needs the
// same return type from every lambda, here Scene*.
Scene* make_scene(const State& w, const Sink& sink) {
  // One maker per pane: a new pane without a scene does not compile.
  return std::visit(Overloaded{
                        [&](const pane::Dashboard&) { return dashboard::make_dashboard_scene(w, sink); },
                        [&](const pane::LoadErrors&) { return make_load_errors_scene(w, sink); },
                        [&](const pane::ScriptEditor&) { return editors::make_script_scene(w, sink); },
                        [&](const pane::FolderEditor&) { return editors::make_folder_scene(w, sink); },
                        [&](const pane::ModuleEditor&) { return editors::make_module_scene(w, sink); },
                        [&](const pane::OwnedPackage&) { return own_package::make_owned_package_scene(w, sink); },
                        [&](const pane::PackageCreator&) { return own_package::make_package_creator_scene(w, sink); },
                        [&](const pane::InstalledPackage&) { return installed::make_installed_scene(w, sink); },
                        [&](const pane::CreatorAutomation&) { return make_creator_automation_scene(w, sink); },
                        [&](const pane::Discover&) { return discover::make_discover_scene(w, sink); },
                        [&](const pane::Shared&) { return discover::make_shared_scene(w, sink); },
                        [&](const pane::Store&) { return store_inspector::make_store_scene(w, sink); },
                    },
                    w.pane);
}


}  // namespace korvel::ui::automations_window::view
