/*
 * Draws the install consent prompt. show_prompt() hands the whole prompt to region_ with a
 * callback that runs build(), and the widget tree it returns takes the place of the one in
 * holder_. Nothing in that tree is updated in place, so a changed prompt shows only through a new
 * build. Clicks leave through send_ as a Grant or a Dismiss; the view itself keeps no answer and
 * hides nothing.
 */
#include "ui/windows/automations_window/install/consent_prompt_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/package_plan/install_permission_lines.h"
#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/text.h"
#include "ui/windows/automations_window/install/install_look_view.h"

namespace korvel::ui::automations_window::install {
namespace {

using package_plan::CanLine;
using view_kit::qt;

// column_box sets `layout` as well as returning the widget, and the children go in from top to
// bottom.
QWidget* stack(std::initializer_list<QWidget*> first, int spacing) {
  QVBoxLayout* layout = nullptr;
  QWidget* w = view_kit::column_box(layout, spacing);
  for (auto* child : first) layout->addWidget(child);
  return w;
}

// The cast is unchecked: `column` must have a QVBoxLayout, as the widgets from stack() do. A row
// from line_row() must not be passed here.
void add(QWidget* column, QWidget* child) { static_cast<QVBoxLayout*>(column->layout())->addWidget(child); }

QWidget* line_row(std::initializer_list<QWidget*> items, int spacing) {
  QHBoxLayout* layout = nullptr;
  QWidget* w = view_kit::row_box(layout, spacing);
  // The last item, the text, takes the free width and wraps in it.
  int left = static_cast<int>(items.size());
  // With two items `left` runs 2, 1, 0, so the sign gets stretch 0 and the text after it stretch
  // 1.
  for (auto* item : items) layout->addWidget(item, --left == 0 ? 1 : 0, Qt::AlignVCenter);
  return w;
}

// The card that says why nothing can be installed.
QWidget* blocked(const QString& heading, const QString& reason) {
  auto* danger = label(QStringLiteral("⚠"), 14, TextStyle::Danger);
  auto* column = stack({line_row({danger, label(heading, 14)}, 8), label(reason, 12)}, 6);
  return card(column, 12);
}

// An inactive button stays visible but disabled, and Qt gives a disabled button no clicks, so
// `pressed` does not run.
QPushButton* prompt_button(const QString& caption, view_kit::ButtonLook look, bool active, std::function<void()> pressed,
                           const QString& name) {
  auto* b = view_kit::button(caption, look, {5, 10, 5, 10}, std::move(pressed), 12, name);
  b->setEnabled(active);
  return b;
}

}  // namespace

// Exactly one label gets the stretch. With a detail, the text stays on one line at its own width
// and the detail fills the rest and wraps; without one, the text itself fills the row and wraps.
QWidget* consent_can_row(const CanLine& line) {
  QHBoxLayout* layout = nullptr;
  QWidget* row = view_kit::row_box(layout, 8);
  layout->addWidget(label(QStringLiteral("•"), 13, TextStyle::Accent), 0, Qt::AlignVCenter);
  auto* text = label(qt(line.text), 13);
  // label() turns wrapping on, so it has to be switched off here when a detail follows.
  text->setWordWrap(!line.detail);
  layout->addWidget(text, line.detail ? 0 : 1, Qt::AlignVCenter);
  if (line.detail) layout->addWidget(label(qt(*line.detail), 12, TextStyle::Secondary, true), 1, Qt::AlignVCenter);
  return row;
}

QWidget* consent_cannot_row(const QString& text) {
  QHBoxLayout* layout = nullptr;
  QWidget* row = view_kit::row_box(layout, 8);
  layout->addWidget(label(QStringLiteral("✕"), 11, TextStyle::Faint), 0, Qt::AlignVCenter);
  layout->addWidget(label(text, 13, TextStyle::Secondary), 1, Qt::AlignVCenter);
  return row;
}

ConsentPromptView::ConsentPromptView(Send send, QWidget* parent) : QWidget(parent), send_(std::move(send)) {
  holder_ = new QVBoxLayout(this);
  holder_->setContentsMargins(0, 0, 0, 0);
}

// The prompt itself is the region's key, error included, because build() leaves behind no
// refreshers that could change a label later.
void ConsentPromptView::show_prompt(const package_plan::ConsentPrompt& prompt) {
  region_.update(prompt, [&] { view_kit::replace_widget(holder_, shown_, build(prompt)); });
}

QWidget* ConsentPromptView::build(const package_plan::ConsentPrompt& prompt) {
  const auto& r = prompt.resolution;
  auto* column = stack({label(qt("Install " + r.name + " v" + r.version), 16),
                        label(qt("Publisher: " + r.owner), 12, TextStyle::Secondary)},
                       12);

  // An empty `can` list is what selects the sandboxed wording below; `cannot` is listed in both
  // cases.
  const auto can = package_plan::permission_can_lines(r.permissions);
  const auto cannot = package_plan::consent_cannot_lines(r.permissions);
  // What a package that cannot run would be allowed to do is not known:
  // its refusal below says why, and nothing claims it runs sandboxed.
  const bool runs = !r.cannot_run;
  // Three outcomes: a package that runs and has two can-lines gets both lists; one that runs with
  // no can-lines gets the sandboxed sentence and the cannot list; one with `cannot_run` set gets
  // neither, only its card further down.
  if (runs && !can.empty()) {
    auto* will = stack({label(QStringLiteral("This package will be able to:"), 13)}, 4);
    for (const auto& line : can) add(will, consent_can_row(line));
    add(column, will);
    auto* wont = stack({label(QStringLiteral("It will NOT be able to:"), 13)}, 4);
    for (const auto& line : cannot) add(wont, consent_cannot_row(qt(line)));
    add(column, wont);
  } else if (runs) {
    add(column, label(qt(package_plan::kFullySandboxed), 13));
    auto* also = stack({label(QStringLiteral("It also can't:"), 13)}, 4);
    for (const auto& line : cannot) add(also, consent_cannot_row(qt(line)));
    add(column, also);
  }

  if (!r.required.empty()) {
    auto* also = stack({label(QStringLiteral("This also installs:"), 13)}, 8);
    for (const auto& root : r.required) {
      // A required package that is already there gets a single muted line; the `continue` skips
      // the card and its permissions.
      if (root.already_installed) {
        add(also, line_row({label(QStringLiteral("•"), 13, TextStyle::Secondary),
                            label(qt(root.name + " v" + root.version + " — already installed"), 12, TextStyle::Secondary)},
                           8));
        continue;
      }
      // For a package "tool" at version 1.2.0 this gives "tool → v1.2.0 (upgrade)" for an upgrade
      // and "tool v1.2.0" for a new install.
      const std::string title =
          root.upgrade ? root.name + " → v" + root.version + " (upgrade)" : root.name + " v" + root.version;
      auto* entry = stack({label(qt(title), 13, TextStyle::Accent)}, 4);
      // Each package brought along shows its own permissions, apart from those of the main one,
      // and an empty list is spelled out as sandboxed rather than left blank.
      const auto lines = package_plan::permission_can_lines(root.permissions);
      for (const auto& line : lines) add(entry, consent_can_row(line));
      if (lines.empty()) add(entry, label(qt(package_plan::kFullySandboxed), 12, TextStyle::Secondary));
      add(also, card(entry, 10));
    }
    add(column, also);
  }

  if (!r.notes.empty()) {
    auto* notes = stack({label(QStringLiteral("Note:"), 13, TextStyle::Secondary)}, 4);
    for (const auto& note : r.notes) {
      add(notes, line_row({label(QStringLiteral("⚠"), 12, TextStyle::Secondary), label(qt(note), 12, TextStyle::Secondary)}, 8));
    }
    add(column, notes);
  }
  // These four checks are independent, so several cards can stand under each other. The conflict
  // text is shown as it comes, while the other three get their final period here and should arrive
  // without one.
  if (r.conflict) add(column, blocked(QStringLiteral("Can't install — required-package version conflict"), qt(*r.conflict)));
  if (r.refusal) add(column, blocked(QStringLiteral("Can't install — needs a newer korvel"), qt(*r.refusal + ".")));
  if (r.unresolved) {
    add(column, blocked(QStringLiteral("Can't install — what it would load is not known"), qt(*r.unresolved + ".")));
  }
  if (r.cannot_run) add(column, blocked(QStringLiteral("Can't install — it can't run"), qt(*r.cannot_run + ".")));
  // This error belongs to the prompt, not to the resolution, so it does not affect whether the
  // install buttons are active.
  if (prompt.error) add(column, label(qt(*prompt.error), 12, TextStyle::Danger));

  // The resolution alone decides this, for both install buttons. Cancel is passed `true` instead,
  // so a blocked prompt can still be dismissed.
  const bool active = r.installable();
  QHBoxLayout* row = nullptr;
  QWidget* buttons = view_kit::row_box(row, 8);
  row->addStretch(1);
  row->addWidget(prompt_button(QStringLiteral("Cancel"), &theme::builtins::button::secondary, true,
                               [this] { send_(consent::Dismiss{}); }, QStringLiteral("consentCancel")));
  // Both install buttons send the same message; only its `enable` flag differs, false here and
  // true for the next one.
  row->addWidget(prompt_button(QStringLiteral("Install, don't enable"), &theme::builtins::button::secondary, active,
                               [this] { send_(consent::Grant{false}); }, QStringLiteral("consentInstall")));
  row->addWidget(prompt_button(QStringLiteral("Install & enable"), &theme::builtins::button::primary, active,
                               [this] { send_(consent::Grant{true}); }, QStringLiteral("consentInstallEnable")));
  add(column, buttons);
  return panel(column, 16);
}

}  // namespace korvel::ui::automations_window::install
