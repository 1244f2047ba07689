// The editor scenes this window changes under the user's hand, at the
// window's default and smallest size: the folder scene after its switch is
// flipped (its Contents dots follow), the trigger editor with the tester's
// rule and a refused save, and an alias changed elsewhere while open.
// With KORVEL_SCREENSHOT_DIR set, each is kept as a PNG there.

#include <QApplication>
#include <gtest/gtest.h>

#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/scene_look.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

using namespace pattern_kind;

class EditorScenesLook : public AutomationsWindowTest {
 protected:
  EditorScenesLook() : view([this](Message m) { (void)update(w, std::move(m)); }) {
    put("flee", alias("^flee$", "combat"));
    config::TriggerDefinition t;
    t.patterns = std::vector<std::string>{"^(\\w+) arrives\\.$"};
    t.package = "combat";
    put("arrival", model::Script{t});
    w.folder_tree["combat"].children["escape"];
    EXPECT_FALSE(save_folder_tree(w));
    model::merge_folders(w.scripts, w.folder_tree);
    view.show();
  }

  void draw(const std::string& name) {
    for (const auto& size : scene_look::kSizes) {
      view.resize(size.width, size.height);
      view.sync(w, dashboard::SessionLink::Connected);
      for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QApplication::processEvents();
      scene_look::expect_nothing_clipped(view, name + size.suffix);
      scene_look::keep_shot(view, name + size.suffix);
    }
  }

  // The status dots of the right pane (the sidebar's left out), by status.
  std::size_t pane_dots(model::NodeStatus status) {
    std::size_t n = 0;
    for (auto* dot : view.findChildren<QWidget*>()) {
      const auto value = dot->property("status");
      if (!value.isValid() || !dot->isVisibleTo(&view)) continue;
      bool in_sidebar = false;
      for (auto* up = dot->parentWidget(); up; up = up->parentWidget()) {
        in_sidebar = in_sidebar || up->objectName() == "automations-sidebar";
      }
      if (!in_sidebar && value.toInt() == static_cast<int>(status)) ++n;
    }
    return n;
  }

  bool app_ready = (test::qt_app(), (void)app::register_embedded_fonts(), app::apply_default_font(), true);
  view::AutomationsView view;
};

TEST_F(EditorScenesLook, TheFolderScenesContentsFollowItsSwitch) {
  (void)settle(message::OpenFolder{"combat"});
  draw("editor-01-folder-on");
  EXPECT_EQ(pane_dots(model::NodeStatus::Disabled), 0U);
  (void)settle(message::ToggleOpenEnabled{});
  draw("editor-02-folder-off");
  // The header and the three rows (a folder, an alias, a trigger).
  EXPECT_EQ(pane_dots(model::NodeStatus::Disabled), 4U);
  (void)settle(message::ToggleOpenEnabled{});
  draw("editor-03-folder-on-again");
  EXPECT_EQ(pane_dots(model::NodeStatus::Disabled), 0U);
}

TEST_F(EditorScenesLook, TheTriggerEditorWithItsRuleAndARefusedSave) {
  (void)settle(message::NewTrigger{});
  (void)update(w, message::EditorNameChanged{"hurt"});
  (void)update(w, message::SetTriggerPatternKind{0, kAntiMatch});
  (void)update(w, message::SetTriggerPatternText{"quiet", 0});
  (void)update(w, message::AddTriggerPattern{});
  (void)update(w, message::SetTriggerPatternKind{1, kRaw});
  (void)update(w, message::SetTriggerPatternText{"bleed", 1});
  (void)update(w, message::AddTriggerPattern{});
  (void)update(w, message::SetTriggerPatternText{"hurt", 2});
  (void)update(w, message::TesterInputChanged{"You are badly hurt and bleeding."});
  draw("editor-04-trigger-fires-twice");
  (void)update(w, message::SetTriggerPatternText{"", 1});
  (void)update(w, message::SetTriggerPatternText{"", 2});
  (void)settle(message::SaveOpen{});
  draw("editor-05-trigger-refused");
}

TEST_F(EditorScenesLook, AnAliasChangedElsewhereWhileOpen) {
  (void)settle(message::OpenScript{{"flee", "combat"}});
  (void)update(w, message::AliasPatternChanged{"^run$"});
  auto files = model::files_of(w.scripts, w.unplaced);
  files.aliases.at("flee").pattern = "^flee now$";
  ASSERT_TRUE(config::save_aliases(korvel_home(), "srv", files.aliases));
  (void)settle(message::SavedFilesChanged{});
  draw("editor-06-alias-changed-elsewhere");
}

}  // namespace
}  // namespace korvel::ui::automations_window
