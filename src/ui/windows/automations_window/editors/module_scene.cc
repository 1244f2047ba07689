/*
 * Lays out the editor for one local module and keeps it in step with the state. Whether the
 * ModuleEditor pane has a path decides between two forms: a new module gets a name field and a
 * Create button, an existing one gets its name as the title and a Save button. Edits leave as
 * messages through the sink, and sync brings the resulting error, name and code back from the
 * state.
 */
#include "ui/windows/automations_window/editors/editor_scenes.h"

#include "ui/windows/automations_window/view/scene_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/windows/automations_window/view/code_editor.h"
#include "ui/windows/automations_window/model/module_runs.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::editors {

// The window's shared view parts.
using namespace view;

namespace {

namespace button = theme::builtins::button;

// The title, the note, the language and the buttons are set once in the constructor; sync
// refreshes only the error, the name and the code.
class ModuleScene : public Scene {
 public:
  ModuleScene(const State& w, const Sink& sink) {
    const auto& m = std::get<pane::ModuleEditor>(w.pane);
    const bool is_new = !m.path;
    QVBoxLayout* column = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(column, 16));
    header_ = scene_header(nullptr, nullptr);
    // scene_header supplies a status dot, but this pane has no enabled state to show in it.
    header_.dot->hide();
    column->addWidget(header_.widget);
    set_label(header_.title, is_new ? "New module" : m.original.value_or(""));
    set_label(header_.subtitle,
              "Local modules are loaded similar to packages, but run with full privileges and no sandbox");
    if (m.never_runs) {
      // The length is passed explicitly because a string_view does not promise a terminating zero.
      auto* note = label(QString::fromUtf8(model::kModuleNeverRuns.data(),
                                           static_cast<qsizetype>(model::kModuleNeverRuns.size())),
                         13, TextStyle::Secondary);
      note->setObjectName(QStringLiteral("automations-module-never-runs"));
      note->setWordWrap(true);
      column->addWidget(note);
    }
    error_ = new ErrorBar;
    column->addWidget(error_);
    if (is_new) {
      // Created only for a new module. An existing one has no field to rename it, and name_ stays
      // null.
      name_ = input("automations-module-name", QStringLiteral("e.g. lib/util.ts"), 14,
                    [sink](std::string t) { sink(message::ModuleNameChanged{std::move(t)}); });
      column->addWidget(field_row(QStringLiteral("Name"), name_));
    }
    // The language is taken once from the original name. A new module has none yet, and the name
    // typed later does not change the choice.
    code_ = new CodeEditor(language_of_name(is_new ? std::string() : m.original.value_or("")),
                           [sink](EditorAction a) { sink(message::CodeEdited{std::move(a)}); });
    code_->setFixedHeight(360);
    column->addWidget(code_);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(view_kit::button(QStringLiteral("Discard"), button::secondary, {5, 10, 5, 10},
                                    [sink] { sink(message::CloseEditor{}); }, 13));
    bar->addWidget(is_new ? view_kit::button(QStringLiteral("Create module"), button::primary, {5, 10, 5, 10},
                                             [sink] { sink(message::CreateModule{}); }, 13)
                          : view_kit::button(QStringLiteral("Save"), button::primary, {5, 10, 5, 10},
                                             [sink] { sink(message::SaveModule{}); }, 13));
    column->addLayout(bar);
    column->addStretch(1);
    // Needs error_ and code_ to exist, so it comes after the whole layout.
    sync(w);
  }
  void sync(const State& w) override {
    const auto* m = std::get_if<pane::ModuleEditor>(&w.pane);
    // Another pane may already be open in the state; the scene then keeps what it last showed.
    if (!m) return;
    error_->set_message(m->error);
    if (name_) set_text(name_, m->name);
    // The code comes from the window's shared w.code, not from the ModuleEditor pane. The handlers
    // that write the file use that same text.
    code_->set_code(w.code.text);
  }

 private:
  Header header_;
  ErrorBar* error_ = nullptr;
  QLineEdit* name_ = nullptr;
  CodeEditor* code_ = nullptr;
};

// The store's producers as collapsible rows; the scene around them lands
// with the dashboard's other scenes.

}  // namespace

// The state must hold a ModuleEditor pane, or the constructor's std::get throws. The caller takes
// over the parentless scene.
Scene* make_module_scene(const State& w, const Sink& sink) { return new ModuleScene(w, sink); }

}  // namespace korvel::ui::automations_window::editors
