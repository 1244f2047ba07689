/*
 * Builds the form for naming a new local package and keeps it in step with the window's state.
 * Typing and clicking send messages to the sink, and the results come back through sync, which
 * writes the stored name and the creator's error into the widgets. The form itself holds no name
 * beyond what the input shows.
 */
#include "ui/windows/automations_window/own_package/own_scene_view.h"

// The package creator: a name for a new local package and the button that
// makes it.

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/view_kit/button.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::own_package {

// The window's shared view parts.
using namespace view;

namespace {

namespace button = theme::builtins::button;

class PackageCreatorScene : public Scene {
 public:
  // The button and input callbacks copy the sink, because they run long after this constructor and
  // its reference parameter are gone.
  PackageCreatorScene(const State& w, const Sink& sink) {
    QVBoxLayout* column = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(column, 16));
    Header header = scene_header(nullptr, nullptr);
    header.dot->hide();
    set_label(header.title, "New package");
    set_label(header.subtitle, "Author a shareable korvel:// package");
    column->addWidget(header.widget);
    error_ = label({}, 13, TextStyle::Danger);
    error_->setWordWrap(true);
    column->addWidget(error_);
    // Each edit is reported as it happens, so the state already has the name when "Create package"
    // is clicked; that message carries no name of its own.
    name_ = input("package-creator-name", QStringLiteral("e.g. mySpellTriggers"), 13,
                  [sink](std::string text) { sink(message::NewPackageNameChanged{std::move(text)}); });
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* caption = label(QStringLiteral("Name"), 13, TextStyle::Secondary);
    caption->setFixedWidth(92);
    row->addWidget(caption);
    row->addWidget(name_, 1);
    column->addLayout(row);
    auto* about = label(QStringLiteral("A package is sort-of a small program. It can contain aliases, triggers, hotkeys, "
                                       "and scripts that run in the background. It can also include modules and assets "
                                       "that other packages can use."),
                        12, TextStyle::Secondary);
    about->setWordWrap(true);
    column->addWidget(about);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    actions->addStretch(1);
    actions->addWidget(view_kit::button(QStringLiteral("Discard"), button::secondary, {5, 12, 5, 12},
                                        [sink] { sink(message::CloseEditor{}); }, 13,
                                        QStringLiteral("package-creator-discard")));
    actions->addWidget(view_kit::button(QStringLiteral("Create package"), button::primary, {5, 12, 5, 12},
                                        [sink] { sink(message::CreatePackage{}); }, 13,
                                        QStringLiteral("package-creator-create")));
    column->addLayout(actions);
    // Takes the spare height, so the form stays at the top of the pane.
    column->addStretch(1);
    // Has to come last: sync writes to the error label and the name field, which must exist by
    // then.
    sync(w);
  }
  // The name is written only while the pane is the creator; with another pane it is left alone.
  // The error label is hidden when there is no error, so it takes no room in the column.
  void sync(const State& w) override {
    if (const auto* p = std::get_if<pane::PackageCreator>(&w.pane)) set_text(name_, p->name);
    set_label(error_, w.own.creator_error.value_or(std::string()));
    error_->setVisible(w.own.creator_error.has_value());
  }

 private:
  QLabel* error_ = nullptr;
  QLineEdit* name_ = nullptr;
};

}  // namespace

// The scene is created without a parent, so the caller has to place it in a widget tree or delete
// it.
Scene* make_package_creator_scene(const State& w, const Sink& sink) {
  return new PackageCreatorScene(w, sink);
}

}  // namespace korvel::ui::automations_window::own_package
