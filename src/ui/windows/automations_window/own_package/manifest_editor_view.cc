/*
 * Builds the manifest editor once in its constructor and then keeps it in line with the window's
 * state through sync. Edits travel one way: a control calls send_, which wraps the edit in a
 * message for the sink, and no handler here changes the draft itself. New values come back only
 * when sync is called with a state that holds a draft. The head fields and footer are set in place
 * on each such call, while the tab area is replaced when its shape key changes and otherwise
 * refreshed through the callbacks in refresh_.
 */
#include "ui/windows/automations_window/own_package/manifest_editor_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/builtins.h"
#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/windows/automations_window/own_package/manifest_capabilities_view.h"
#include "ui/windows/automations_window/own_package/manifest_editor_model.h"
#include "ui/windows/automations_window/own_package/manifest_permission_tabs_view.h"
#include "ui/windows/automations_window/own_package/manifest_settings_view.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/own_package/own_scene.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::own_package {

// The window's shared view parts.
using namespace view;
namespace {

namespace button = theme::builtins::button;

// A tab button's text, and whether it may show a number; Settings is the one that does not.
struct TabName {
  const char* label;
  bool counted;
};
// The position is the tab number, so the order must match kSettings to kSystem: build_tab and sync
// use the same index here, in the counts and in tabs_.
constexpr std::array<TabName, kTabCount> kTabs = {{
    {"Settings", false}, {"Capabilities", true}, {"Network", true}, {"Files", true}, {"System", true}}};

// The input keeps its own copy of `send` and of the operation, so each keystroke callback stays
// valid after the constructor returns. The edit carries the field's whole text, not a difference.
QLineEdit* head_field(const char* id, const char* placeholder, const SendEdit& send, Op op) {
  return input(id, QString::fromUtf8(placeholder), 14, [send, op](std::string t) { send({.op = op, .text = std::move(t)}); });
}

// A tab number the window does not know shows Settings.
std::uint8_t shown_tab(const State& w) {
  // This also bounds the switch in build_tab: 4 stays System, 5 becomes Settings.
  return w.owned_tab < kTabCount ? w.owned_tab : kSettings;
}

QPushButton* footer_button(const QString& text, view_kit::ButtonLook look, std::function<void()> pressed, const char* id) {
  return view_kit::button(text, look, {5, 12, 5, 12}, std::move(pressed), 13, QString::fromUtf8(id));
}

}  // namespace

// Gathers local specifiers before installed ones, the order dependency_candidates expects, and
// leaves the filtering, sorting and removal of duplicates to it.
std::vector<std::string> offered_dependencies(const State& w) {
  std::vector<std::string> offered;
  for (const auto& name : w.local_packages) offered.push_back(own_package::own_spec(w, name));
  for (const auto& entry : w.installed.packages) offered.push_back(entry.specifier);
  // Both are dereferenced in the next line: the package gives the specifier to leave out, the
  // draft the dependencies already named. Without either there is nothing to offer.
  if (!w.own.package || !w.manifest_draft) return {};
  return dependency_candidates(offered, own_package::own_spec(w, w.own.package->name), w.manifest_draft->dependencies);
}

// Creates everything that outlives a tab change. The tab area stays empty and the inputs blank
// until the first sync with a draft.
ManifestEditor::ManifestEditor(Sink sink, QWidget* parent) : QWidget(parent), sink_(std::move(sink)) {
  // Captures a copy of the sink rather than `this`, so controls that copy send_ do not depend on
  // the editor's address. The edit is moved into a shared const record, which lets the message be
  // copied without copying the edit.
  send_ = [sink = sink_](package_plan::ManifestEdit edit) {
    sink(message::ManifestEdited{
        std::make_shared<const records::ManifestEdit>(records::ManifestEdit{std::move(edit)})});
  };
  const auto& t = view_kit::dialog_theme();
  setObjectName(QStringLiteral("manifest-editor"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#manifest-editor { background: %1; border: 1px solid %2; border-radius: 8px; }")
                    .arg(rgba(theme::to_qcolor(t.background)), rgba(theme::to_qcolor(t.border))));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(14);
  col->addWidget(section_label(QStringLiteral("Edit manifest")));
  col->addWidget(muted(QString::fromUtf8("A structured editor for korvel.package.json — what you publish."), 12));
  error_ = new ErrorBar;
  col->addWidget(error_);
  version_ = head_field("automations-manifest-version", "e.g. 1.0.0", send_, Op::SetVersion);
  col->addWidget(field_row(QStringLiteral("Version"), version_));
  version_warning_ = label({}, 11);
  version_warning_->setWordWrap(true);
  version_warning_->setStyleSheet(QStringLiteral("color: rgb(224, 138, 30); background: transparent;"));
  col->addWidget(version_warning_);
  description_ = head_field("automations-manifest-description", "What this package does (shown in Discover)", send_,
                            Op::SetDescription);
  col->addWidget(field_row(QStringLiteral("Description"), description_));
  entry_ = head_field("automations-manifest-entry", "index.ts", send_, Op::SetEntry);
  col->addWidget(field_row(QStringLiteral("Entry"), entry_));

  // Marks the place between the head fields and the footer where sync puts the open tab, so
  // replacing it leaves the other rows where they are.
  holder_ = new QVBoxLayout;
  holder_->setContentsMargins(0, 0, 0, 0);
  col->addLayout(holder_);

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(0, 8, 0, 0);
  footer->setSpacing(12);
  unsaved_ = unsaved_marker(QStringLiteral("manifest-unsaved"));
  footer->addWidget(unsaved_);
  footer->addStretch(1);
  // Sends only the request; the inputs change when a later sync brings the reverted draft.
  footer->addWidget(footer_button(QStringLiteral("Cancel"), button::secondary, [this] { sink_(message::RevertManifest{}); },
                                  "automations-revert-manifest"));
  save_ = footer_button(QStringLiteral("Save manifest"), button::primary, [this] { sink_(message::SaveManifest{}); },
                        "automations-save-manifest");
  footer->addWidget(save_);
  col->addLayout(footer);
}

// Can be called after any state change. The tab is settled first, because the steps after it rely
// on the tab's controls and on refresh_ belonging to this draft's shape.
void ManifestEditor::sync(const State& w) {
  if (!w.manifest_draft) return;
  const auto& d = *w.manifest_draft;
  const std::uint8_t tab = shown_tab(w);
  // The candidates allocate and sort: only the Settings tab shows them.
  const std::vector<std::string> candidates = tab == kSettings ? offered_dependencies(w) : std::vector<std::string>{};
  // Typing in a host row keeps the key, so the input survives; adding a host changes the row count
  // and with it the key, and the tab is built anew.
  const bool rebuilt = region_.update(editor_shape(d, tab), [&] {
    // Must come before the replacement, while the old tab still has its parent to take the focus.
    // On the first build shown_ is null and the call does nothing.
    drop_focus_within(shown_);
    view_kit::replace_widget(holder_, shown_, build_tab(tab, d, candidates));
  });
  if (!rebuilt) {
    // Needed only for a tab that stayed, as a new one has just been built from the same draft. The
    // dependency choices are set separately because they come from the window's state, while
    // refreshers receive only the draft.
    refresh_.run(d);
    if (tab == kSettings) show_dependency_choices(shown_, candidates);
  }
  error_->set_message(d.error);
  set_text(version_, d.version);
  const auto warning = version_warning(d.version);
  set_label(version_warning_, warning.value_or(std::string()));
  // Hiding the label, not just emptying it, takes its line out of the column while there is no
  // warning.
  version_warning_->setVisible(warning.has_value());
  set_text(description_, d.description);
  set_text(entry_, d.entry);
  const auto counts = tab_counts(d);
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    // The entries start out null and are filled by build_tab, so a button is touched only once it
    // exists.
    if (tabs_[i].button != nullptr) set_tab_count(tabs_[i], kTabs[i].counted, counts[i]);
  }
  unsaved_->setVisible(w.manifest_dirty);
  // The save button follows the same flag as the marker: with no unsaved edits it is disabled and
  // the marker hidden.
  save_->setEnabled(w.manifest_dirty);
}

// Builds the row of tab buttons and the open tab's body under it. The buttons belong to the
// replaced part, so a change of tab renews them along with their selected look.
QWidget* ManifestEditor::build_tab(std::uint8_t tab, const ManifestDraft& d,
                                   const std::vector<std::string>& candidates) {
  // The old refreshers hold plain pointers to the outgoing tab's controls, so they must go before
  // the new controls add theirs; otherwise a later run would write to widgets that were replaced.
  refresh_.clear();
  QVBoxLayout* col = nullptr;
  QWidget* body = column_box(col, 14);
  QHBoxLayout* heads = nullptr;
  QWidget* head_row = row_box(heads, 4);
  const auto counts = tab_counts(d);
  for (std::uint8_t i = 0; i < kTabCount; ++i) {
    // The click reports the tab number and nothing more; the switch happens when sync sees the new
    // owned_tab.
    tabs_[i] = tab_button(tab, i, QString::fromUtf8(kTabs[i].label), kTabs[i].counted, counts[i],
                                    [sink = sink_, i] { sink(message::SelectOwnedTab{i}); });
    heads->addWidget(tabs_[i].button);
  }
  heads->addStretch(1);
  col->addWidget(head_row);
  switch (tab) {
    case kSettings: col->addWidget(manifest_tab_settings(d, candidates, send_, refresh_)); break;
    case kCapabilities: col->addWidget(manifest_capabilities(d.capabilities, send_, refresh_)); break;
    case kNetwork: col->addWidget(manifest_tab_network(d, send_, refresh_)); break;
    case kFiles: col->addWidget(manifest_tab_files(d, send_, refresh_)); break;
    // shown_tab keeps the number below kTabCount, so only kSystem arrives here.
    default: col->addWidget(manifest_tab_system(d.env, send_, refresh_)); break;
  }
  return body;
}

}  // namespace korvel::ui::automations_window::own_package
