/*
 * Builds Qt widgets for an installed package from the window's state: a held-back update, its
 * permissions and its removal. Callers derive a Facts value first, then pass it with the same
 * State to the permission and removal builders, which choose their wording and buttons from both.
 * The builders change no state; a click sends a message to the sink, and a later build shows
 * whatever the state has become. The uninstall part reads the lists that the uninstall handlers
 * fill in, so it has a waiting form until their plan arrives.
 */
#include "ui/windows/automations_window/installed/installed_sections_view.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/package_plan/install_permission_lines.h"
#include "ui/view_kit/layout.h"
#include "ui/windows/automations_window/install/consent_prompt_view.h"
#include "ui/windows/automations_window/install/install_look_view.h"
#include "ui/windows/automations_window/model/package_graph.h"
#include "ui/windows/automations_window/view/package_parts.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::installed {

// The window's shared view parts.
using namespace view;

namespace button = theme::builtins::button;
using model::NodeStatus;

namespace {

// Colours the note in the uninstall prompt about packages that must go too, setting it apart from
// the secondary grey text around it.
const QString kAmber = QStringLiteral("#E08A1E");

}  // namespace

// Keeps the order of the specs and drops no duplicates. Specs displayed as Clock and Net give
// "Clock, Net"; an empty list gives an empty string.
std::string names_of(const std::vector<std::string>& specs) {
  std::vector<std::string> names;
  for (const auto& s : specs) names.emplace_back(model::package_display_name(s));
  return fmt::format("{}", fmt::join(names, ", "));
}

// Word wrap is what lets the long sentences here fit a narrow pane; a QLabel without it asks for
// the full width of its text.
QLabel* text(std::string_view s, int size, TextStyle tone) {
  auto* l = label(q(s), size, tone);
  l->setWordWrap(true);
  return l;
}

// Null parts are skipped, so a caller can pass an optional widget without testing it first. The
// box takes ownership of the widgets added. Its layout is the QVBoxLayout from column_box, which
// permissions() relies on when it adds a row afterwards.
QWidget* column_of(int spacing, std::initializer_list<QWidget*> parts) {
  QVBoxLayout* column = nullptr;
  QWidget* box = view_kit::column_box(column, spacing);
  for (auto* p : parts) {
    if (p) column->addWidget(p);
  }
  return box;
}

// The stretch comes first and takes the spare width, pushing the buttons to the end of the row.
// Null buttons are skipped. The returned layout has no parent yet, so the caller must add it to
// another layout, which then owns it.
QHBoxLayout* trailing_row(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  for (auto* b : buttons) {
    if (b) row->addWidget(b);
  }
  return row;
}

// The sink and the message are held by value in the click handler, because a click comes long
// after the caller's arguments are gone. The handler doesn't move the message out, so every click
// sends the same one. The id names the button within the scene.
QPushButton* action(const QString& caption, view_kit::ButtonLook look, const Sink& sink, Message m, const QString& id) {
  return view_kit::button(caption, look, {5, 10, 5, 10}, [sink, m = std::move(m)] { sink(m); }, 12, id);
}

namespace {

// The dot keeps its own size with stretch 0, and the title gets all the remaining width, so a long
// title wraps beside the dot and not under it.
QWidget* amber_dot_row(const std::string& title) {
  QHBoxLayout* row = nullptr;
  QWidget* box = view_kit::row_box(row, 8);
  row->addWidget(status_dot(NodeStatus::Inactive), 0, Qt::AlignVCenter);
  row->addWidget(installed::text(title, 14), 1);
  return box;
}

}  // namespace

// Needs an open installed package: open_installed is read without a test. The result describes
// this State only, so derive it again after the state changes.
Facts facts_of(const State& w) {
  Facts f;
  f.spec = w.open_installed->specifier;
  f.name = std::string(model::package_display_name(f.spec));
  f.eff = w.graph.effectively_enabled(f.spec);
  f.controllable = w.graph.controllable(f.spec);
  f.dep_only = w.graph.is_dep_only(f.spec);
  f.dependents = w.graph.enabled_dependents(f.spec);
  // True when the package was reached through one that depends on it. The same package opened
  // directly gives false, and this alone can change which permissions card is shown.
  f.via_dependency = std::holds_alternative<selection::Dependency>(w.selection);
  f.in_lock = w.installed.find(f.spec) != nullptr;
  // The delta is taken only when it belongs to this package and the package was opened directly.
  // It is a borrowed pointer into the window's state, so the Facts must not outlive that
  // update_delta.
  if (w.update_delta && !f.via_dependency && w.update_delta->spec == f.spec) f.delta = w.update_delta.get();
  return f;
}

// Takes one of two forms. A refusal can't be solved by granting anything, so it offers only an
// acknowledgement; otherwise the card lists the extra permissions and offers to grant them.
QWidget* update_card(const records::UpdateDelta& d, const Sink& sink) {
  QVBoxLayout* column = nullptr;
  QWidget* inner = view_kit::column_box(column, 8);
  if (d.refusal) {
    column->addWidget(amber_dot_row(fmt::format("Update held back — {} needs a newer korvel", d.name)));
    column->addWidget(installed::text(fmt::format("v{} is held back — {}.", d.version, *d.refusal), 12, TextStyle::Secondary));
    // OK sends the same message as "Keep current version" in the other form, so both buttons take
    // one path.
    column->addLayout(trailing_row({action(QStringLiteral("OK"), button::secondary, sink, message::KeepCurrentVersion{},
                                           QStringLiteral("update-ok"))}));
  } else {
    column->addWidget(amber_dot_row(fmt::format("Update blocked — {} needs more permissions", d.name)));
    // With current 1.2.0 and held version 1.3.0 the text names both. Without a current version
    // there is nothing to compare with, so it speaks of loading and not of updating.
    column->addWidget(installed::text(d.current ? fmt::format("You're running v{} (it fits your grant). v{} is held back — to "
                                                   "update, it additionally needs to:",
                                                   *d.current, d.version)
                                     : fmt::format("v{} is held back — to load it, it additionally needs to:", d.version),
                           12, TextStyle::Secondary));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    // Lists only what the held version adds, as the sentence above says "additionally";
    // permissions already granted are not repeated.
    for (const auto& line : package_plan::permission_can_lines(d.added)) lines->addWidget(install::consent_can_row(line));
    column->addLayout(lines);
    column->addLayout(trailing_row(
        {action(QStringLiteral("Keep current version"), button::secondary, sink, message::KeepCurrentVersion{},
                QStringLiteral("update-keep")),
         action(QStringLiteral("Grant & update"), button::primary, sink, message::GrantUpdate{},
                QStringLiteral("update-grant"))}));
  }
  auto* box = install::panel(inner, 14);
  box->setObjectName(QStringLiteral("update-card"));
  return box;
}

namespace {

// The card of a package that runs under the consent of what needs it:
// `hosts`, and with one host in the lock, what its consent lets it do.
QWidget* runs_inside(const State& w, const std::vector<std::string>& hosts) {
  // The joined names stand wherever the text speaks of the host, so with several hosts every
  // sentence names them all.
  const std::string p = names_of(hosts);
  QVBoxLayout* column = nullptr;
  QWidget* inner = view_kit::column_box(column, 6);
  column->addWidget(installed::text(fmt::format("Runs inside {}", p), 14));
  column->addWidget(installed::text(
      fmt::format("This is a building block of {0}. It runs in {0}’s sandbox and can only do what {0} "
                  "is allowed to do — it has no permissions of its own. To review or change its "
                  "access, open {0}.",
                  p),
      12, TextStyle::Secondary));
  // The list needs exactly one host, since several may have different consents. It is also left
  // out when the host isn't in the lock, or is trusted, because a host without a sandbox isn't
  // limited by its consent.
  if (const auto* host = hosts.size() == 1 ? w.installed.find(hosts.front()) : nullptr; host && !host->trusted) {
    const auto lines = package_plan::permission_can_lines(
        host->consented_permissions.value_or(script::package::PackagePermissions{}));
    if (lines.empty()) {
      column->addWidget(
          installed::text(fmt::format("{} has no access granted, so it runs fully sandboxed.", p), 12, TextStyle::Secondary));
    } else {
      column->addWidget(installed::text(fmt::format("Under {}’s consent it can only:", p), 12, TextStyle::Secondary));
      for (const auto& line : lines) column->addWidget(install::consent_can_row(line));
    }
  }
  inner->setObjectName(QStringLiteral("runs-inside"));
  return faint_card(inner, 12);
}

}  // namespace

// The cases are tried in order and the first that fits returns: running under a host's consent,
// running without a sandbox, then running in its own sandbox. Only the last can offer to remove
// the sandbox.
QWidget* permissions(const State& w, const Facts& f, const Sink& sink) {
  QVBoxLayout* column = nullptr;
  QWidget* box = view_kit::column_box(column, 8);
  box->setObjectName(QStringLiteral("installed-permissions"));
  column->addWidget(section_label(QStringLiteral("Permissions")));
  const auto& entry = *w.open_installed;
  // Opened from a dependent, or installed only as a dependency: it runs
  // under the consent of what needs it.
  std::vector<std::string> hosts;
  // The route taken wins over the lock entry: a package opened from a dependent shows that one
  // parent, even if it also has its own consent. std::get needs the selection to be a Dependency
  // and throws otherwise, so the Facts must come from this same State.
  if (f.via_dependency) {
    hosts.push_back(std::get<selection::Dependency>(w.selection).parent);
  } else if (!f.in_lock) {
    // Without a lock entry the package has no consent of its own, so everything that requires it
    // is named. If nothing does, the list stays empty and the entry's own card is shown.
    hosts = w.graph.required_by(f.spec);
  }
  if (!hosts.empty()) {
    column->addWidget(runs_inside(w, hosts));
    return box;
  }
  // Tested before any consent is read, since a consent list would be misleading for a package that
  // runs unrestricted.
  if (entry.trusted) {
    QHBoxLayout* row = nullptr;
    QWidget* head = view_kit::row_box(row, 8);
    row->addWidget(label(QStringLiteral("⚠"), 14, TextStyle::Danger));
    row->addWidget(installed::text("Full access — sandbox removed", 14), 1);
    column->addWidget(faint_card(
        column_of(6, {head, installed::text("Runs on your main isolate with full access to your computer, as if you wrote it — "
                                 "sharing state with your own scripts.",
                                 12, TextStyle::Secondary)}),
        12));
    // Going back to the sandbox takes one click and doesn't depend on advanced mode, unlike
    // leaving it.
    column->addLayout(trailing_row({action(QStringLiteral("Restore sandbox"), button::secondary, sink,
                                           message::SetTrusted{false}, QStringLiteral("restore-sandbox"))}));
    return box;
  }
  // A missing consent is shown as an empty set, so the card never claims access that wasn't
  // granted. The note further down tells this case apart from a consent that grants nothing.
  const auto granted = entry.consented_permissions.value_or(script::package::PackagePermissions{});
  const auto lines = package_plan::permission_can_lines(granted);
  QVBoxLayout* inner_column = nullptr;
  QWidget* inner = view_kit::column_box(inner_column, 6);
  auto* sandboxed = installed::text("Runs in sandbox", 14);
  sandboxed->setObjectName(QStringLiteral("runs-in-sandbox"));
  inner_column->addWidget(sandboxed);
  if (!lines.empty()) {
    inner_column->addWidget(installed::text("It can only:", 12, TextStyle::Secondary));
    for (const auto& line : lines) inner_column->addWidget(install::consent_can_row(line));
  } else {
    inner_column->addWidget(installed::text("Runs fully sandboxed — no access to your files, network, or system.", 12, TextStyle::Secondary));
  }
  if (!entry.consented_permissions) {
    inner_column->addWidget(installed::text("Not yet consented — denied all access until you confirm its permissions (reinstall "
                                 "from Discover).",
                                 11, TextStyle::Faint));
  }
  column->addWidget(faint_card(inner, 12));
  // Removing the sandbox is offered only in advanced mode; otherwise the card above is the whole
  // section.
  if (!w.advanced) return box;
  // Removal takes two steps. The first button only sends AskUnsandboxed; SetTrusted{true} can be
  // sent only from the warning card, which this flag brings up.
  if (w.confirm_unsandboxed) {
    QHBoxLayout* row = nullptr;
    QWidget* head = view_kit::row_box(row, 8);
    row->addWidget(label(QStringLiteral("⚠"), 14, TextStyle::Danger));
    row->addWidget(installed::text("Remove this package's sandbox?", 14), 1);
    auto* confirm = column_of(10, {head, installed::text("Without its sandbox, this package runs with FULL access to your computer, "
                                              "on your main isolate, sharing state with your own scripts. It can do "
                                              "anything you can. Only remove the sandbox for packages you would have "
                                              "written yourself.",
                                              12)});
    // The cast is needed because QLayout itself has no addLayout. It holds because column_of
    // builds its box on a QVBoxLayout.
    static_cast<QVBoxLayout*>(confirm->layout())
        ->addLayout(trailing_row({action(QStringLiteral("Cancel"), button::secondary, sink, message::CancelUnsandboxed{},
                                         QStringLiteral("unsandbox-cancel")),
                                  action(QStringLiteral("Remove sandbox"), button::primary, sink,
                                         message::SetTrusted{true}, QStringLiteral("unsandbox-confirm"))}));
    column->addWidget(faint_card(confirm, 12));
  } else {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(column_of(2, {installed::text("Remove sandbox (advanced)", 13),
                                 installed::text("Run it on your main isolate with full access to your computer. This allows the "
                                      "package to be debugged with the inspector.",
                                      11, TextStyle::Secondary)}),
                   1);
    row->addWidget(action(QStringLiteral("Remove sandbox…"), button::secondary, sink, message::AskUnsandboxed{},
                          QStringLiteral("unsandbox-ask")));
    column->addLayout(row);
  }
  return box;
}

// Has two stages: a single button that asks, then the prompt with what else would go. Dependents
// in the facts come from the graph and decide the "standalone" wording; the requirers and
// leftovers come from the uninstall plan.
QWidget* removal(const State& w, const Facts& f, const Sink& sink) {
  QVBoxLayout* column = nullptr;
  QWidget* box = view_kit::column_box(column, 6);
  box->setObjectName(QStringLiteral("installed-removal"));
  const bool has_dependents = !f.dependents.empty();
  if (has_dependents) {
    column->addWidget(installed::text("Remove standalone install", 13));
    column->addWidget(installed::text(fmt::format("Removes the on-its-own copy. {} stays installed as a dependency of {}.", f.name,
                                       names_of(f.dependents)),
                           11, TextStyle::Secondary));
  }
  if (!w.uninstall_prompt) {
    column->addLayout(trailing_row(
        {action(q(has_dependents ? std::string("Remove standalone install…") : fmt::format("Uninstall {}…", f.name)),
                button::secondary, sink, message::RequestUninstall{}, QStringLiteral("uninstall-ask"))}));
    return box;
  }
  // Both lists are empty until the plan arrives, so the prompt first appears without these notes.
  const auto& requirers = w.uninstall_dependents;
  const auto& also = w.uninstall_removable;
  if (!requirers.empty()) {
    auto* l = installed::text(fmt::format("{} {} {} and will be removed too.", names_of(requirers),
                               requirers.size() == 1 ? "requires" : "require", f.name),
                   12);
    // Appended to the existing style sheet, so the styling the label already has is kept and the
    // later colour wins.
    l->setStyleSheet(l->styleSheet() + QStringLiteral(" color: %1;").arg(kAmber));
    column->addWidget(faint_card(l, 8));
  }
  if (!also.empty()) {
    column->addWidget(faint_card(installed::text(fmt::format("Also remove {}? Nothing else requires {} afterward.", names_of(also),
                                                  also.size() == 1 ? "it" : "them"),
                                      12, TextStyle::Secondary),
                                 8));
  }
  // The order of the tests matters: requirers come first, then the standalone case, then
  // leftovers. With no requirers, no dependents and one leftover, the button says "Remove all";
  // after "Keep them" empties the leftovers, the next build falls back to "Uninstall".
  std::string title = "Uninstall it, with its settings and stored secrets?";
  QString confirm = QStringLiteral("Uninstall");
  if (!requirers.empty()) {
    title = "Remove these together?", confirm = QStringLiteral("Remove all");
  } else if (has_dependents) {
    title = "Remove the standalone install?", confirm = QStringLiteral("Remove");
  } else if (!also.empty()) {
    title = "Remove these together?", confirm = QStringLiteral("Remove all");
  }
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  auto* caption = installed::text(title, 12);
  caption->setObjectName(QStringLiteral("uninstall-title"));
  row->addWidget(caption, 1);
  row->addWidget(action(QStringLiteral("Cancel"), button::secondary, sink, message::CancelUninstall{},
                        QStringLiteral("uninstall-cancel")));
  // Applies only to leftovers that nothing else needs. Requirers have no such choice, as they
  // can't work without the package.
  if (!has_dependents && !also.empty()) {
    row->addWidget(action(QStringLiteral("Keep them"), button::secondary, sink, message::KeepDependencies{},
                          QStringLiteral("uninstall-keep")));
  }
  // The handler also ignores ConfirmUninstall until the plan is ready, so the disabled state below
  // mirrors a rule that is enforced there too.
  auto* go = view_kit::button(confirm, [](const theme::Theme& t, theme::builtins::ButtonStatus s) { return danger_button(t, s); },
                              {5, 10, 5, 10}, [sink] { sink(message::ConfirmUninstall{}); }, 12,
                              QStringLiteral("uninstall-confirm"));
  // What goes with the package is known only once the plan is in.
  go->setEnabled(w.uninstall_plan_ready);
  if (!w.uninstall_plan_ready) go->setToolTip(QStringLiteral("Working out what goes with it…"));
  row->addWidget(go);
  column->addLayout(row);
  return box;
}

}  // namespace korvel::ui::automations_window::installed
