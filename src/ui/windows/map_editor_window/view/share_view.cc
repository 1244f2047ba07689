/*
 * Draws the area share dialog: scope, recipients, rights, hints about secrets, the owner's preview
 * and the tree of existing grants. `share_view` reads all of it from `ShareDialog` and reports
 * each action as a message through `send`, borrowing the recipient slot, checkboxes and access
 * frame from the folder dialog's view. `share_recipients` makes the friend list that belongs in
 * the slot left in `ShareParts`. `share_shape_key` and `share_recipients_key` describe what the
 * two show, and the helpers that word a grant serve both the drawing and the key.
 */
#include "ui/windows/map_editor_window/view/share_view.h"

#include <algorithm>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "base/overloaded.h"
#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"

namespace korvel::ui::map_editor_window::view {

namespace {

using cloud::api::GrantTreeNode;
using modals::GrantFlag;
using modals::ShareDialog;
using view_kit::qt;
using view_kit::sends;
using view_kit::line;
using view_kit::TextStyle;
namespace sh = modals::share;

Message of(modals::ShareMessage m) { return message::Share{std::move(m)}; }

// The fixed caption width lines the numbers of successive rows up in one column without a grid.
QWidget* count_row(const char* caption, std::uint64_t count) {
  QWidget* row = hbox(0);
  QLabel* c = line(caption, 12, TextStyle::Muted);
  c->setFixedWidth(120);
  hlayout(row)->addWidget(c);
  hlayout(row)->addWidget(line(std::to_string(count), 12));
  hlayout(row)->addStretch(1);
  return row;
}

// Marks grants that carry an atlas id, since they reach beyond this area. Used for both the row
// and its key, so the two cannot drift apart.
std::string tree_rights(const GrantTreeNode& n) {
  std::string t = modals::grant_rights_text(n.grant);
  if (n.grant.atlas_id) t += " (atlas)";
  return t;
}

// Shows the ticks of the edit in progress, `e.flags`, while `e.grant` keeps the rights to compare
// them with. Nothing takes effect by ticking; that is left to the `SaveEdit` message.
QWidget* edit_panel(const modals::GrantEdit& e, const Send& send) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(16, 4, 16, 4);
  col->setSpacing(6);
  QWidget* flags = hbox(8);
  const auto flag = [&](const char* label, GrantFlag f, bool value, bool enabled) {
    QCheckBox* c = checkbox(label, value, enabled, [send, f](bool on) { send(of(sh::EditFlagChanged{f, on})); });
    hlayout(flags)->addWidget(c);
  };
  flag("edit", GrantFlag::Edit, e.flags.can_edit, true);
  flag("re-share", GrantFlag::Reshare, e.flags.can_reshare, true);
  flag("copy", GrantFlag::Copy, e.flags.can_copy, true);
  // Secrets and admin are greyed unless the edit says they may be changed, but still show their
  // current value.
  flag("secrets", GrantFlag::Secrets, e.flags.include_secrets, e.secrets_editable);
  flag("admin", GrantFlag::Admin, e.flags.can_admin, e.admin_editable);
  hlayout(flags)->addStretch(1);
  col->addWidget(flags);
  // Warns only when re-share is being taken away: the grant has it and the edit's tick is gone. A
  // grant that never had it shows no warning, and ticking the box again removes the line.
  if (e.grant.can_reshare && !e.flags.can_reshare) {
    col->addWidget(line("Removing re-share also revokes everything they re-shared.", 11, TextStyle::Muted));
  }
  if (e.error) col->addWidget(line(*e.error, 11, TextStyle::Danger));
  QWidget* row = hbox(8);
  hlayout(row)->addStretch(1);
  hlayout(row)->addWidget(
      small_button("Cancel", theme::builtins::button::secondary, sends(send, of(sh::CancelEdit{}))));
  // Disabled while saving, so one edit is not sent twice.
  hlayout(row)->addWidget(small_button(e.saving ? "Saving…" : "Save", theme::builtins::button::primary,
                                       sends(send, of(sh::SaveEdit{})), 11, !e.saving));
  col->addWidget(row);
  return box;
}

// Needs the node as well as the dialog, because an atlas-wide grant ends more than access to this
// area and gets a second warning.
QWidget* revoke_panel(const ShareDialog& d, const GrantTreeNode& n, const Send& send) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(16, 4, 16, 4);
  col->setSpacing(6);
  col->addWidget(line("Revokes their access and anything they re-shared. Copies they already made are theirs.", 11,
                      TextStyle::Danger));
  if (n.grant.atlas_id) {
    col->addWidget(line("This is an atlas-wide grant — revoking ends their access to every area in the atlas.", 11,
                        TextStyle::Danger));
  }
  QWidget* row = hbox(8);
  hlayout(row)->addStretch(1);
  hlayout(row)->addWidget(
      small_button("Cancel", theme::builtins::button::secondary, sends(send, of(sh::CancelRevoke{}))));
  hlayout(row)->addWidget(small_button(d.revoking ? "Revoking…" : "Revoke", theme::builtins::button::primary,
                                       sends(send, of(sh::ConfirmRevoke{})), 11, !d.revoking));
  col->addWidget(row);
  return box;
}

}  // namespace

// Draws the grants in the order given and shows the tree by indentation alone, so a parent must
// come before its children in the list for the levels to read right.
QWidget* manage_section(const ShareDialog& d, const Send& send) {
  return access_section<GrantTreeNode>(d.grants, d.error, 220, [&](const std::vector<GrantTreeNode>& nodes) {
    QWidget* list = vbox(2);
    for (const GrantTreeNode& n : nodes) {
      QWidget* row = hbox(4);
      // Each level moves the row 16 to the right, held between 0 and 12 levels: depth 3 gives 48,
      // depth 20 stops at 192 and a negative depth gives 0. Without the upper limit, deep chains
      // would push the text out of the card.
      hlayout(row)->addSpacing(16 * std::clamp(n.depth, 0, 12));
      // Set by `flat_row_button` to the layout inside the button, so it must not be used before
      // that call.
      QHBoxLayout* content = nullptr;
      QPushButton* pick = flat_row_button(sends(send, of(sh::GrantSelected{n.grant.id})),
                                          d.selected_grant == n.grant.id, content);
      content->setSpacing(8);
      // Falls back to the id as text for a grantee without a nickname.
      content->addWidget(line(n.grantee_nickname.value_or(boost::uuids::to_string(n.grant.grantee_id)), 13));
      content->addWidget(line(tree_rights(n), 11, TextStyle::Muted));
      content->addStretch(1);
      content->addWidget(line(modals::grant_attribution(d, n), 11, TextStyle::Muted));
      hlayout(row)->addWidget(pick, 1);
      // The buttons stand beside the row's button, not inside it, so pressing them does not also
      // select the grant. Rows that the viewer may not manage can still be selected.
      if (modals::may_manage_grant(d, n)) {
        hlayout(row)->addWidget(
            small_button("Edit flags", theme::builtins::button::secondary, sends(send, of(sh::EditGrant{n.grant.id}))));
        hlayout(row)->addWidget(
            small_button("Revoke", theme::builtins::button::secondary, sends(send, of(sh::AskRevoke{n.grant.id}))));
      }
      vlayout(list)->addWidget(row);
      // The panels are added right after their row, so they open beneath the grant they concern
      // and push later rows down.
      if (d.edit && d.edit->grant_id == n.grant.id) vlayout(list)->addWidget(edit_panel(*d.edit, send));
      if (d.confirm_revoke == n.grant.id) vlayout(list)->addWidget(revoke_panel(d, n, send));
    }
    return list;
  });
}

QWidget* share_view(const ShareDialog& d, const Send& send, ShareParts& parts) {
  // Clears the pointers of an earlier build, so `parts.recipients` is null unless this build adds
  // the slot.
  parts = {};
  QWidget* body = vbox(12);
  // Scope.
  QWidget* scope = vbox(4);
  vlayout(scope)->addWidget(line("Scope", 11, TextStyle::Muted));
  // Both radios end up under the same parent, which makes Qt treat them as exclusive without a
  // button group. `clicked` is used so that the initial `setChecked` sends no message.
  const auto radio = [&](const char* label, bool atlas) {
    auto* r = new QRadioButton(QString::fromUtf8(label));
    r->setChecked(d.atlas_scope == atlas);
    QObject::connect(r, &QRadioButton::clicked, r, [send, atlas] { send(of(sh::ScopeChanged{atlas})); });
    vlayout(scope)->addWidget(r);
  };
  radio("This area only", false);
  // An area without an atlas offers no wider scope, leaving just the first choice.
  if (d.atlas_id) radio("Its atlas (covers areas added later)", true);
  vlayout(body)->addWidget(scope);
  // Recipients.
  QWidget* pick = vbox(4);
  vlayout(pick)->addWidget(line("Recipients", 11, TextStyle::Muted));
  // The filter changes the recipients' key but not the dialog's, so this input is kept while the
  // user types in it.
  parts.filter = view_kit::text_input("share-filter", QStringLiteral("filter by handle"), d.filter,
                                      [send](std::string t) { send(of(sh::FilterChanged{std::move(t)})); });
  vlayout(pick)->addWidget(parts.filter);
  add_recipient_slot(pick, d.friends, parts);
  vlayout(body)->addWidget(pick);
  // Rights.
  QWidget* can = vbox(6);
  vlayout(can)->addWidget(line("They can", 11, TextStyle::Muted));
  // The handler copies `send` and the flag, because it runs long after this function and its
  // references are gone.
  const auto flag = [&](const char* label, GrantFlag f, bool value, bool enabled) {
    vlayout(can)->addWidget(
        wrapped_checkbox(label, value, enabled, [send, f](bool on) { send(of(sh::FlagChanged{f, on})); }));
  };
  flag("Can edit (collaborative editing of YOUR canonical map)", GrantFlag::Edit, d.flags.can_edit, true);
  flag("Can re-share (they may pass read access on, one level deep)", GrantFlag::Reshare, d.flags.can_reshare, true);
  flag("Can copy (they keep and may redistribute their own fork forever, regardless of re-share)", GrantFlag::Copy,
       d.flags.can_copy, true);
  // Secrets on a folder-wide share follow the folder dialog's rule: the
  // owner's explicit box, with the same warning.
  flag(d.atlas_scope ? modals::kFolderSecretsLabel : "Include secrets (area shares only)", GrantFlag::Secrets,
       d.is_owner && d.flags.include_secrets, d.is_owner);
  if (!d.is_owner) vlayout(can)->addWidget(line(modals::kOnlyOwnerSecrets, 11, TextStyle::Muted));
  if (d.is_owner) {
    flag("Make admin — rename, delete, move, manage shares & reveal secrets (everything but transferring ownership "
         "or appointing admins)",
         GrantFlag::Admin, d.flags.can_admin, true);
  }
  vlayout(body)->addWidget(can);
  // Null when there are no hosts to disclose, in which case the section and its spacing are left
  // out.
  if (QWidget* hosts = disclose_servers(
          d.host_hints, [send](std::string host, bool on) { send(of(sh::HostHintToggled{std::move(host), on})); })) {
    vlayout(body)->addWidget(hosts);
  }
  // Without counts neither line is drawn: not knowing them must not read as "nothing is secret".
  if (d.secret_counts) {
    const auto& c = *d.secret_counts;
    if (c.rooms + c.exits + c.others > 0) {
      vlayout(body)->addWidget(line(fmt::format("{} secret rooms, {} secret exits, {} secret notes/labels/shapes will "
                                                "NOT be shared.",
                                                c.rooms, c.exits, c.others),
                                    12, TextStyle::Danger));
    } else {
      vlayout(body)->addWidget(
          line("Nothing in this area is marked secret — everything will be shared.", 12, TextStyle::Muted));
    }
  }
  vlayout(body)->addWidget(line("Marking something secret AFTER sharing only affects future syncs — anything already "
                                "shared may have been seen.",
                                11, TextStyle::Muted));
  // Only the owner gets the preview button and its result; for others the state of `d.preview` is
  // not drawn at all.
  if (d.is_owner) {
    QWidget* ask = hbox(8);
    // Disabled while a preview is loading, so requests do not pile up.
    hlayout(ask)->addWidget(small_button("Preview as recipient", theme::builtins::button::secondary,
                                         sends(send, of(sh::PreviewRequested{})), 12,
                                         !std::holds_alternative<modals::preview::Loading>(d.preview)));
    // The hint follows the selection made in the grant tree further down, where pressing a row
    // sends `GrantSelected`.
    hlayout(ask)->addWidget(line(d.selected_grant ? "previews the selected grant below"
                                                  : "previews the worst case (select a grant below to preview it)",
                                 11, TextStyle::Muted));
    hlayout(ask)->addStretch(1);
    vlayout(body)->addWidget(ask);
    // Draws exactly one state of the preview. `Idle` adds nothing, and a new state would need a
    // branch here before this compiles.
    std::visit(Overloaded{
                   [](const modals::preview::Idle&) {},
                   [&](const modals::preview::Loading&) {
                     vlayout(body)->addWidget(line("Generating preview…", 12, TextStyle::Muted));
                   },
                   [&](const modals::preview::Unavailable& u) {
                     vlayout(body)->addWidget(line(u.text, 12, TextStyle::Muted));
                   },
                   [&](const modals::preview::Failed& f) {
                     vlayout(body)->addWidget(line(f.text, 12, TextStyle::Danger));
                   },
                   [&](const modals::PreviewSummary& s) {
                     QWidget* block = vbox(3, 8);
                     vlayout(block)->addWidget(line(fmt::format("Previewing as {}", s.audience), 12));
                     vlayout(block)->addWidget(line(fmt::format("Appears as: “{}”", s.area_name), 13));
                     vlayout(block)->addWidget(count_row("Rooms visible", s.rooms));
                     vlayout(block)->addWidget(count_row("Exits visible", s.exits));
                     vlayout(block)->addWidget(count_row("Labels visible", s.labels));
                     vlayout(block)->addWidget(count_row("Shapes visible", s.shapes));
                     vlayout(block)->addWidget(count_row("Properties visible", s.properties));
                     // The heading appears if there is any link at all, named or hidden. With no
                     // named areas and 2 hidden links it is followed by the single line "→ 2
                     // link(s) resolve to “Unknown map”".
                     if (!s.linked_areas.empty() || s.hidden_links > 0) {
                       vlayout(block)->addWidget(line("Linked areas, as they see them:", 12, TextStyle::Muted));
                       for (const std::string& name : s.linked_areas) {
                         vlayout(block)->addWidget(line(fmt::format("→ {}", name), 12));
                       }
                       // Hidden links are given only as a number, since the recipient would not
                       // see their names either.
                       if (s.hidden_links > 0) {
                         vlayout(block)->addWidget(line(
                             fmt::format("→ {} link(s) resolve to “Unknown map”", s.hidden_links), 12, TextStyle::Muted));
                       }
                     }
                     vlayout(body)->addWidget(block);
                   },
               },
               d.preview);
  }
  if (QWidget* results = outcome_lines(d.results)) vlayout(body)->addWidget(results);
  vlayout(body)->addWidget(rule());
  vlayout(body)->addWidget(manage_section(d, send));

  QWidget* col = vbox(12);
  // Only the body scrolls, past a height of 540; the buttons below it stay in view.
  vlayout(col)->addWidget(scroll_box(body, 540));
  QWidget* row = hbox(10);
  hlayout(row)->addStretch(1);
  hlayout(row)->addWidget(small_button("Close", theme::builtins::button::secondary,
                                       sends(send, Message{message::CloseModal{}}), 13));
  // Needs at least one recipient and no share under way. Recipients hidden by the filter count
  // too.
  hlayout(row)->addWidget(small_button(d.sharing ? "Sharing…" : "Share", theme::builtins::button::primary,
                                       sends(send, of(sh::Submit{})), 13, !d.sharing && !d.recipients.empty()));
  vlayout(col)->addWidget(row);
  return col;
}

// Built apart from `share_view`, so a new filter or tick can replace the friend list alone.
QWidget* share_recipients(const ShareDialog& d, const Send& send) {
  return recipient_list(d.friends, d.filter, d.recipients,
                        [send](boost::uuids::uuid user, bool on) { send(of(sh::RecipientToggled{user, on})); });
}

// Must cover what `share_view` draws, or a change in the state would leave the old widgets
// standing. The filter and the ticked friends are left out on purpose, as they have their own key.
ShareShape share_shape_key(const ShareDialog& d) {
  ShareShape k{.common = share_common_shape(d),
               .atlas_scope = d.atlas_scope,
               .preview = d.preview.index(),
               .viewer = d.viewer_id,
               .selected_grant = d.selected_grant,
               .edit = std::nullopt,
               .secret_counts = d.secret_counts,
               .preview_summary = std::nullopt,
               .preview_text = {},
               .tree = {}};
  // Includes the ticks, the saving state and the error, so each change made in the edit panel
  // gives a new key.
  if (d.edit) k.edit.emplace(d.edit->grant_id, d.edit->flags, d.edit->saving, d.edit->error);
  if (const auto* s = std::get_if<modals::PreviewSummary>(&d.preview)) k.preview_summary = *s;
  // The preview holds one state at a time, so at most one of these texts is set. The same text
  // from `Unavailable` and `Failed` still gives different keys, because the state's index is
  // stored too.
  if (const auto* u = std::get_if<modals::preview::Unavailable>(&d.preview)) k.preview_text = u->text;
  if (const auto* p = std::get_if<modals::preview::Failed>(&d.preview)) k.preview_text = p->text;
  if (const auto* nodes = std::get_if<std::vector<GrantTreeNode>>(&d.grants)) {
    for (const GrantTreeNode& n : *nodes) {
      // Stores the depth and the texts as drawn, so a grant that moves in the tree or gets a new
      // nickname, rights or attribution changes the key even though its id stays.
      k.tree.emplace_back(n.grant.id, n.depth, tree_rights(n), n.grantee_nickname, modals::grant_attribution(d, n));
    }
  }
  return k;
}

RecipientsShape share_recipients_key(const ShareDialog& d) { return recipients_key(d.friends, d.filter, d.recipients); }

}  // namespace korvel::ui::map_editor_window::view
