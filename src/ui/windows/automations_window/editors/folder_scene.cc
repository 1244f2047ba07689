/*
 * Builds the pane for editing one folder of scripts and lists what that folder directly holds. The
 * widgets are laid out once from the state; after that, sync copies the title, enabled state,
 * error and typed path from the state into them, while clicks and typing only send messages to the
 * sink. The optional path in the FolderEditor pane separates a saved folder from a new one:
 * without it there is no switch, no contents list and no Delete button. folder_child_rows walks
 * the script tree and feeds both the contents list and the item count under the title.
 */
#include "ui/windows/automations_window/editors/editor_scenes.h"

#include "ui/windows/automations_window/view/scene_parts.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/package_plan/folder_tree.h"
#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/windows/automations_window/model/package_graph.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::editors {

// The window's shared view parts.
using namespace view;

namespace {

using model::NodeStatus;
namespace button = theme::builtins::button;

// Choices made in the constructor, such as the contents rows and which button bar is shown, stay
// fixed for the life of the scene. A change to those needs a new scene, since sync touches only
// the header, switch, error, path field and hint.
class FolderScene : public Scene {
 public:
  FolderScene(const State& w, const Sink& sink) {
    // Throws std::bad_variant_access unless the pane holds a FolderEditor, so the scene may only
    // be built while that pane is open.
    const auto& f = std::get<pane::FolderEditor>(w.pane);
    QVBoxLayout* column = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // pane_column sets `column` through its argument; everything below adds to it, so this call
    // has to come first.
    outer->addWidget(pane_column(column, 16));
    // A new folder has nothing to switch yet, so pill_ stays null and sync has to test it. The
    // lambdas here capture the sink by value because they outlive the constructor's reference.
    if (f.path) pill_ = new PillSwitch(f.enabled, false, [sink] { sink(message::ToggleOpenEnabled{}); });
    header_ = scene_header(pill_, nullptr);
    column->addWidget(header_.widget);
    error_ = new ErrorBar;
    column->addWidget(error_);
    // The second callback sends the same SaveFolder message as the Save button in the bar.
    name_ = input("automations-folder-path", QStringLiteral("e.g. combat/healing"), 14,
                  [sink](std::string t) { sink(message::FolderNameChanged{std::move(t)}); },
                  [sink] { sink(message::SaveFolder{}); });
    column->addWidget(field_row(QStringLiteral("Path"), name_));
    hint_ = label({}, 12, TextStyle::Secondary);
    hint_->setWordWrap(true);
    column->addWidget(hint_);
    if (f.path) {
      const auto children = folder_child_rows(w, *f.path);
      if (!children.empty()) {
        column->addWidget(section_label(QStringLiteral("Contents")));
        for (const auto& child : children) {
          // The message is copied into the lambda, because `children` is gone once this block ends
          // while the row lives on.
          auto* row = new ClickRow([sink, m = child.open] { sink(m); });
          auto* line = new QHBoxLayout(row);
          line->setContentsMargins(8, 6, 8, 6);
          line->setSpacing(8);
          line->addWidget(status_dot(child.status));
          line->addWidget(glyph(child.icon, 14, TextStyle::Secondary));
          line->addWidget(label(QString::fromStdString(child.name), 14));
          line->addStretch(1);
          column->addWidget(row);
        }
      }
    }
    auto* bar = new QHBoxLayout;
    bar->setSpacing(12);
    // While the question is open, it replaces the whole bar, Save and Discard included. The flag
    // in DeleteFolder carries the answer: false moves the scripts to the parent, true deletes them
    // too.
    if (w.confirm_delete) {
      bar->addWidget(label(QStringLiteral("Delete this folder?"), 13));
      bar->addWidget(view_kit::button(QStringLiteral("Move scripts to parent"), button::secondary, {5, 10, 5, 10},
                                      [sink] { sink(message::DeleteFolder{false}); }, 13));
      bar->addWidget(view_kit::button(QStringLiteral("Delete scripts too"), danger_button, {5, 10, 5, 10},
                                      [sink] { sink(message::DeleteFolder{true}); }, 13));
      bar->addWidget(view_kit::button(QStringLiteral("Cancel"), button::secondary, {5, 10, 5, 10},
                                      [sink] { sink(message::CancelDelete{}); }, 13));
      bar->addStretch(1);
    } else {
      if (f.path) {
        bar->addWidget(view_kit::button(QStringLiteral("Delete"), danger_button, {5, 10, 5, 10},
                                        [sink] { sink(message::AskDeleteFolder{}); }, 13));
      }
      bar->addStretch(1);
      bar->addWidget(view_kit::button(QStringLiteral("Discard"), button::secondary, {5, 10, 5, 10},
                                      [sink] { sink(message::CloseEditor{}); }, 13));
      bar->addWidget(view_kit::button(f.path ? QStringLiteral("Save") : QStringLiteral("Create folder"), button::primary,
                                      {5, 10, 5, 10}, [sink] { sink(message::SaveFolder{}); }, 13,
                                      QStringLiteral("automations-save-folder")));
    }
    column->addLayout(bar);
    column->addStretch(1);
    // Must stay last: sync uses the header, error_, name_ and hint_ without null checks.
    sync(w);
  }
  void sync(const State& w) override {
    const auto* f = std::get_if<pane::FolderEditor>(&w.pane);
    // The state may already have moved on to another pane while this scene still exists; then
    // there is nothing to show.
    if (!f) return;
    if (f->path) {
      // The title is the last segment of the saved path: "combat/healing" shows "healing", and
      // "combat" has no slash and is shown whole. The text being typed is f->name and goes only to
      // the input below.
      const auto slash = f->path->rfind('/');
      set_label(header_.title, slash == std::string::npos ? *f->path : f->path->substr(slash + 1));
      // Counts direct children, so a subfolder is one item however much it holds.
      set_label(header_.subtitle, fmt::format("Folder · {} items", folder_child_rows(w, *f->path).size()));
    } else {
      set_label(header_.title, "New folder");
      set_label(header_.subtitle, "Folder");
    }
    // A new folder shows as enabled whatever its flag says, matching the missing switch.
    set_status(header_.dot, f->path && !f->enabled ? NodeStatus::Disabled : NodeStatus::Enabled);
    if (pill_) pill_->set_on(f->enabled);
    error_->set_message(f->error);
    set_text(name_, f->name);
    set_label(hint_, f->path && !f->enabled
                         ? "Disabled — scripts in this folder won't run. Use \"/\" to nest folders."
                         : "Use \"/\" to nest folders. Move a script into a folder from its Folder field in the "
                           "editor (or the command palette).");
  }

 private:
  Header header_;
  PillSwitch* pill_ = nullptr;
  ErrorBar* error_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLabel* hint_ = nullptr;
};

}  // namespace

// Gives one row for each direct child of the folder at `path`. The result is also empty when a
// segment is missing or names a script, so callers can't tell that from an empty folder.
std::vector<ChildRow> folder_child_rows(const State& w, const std::string& path) {
  std::vector<ChildRow> out;
  const model::ScriptTree* level = &w.scripts;
  std::size_t start = 0;
  // Goes down one level per segment: for "combat/healing" it finds "combat", moves start to 7,
  // then finds "healing", sees no further slash and stops with `level` at that folder's entries.
  while (level && start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    auto found = level->find(segment);
    if (found == level->end() || !found->second.is_folder()) return out;
    level = &std::get<model::Folder>(found->second.value).entries;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (const auto& [name, entry] : *level) {
    if (entry.is_folder()) {
      // The full path, such as "combat/healing", serves both the enabled lookup and the message
      // that opens the child.
      const std::string child = path + "/" + name;
      const bool on = package_plan::is_package_effectively_enabled(child, w.folder_tree);
      out.push_back({on ? NodeStatus::Enabled : NodeStatus::Disabled, 0xF3D3, name, message::OpenFolder{child}});
      continue;
    }
    char16_t icon = 0xF152;
    bool enabled = true;
    // Folder entries have already left the loop, but the visitor is still compiled for them; the
    // constexpr test keeps it from reading `enabled` there. Kinds other than triggers and hotkeys
    // keep the icon set above.
    std::visit(
        [&]<class D>(const D& def) {
          if constexpr (!std::is_same_v<D, model::Folder>) enabled = def.enabled;
          if constexpr (std::is_same_v<D, config::TriggerDefinition>) icon = 0xF46F;
          if constexpr (std::is_same_v<D, config::HotkeyDefinition>) icon = 0xF687;
        },
        entry.value);
    const auto& folder = *entry.package();
    NodeStatus status = NodeStatus::Enabled;
    // Disabled is tested before the error, so a broken script that is switched off shows as
    // Disabled. A script with no folder is looked up under the empty path.
    if (!enabled || !package_plan::is_package_effectively_enabled(folder.value_or(""), w.folder_tree)) {
      status = NodeStatus::Disabled;
    } else if (model::script_has_error(entry)) {
      status = NodeStatus::Error;
    }
    out.push_back({status, icon, name, message::OpenScript{{name, folder}}});
  }
  return out;
}


// The scene is created without a parent, so the caller has to place it in a widget or delete it.
Scene* make_folder_scene(const State& w, const Sink& sink) { return new FolderScene(w, sink); }

}  // namespace korvel::ui::automations_window::editors
