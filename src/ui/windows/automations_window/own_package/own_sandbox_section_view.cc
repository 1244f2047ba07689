/*
 * Turns the window's state into the sandbox section, which takes one of several forms: the warning
 * while the package runs unsandboxed, or the manifest's permissions, followed in advanced mode by
 * either the offer to leave the sandbox or the question that confirms it. The buttons change
 * nothing here; they send messages to the sink, and the section follows once the state has
 * changed. The section key is formed from the same helpers and flags that the builder reads. A
 * newly shown value must therefore join the key as well, or its change would not cause a rebuild.
 */
#include "ui/windows/automations_window/own_package/own_sandbox_section_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "core/package_plan/install_permission_lines.h"
#include "theme/builtins.h"
#include "ui/view_kit/layout.h"
#include "ui/windows/automations_window/install/consent_prompt_view.h"
#include "ui/windows/automations_window/own_package/own_scene.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/installed/installed_sections_view.h"
#include "ui/windows/automations_window/view/package_parts.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::own_package {

// The window's shared view parts.
using namespace view;

namespace {

namespace button = theme::builtins::button;
using installed::action;
using installed::column_of;
using installed::text;
using installed::trailing_row;

// The row pointer is filled in by row_box. The stretch of 1 gives the words the width left over by
// the sign.
QWidget* warning_head(std::string_view words) {
  QHBoxLayout* row = nullptr;
  QWidget* head = view_kit::row_box(row, 8);
  row->addWidget(label(QStringLiteral("⚠"), 14, TextStyle::Danger));
  row->addWidget(installed::text(words, 14), 1);
  return head;
}

// With no package loaded the list is empty, which the section words as running fully sandboxed.
std::vector<package_plan::CanLine> stored_lines(const State& w) {
  return w.own.package ? package_plan::permission_can_lines(w.own.package->manifest.permissions)
                       : std::vector<package_plan::CanLine>{};
}

}  // namespace

// The lock entry is looked up under the specifier for the present sign-in state, so after a
// sign-in or sign-out it is found only once it has been moved to the new form. No package or no
// entry counts as sandboxed.
bool developing_unsandboxed(const State& w) {
  if (!w.own.package) return false;
  const auto* entry = w.installed.find(own_package::own_spec(w, w.own.package->name));
  return entry != nullptr && entry->trusted;
}

SandboxKey section_key(const State& w) {
  SandboxKey key{developing_unsandboxed(w), w.advanced, w.confirm_unsandboxed, {}};
  // The fourth tuple element collects the lines in display order, so a mere reordering changes the
  // key too. A line without detail and one with an empty detail compare equal.
  for (const auto& line : stored_lines(w)) std::get<3>(key).emplace_back(line.text, line.detail.value_or(""));
  return key;
}

QWidget* sandbox_section(const State& w, const Sink& sink) {
  QVBoxLayout* column = nullptr;
  QWidget* box = view_kit::column_box(column, 8);
  box->setObjectName(QStringLiteral("owned-sandbox"));
  column->addWidget(section_label(QStringLiteral("Sandbox")));
  // This is tested before the advanced flag, so the way back into the sandbox is offered even when
  // advanced mode is off.
  if (developing_unsandboxed(w)) {
    column->addWidget(faint_card(
        column_of(6, {warning_head("Developing unsandboxed — full access"),
                      installed::text("Runs on your main isolate with full access to your computer, as if you wrote it. Return it "
                           "to the manifest sandbox to test what installers get.",
                           12, TextStyle::Secondary)}),
        12));
    column->addLayout(trailing_row({action(QStringLiteral("Use manifest sandbox"), button::secondary, sink,
                                           message::SetLocalUnsandboxed{false}, QStringLiteral("owned-use-sandbox"))}));
    return box;
  }
  QVBoxLayout* inner_column = nullptr;
  QWidget* inner = view_kit::column_box(inner_column, 6);
  inner_column->addWidget(installed::text("Runs sandboxed against this package’s manifest", 14));
  // Read through the same helper as the key, so the rows drawn and the rows compared cannot drift
  // apart.
  const auto lines = stored_lines(w);
  if (lines.empty()) {
    inner_column->addWidget(installed::text("Runs fully sandboxed — no access to your files, network, or system.", 12, TextStyle::Secondary));
  } else {
    inner_column->addWidget(installed::text("It can:", 12, TextStyle::Secondary));
    for (const auto& line : lines) inner_column->addWidget(install::consent_can_row(line));
  }
  auto* edit = new QHBoxLayout;
  edit->addWidget(action(QStringLiteral("Edit capabilities"), button::secondary, sink, message::EditOwnedCapabilities{},
                         QStringLiteral("owned-edit-capabilities")));
  // The trailing stretch takes the spare width and keeps the button at the left, at its natural
  // size.
  edit->addStretch(1);
  inner_column->addLayout(edit);
  column->addWidget(faint_card(inner, 12));
  // Outside advanced mode the section ends here, and a question still marked open in the state
  // stays hidden.
  if (!w.advanced) return box;
  // The question replaces the offer below: this branch returns, so the two are not shown together.
  if (w.confirm_unsandboxed) {
    auto* confirm = column_of(10, {warning_head("Develop this package unsandboxed?"),
                                   installed::text("It will run with FULL access to your computer, on your main isolate, sharing "
                                        "state with your own scripts — ignoring its manifest's permissions. Use this "
                                        "only for capabilities a sandbox can't grant (e.g. ffi/run) while developing.",
                                        12)});
    // The cast is unchecked and relies on column_of giving its widget a QVBoxLayout. The buttons
    // go into that layout so that they sit inside the card with the warning.
    static_cast<QVBoxLayout*>(confirm->layout())
        ->addLayout(trailing_row({action(QStringLiteral("Cancel"), button::secondary, sink, message::CancelUnsandboxed{},
                                         QStringLiteral("owned-unsandbox-cancel")),
                                  action(QStringLiteral("Develop unsandboxed"), button::primary, sink,
                                         message::SetLocalUnsandboxed{true}, QStringLiteral("owned-unsandbox-confirm"))}));
    column->addWidget(faint_card(confirm, 12));
    return box;
  }
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addWidget(column_of(2, {installed::text("Develop unsandboxed (advanced)", 13),
                               installed::text("Run it on your main isolate with full access (and inspector debugging), ignoring "
                                    "the manifest sandbox.",
                                    11, TextStyle::Secondary)}),
                 1);
  // This button only opens the question. Within this section, the message that removes the sandbox
  // is sent solely by the confirming button above.
  row->addWidget(action(QStringLiteral("Develop unsandboxed…"), button::secondary, sink, message::AskUnsandboxed{},
                        QStringLiteral("owned-unsandbox-ask")));
  column->addLayout(row);
  return box;
}

}  // namespace korvel::ui::automations_window::own_package
