/*
 * Draws the folder share dialog, along with the sections and small widgets that the area share
 * dialog is built from too. `share_atlas_view` turns the dialog's state into a scrolling body
 * above a fixed row of buttons, and presses leave as messages through `send`; nothing here changes
 * the state itself. The place for the friend checkboxes is left empty in `ShareParts`, and
 * `share_atlas_recipients` makes what goes there. Each of the two has a key function listing what
 * it shows, so state newly drawn must be added to the matching key.
 */
#include "ui/windows/map_editor_window/view/share_atlas_view.h"

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/overloaded.h"
#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/rule.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"

namespace korvel::ui::map_editor_window::view {

namespace {

using cloud::api::ShareGrantRow;
using modals::FriendView;
using modals::GrantFlag;
using modals::ShareAtlasDialog;
using view_kit::qt;
using view_kit::sends;
using view_kit::line;
using view_kit::TextStyle;
namespace sa = modals::share_atlas;

Message of(modals::ShareAtlasMessage m) { return message::ShareAtlas{std::move(m)}; }

// Looks the grantee up among the friends and falls back to the id as text: while friends load,
// when loading failed, when the grantee is no friend, or when the friend has no nickname.
std::string grantee_label(const ShareAtlasDialog& d, const ShareGrantRow& row) {
  if (const auto* friends = std::get_if<std::vector<FriendView>>(&d.friends)) {
    for (const FriendView& f : *friends) {
      if (f.user_id == row.grant.grantee_id && f.nickname) return *f.nickname;
    }
  }
  return boost::uuids::to_string(row.grant.grantee_id);
}

// Lists the grants one row each, and puts the confirmation right under the row whose revoke was
// asked for. The row callback runs inside `access_section`, so capturing `d` and `send` by
// reference is enough here.
QWidget* grants_section(const ShareAtlasDialog& d, const Send& send) {
  return access_section<ShareGrantRow>(d.grants, d.error, 200, [&](const std::vector<ShareGrantRow>& rows) {
    QWidget* list = vbox(2);
    for (const ShareGrantRow& row : rows) {
      QWidget* entry = hbox(8);
      hlayout(entry)->addWidget(line(grantee_label(d, row), 13));
      hlayout(entry)->addWidget(line(modals::grant_rights_text(row.grant), 11, TextStyle::Muted));
      hlayout(entry)->addStretch(1);
      hlayout(entry)->addWidget(
          small_button("Revoke", theme::builtins::button::secondary, sends(send, of(sa::AskRevoke{row.grant.id}))));
      // Rows not awaiting confirmation go straight into the list. The one that matches is wrapped
      // with its warning and buttons in a column, so that they stay together.
      if (d.confirm_revoke != row.grant.id) {
        vlayout(list)->addWidget(entry);
        continue;
      }
      QWidget* confirm = vbox(6);
      vlayout(confirm)->addWidget(entry);
      vlayout(confirm)->addWidget(line("Revokes their access to every map in this folder and anything they "
                                       "re-shared. Copies they already made are theirs.",
                                       11, TextStyle::Danger));
      QWidget* buttons = hbox(8);
      hlayout(buttons)->addStretch(1);
      hlayout(buttons)->addWidget(
          small_button("Cancel", theme::builtins::button::secondary, sends(send, of(sa::CancelRevoke{}))));
      // Disabled while a revoke is running, so a second press cannot send `ConfirmRevoke` again.
      hlayout(buttons)->addWidget(small_button(d.revoking ? "Revoking…" : "Revoke", theme::builtins::button::primary,
                                               sends(send, of(sa::ConfirmRevoke{})), 11, !d.revoking));
      vlayout(confirm)->addWidget(buttons);
      vlayout(list)->addWidget(confirm);
    }
    return list;
  });
}

}  // namespace

// The untemplated half of `access_section`: it knows nothing of the row type and gets the rows
// only as a function that draws them. An empty `list` stands for no rows to draw.
QWidget* access_frame(const std::optional<std::string>& error, bool loading, const std::string* failure,
                      const std::function<QWidget*()>& list, int max) {
  QWidget* col = vbox(6);
  vlayout(col)->addWidget(line("Who has access", 13));
  // Shown above the list, not in place of it, so an action that fails leaves the grants readable.
  if (error) vlayout(col)->addWidget(line(*error, 12, TextStyle::Danger));
  // The order of these tests matters. `access_section` passes an empty `list` while loading and
  // after a failure as well, so testing `list` first would claim that nothing is shared.
  if (loading) {
    vlayout(col)->addWidget(line("Loading…", 12, TextStyle::Muted));
  } else if (failure != nullptr) {
    vlayout(col)->addWidget(line(*failure, 12, TextStyle::Danger));
  } else if (!list) {
    vlayout(col)->addWidget(line("Not shared with anyone yet.", 12, TextStyle::Muted));
  } else {
    vlayout(col)->addWidget(scroll_box(list(), max));
  }
  return col;
}

// Falls back to the theme's plain text colour when its success style names no colour.
QLabel* success_line(const std::string& text) {
  QLabel* l = view_kit::text(qt(text), 12);
  l->setStyleSheet(QString::fromStdString(
      fmt::format("color: {};", view_kit::css(theme::builtins::text::success(look()).color.value_or(look().text)))));
  return l;
}

namespace {

// Asks for its whole allowed height, and takes less when the window is
// smaller.
class FitScroll final : public QScrollArea {
 public:
  // Rests on `scroll_box` having set a maximum height; with Qt's default maximum the hint would be
  // enormous.
  [[nodiscard]] QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), maximumHeight()}; }
};

}  // namespace

// Qt takes a single '&' in a button's text as a shortcut mark and hides it, so "Salt & Iron" is
// passed on as "Salt && Iron" to show as written.
QString checkbox_text(const std::string& label) { return qt(label).replace(QLatin1Char('&'), QStringLiteral("&&")); }

// Pairs a checkbox without text with a label beside it, because a `QCheckBox` does not wrap its
// own text.
QWidget* wrapped_checkbox(const std::string& label, bool checked, bool enabled, std::function<void(bool)> toggled) {
  QWidget* row = hbox(8);
  auto* box = new QCheckBox;
  box->setChecked(checked);
  box->setEnabled(enabled);
  // The box carries no text of its own, so screen readers need the label given here. It is not
  // drawn, hence no doubling of '&'.
  box->setAccessibleName(qt(label));
  // `clicked` fires for the user's presses but not for `setChecked`, so building the widget from
  // state sends nothing back.
  QObject::connect(box, &QCheckBox::clicked, box, std::move(toggled));
  hlayout(row)->addWidget(box, 0, Qt::AlignTop);
  QLabel* text = view_kit::text(qt(label), 13, enabled ? TextStyle::Default : TextStyle::Muted);
  hlayout(row)->addWidget(text, 1);
  return row;
}

// Fixes the height limits from the content's size at the time of the call, so `content` must be
// filled before it is passed in. The scroll area takes ownership of it.
QWidget* scroll_box(QWidget* content, int max) {
  auto* scroll = new FitScroll;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral(
      "QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->setWidget(content);
  content->adjustSize();
  // With `max` 540, content 700 high gets a maximum of 540 and a minimum of 80, so a small window
  // can squeeze it. Content 50 high gets 50 for both and keeps exactly that height.
  const int wanted = std::min(max, content->sizeHint().height());
  scroll->setMaximumHeight(wanted);
  scroll->setMinimumHeight(std::min(wanted, 80));
  return scroll;
}

QWidget* disclose_servers(const std::vector<modals::HostHintChoice>& hints,
                          const std::function<void(std::string, bool)>& toggled) {
  // Null rather than an empty column, so the caller can leave the section out and no gap appears
  // in the body.
  if (hints.empty()) return nullptr;
  QWidget* col = vbox(4);
  vlayout(col)->addWidget(line("Disclose servers", 11, TextStyle::Muted));
  vlayout(col)->addWidget(line(modals::kDiscloseServersHint, 11, TextStyle::Muted));
  for (const modals::HostHintChoice& h : hints) {
    // The callback and the host are copied into the lambda, because the checkbox outlives both
    // this call and the loop's reference.
    vlayout(col)->addWidget(
        checkbox(h.host, h.disclose, true, [toggled, host = h.host](bool on) { toggled(host, on); }));
  }
  return col;
}

QCheckBox* checkbox(const std::string& label, bool checked, bool enabled, std::function<void(bool)> toggled) {
  auto* box = new QCheckBox(checkbox_text(label));
  box->setChecked(checked);
  box->setEnabled(enabled);
  QObject::connect(box, &QCheckBox::clicked, box, std::move(toggled));
  return box;
}

// `label` is read as UTF-8, which the "…" in labels such as "Revoking…" needs.
QPushButton* small_button(const char* label, view_kit::ButtonLook look, std::function<void()> press, int size,
                          bool enabled) {
  QPushButton* b = view_kit::button(QString::fromUtf8(label), look, {}, std::move(press), size);
  b->setEnabled(enabled);
  return b;
}

QFrame* rule() { return view_kit::rule(look().text.with_alpha(0.15F)); }

// Only a loaded list with at least one friend sets `parts.recipients`. In the other cases it stays
// as the caller left it, so callers clear `parts` first and must expect null afterwards.
void add_recipient_slot(QWidget* into, const modals::FriendsState& friends, ShareParts& parts) {
  std::visit(Overloaded{
                 [&](const modals::FriendsLoading&) {
                   vlayout(into)->addWidget(line("Loading friends…", 12, TextStyle::Muted));
                 },
                 [&](const std::string& failure) { vlayout(into)->addWidget(line(failure, 12, TextStyle::Danger)); },
                 [&](const std::vector<FriendView>& list) {
                   if (list.empty()) {
                     vlayout(into)->addWidget(
                         line("No friends yet — add friends from the social panel first.", 12, TextStyle::Muted));
                     return;
                   }
                   // Left without children here: the checkboxes change with each filter edit, and
                   // keeping them in their own slot lets them be replaced without touching the
                   // filter input.
                   auto* slot = new QWidget;
                   parts.recipients = new QVBoxLayout(slot);
                   parts.recipients->setContentsMargins(0, 0, 0, 0);
                   vlayout(into)->addWidget(slot);
                 },
             },
             friends);
}

// Ticks come from `recipients`, not from the filter: a friend who is filtered out stays a
// recipient and is ticked again once the filter lets them through.
QWidget* recipient_list(const modals::FriendsState& friends, const std::string& filter,
                        const std::set<boost::uuids::uuid>& recipients,
                        const std::function<void(boost::uuids::uuid, bool)>& toggled) {
  QWidget* col = vbox(2);
  const auto* list = std::get_if<std::vector<FriendView>>(&friends);
  // Without a loaded list there is nothing to tick, and the loading or failure line is already
  // drawn by `add_recipient_slot`.
  if (list == nullptr) return col;
  bool any = false;
  for (const FriendView& f : *list) {
    if (!modals::friend_passes(f, filter)) continue;
    any = true;
    vlayout(col)->addWidget(checkbox(modals::friend_label(f), recipients.contains(f.user_id), true,
                                     [toggled, user = f.user_id](bool on) { toggled(user, on); }));
  }
  if (!any) vlayout(col)->addWidget(line("No friends match the filter.", 12, TextStyle::Muted));
  return scroll_box(col, 140);
}

// Holds the filter, the ticks and the friends' rows, so a change in any of them makes a different
// key.
RecipientsShape recipients_key(const modals::FriendsState& friends, const std::string& filter,
                               const std::set<boost::uuids::uuid>& recipients) {
  return {filter, recipients, friend_rows(friends)};
}

// A submit may succeed for some recipients and fail for others, so each outcome picks its own
// colour.
QWidget* outcome_lines(const std::vector<modals::ShareOutcome>& results) {
  if (results.empty()) return nullptr;
  QWidget* col = vbox(2);
  for (const modals::ShareOutcome& o : results) {
    vlayout(col)->addWidget(o.result ? success_line(modals::outcome_line(o))
                                     : line(modals::outcome_line(o), 12, TextStyle::Danger));
  }
  return col;
}

QWidget* share_atlas_view(const ShareAtlasDialog& d, const Send& send, ShareParts& parts) {
  // Drops the pointers from an earlier build, which would otherwise survive when the friend list
  // is not loaded this time.
  parts = {};
  QWidget* body = vbox(12);
  vlayout(body)->addWidget(line("Everyone you pick gets every map in this folder, including maps you add later.", 12,
                                TextStyle::Muted));
  QWidget* pick = vbox(4);
  vlayout(pick)->addWidget(line("Recipients", 11, TextStyle::Muted));
  // Starts with the filter held in the state, and captures `send` by copy because the input
  // outlives this call.
  parts.filter = view_kit::text_input("share-folder-filter", QStringLiteral("filter by handle"), d.filter,
                                      [send](std::string t) { send(of(sa::FilterChanged{std::move(t)})); });
  vlayout(pick)->addWidget(parts.filter);
  vlayout(body)->addWidget(pick);
  add_recipient_slot(body, d.friends, parts);
  QWidget* can = vbox(6);
  vlayout(can)->addWidget(line("They can", 11, TextStyle::Muted));
  // Captures by reference only for use during this build; the inner handler, which runs later,
  // copies `send` and the flag.
  const auto flag = [&](const char* label, GrantFlag f, bool value, bool enabled) {
    vlayout(can)->addWidget(
        wrapped_checkbox(label, value, enabled, [send, f](bool on) { send(of(sa::FlagChanged{f, on})); }));
  };
  flag("Can edit (collaborative editing of YOUR maps in this folder)", GrantFlag::Edit, d.flags.can_edit, true);
  flag("Can re-share (they may pass read access on, one level deep)", GrantFlag::Reshare, d.flags.can_reshare, true);
  flag("Can copy (they keep and may redistribute their own fork forever)", GrantFlag::Copy, d.flags.can_copy, true);
  // For anyone but the owner the box is greyed and shown unticked, even if the flag is set in the
  // state; the line below says why.
  flag(modals::kFolderSecretsLabel, GrantFlag::Secrets, d.is_owner && d.flags.include_secrets, d.is_owner);
  if (!d.is_owner) vlayout(can)->addWidget(line(modals::kOnlyOwnerSecrets, 11, TextStyle::Muted));
  if (d.is_owner) {
    flag("Make admin — full control of this folder and its maps (everything but transferring ownership or "
         "appointing admins)",
         GrantFlag::Admin, d.flags.can_admin, true);
  }
  vlayout(body)->addWidget(can);
  if (QWidget* hosts = disclose_servers(
          d.host_hints, [send](std::string host, bool on) { send(of(sa::HostHintToggled{std::move(host), on})); })) {
    vlayout(body)->addWidget(hosts);
  }
  if (QWidget* results = outcome_lines(d.results)) vlayout(body)->addWidget(results);
  vlayout(body)->addWidget(rule());
  vlayout(body)->addWidget(grants_section(d, send));

  QWidget* col = vbox(12);
  // Only the body scrolls, so Close and Share remain in view however long the grants get.
  vlayout(col)->addWidget(scroll_box(body, 540));
  QWidget* row = hbox(10);
  hlayout(row)->addStretch(1);
  hlayout(row)->addWidget(view_kit::button(QStringLiteral("Close"), theme::builtins::button::secondary, {},
                                           sends(send, Message{message::CloseModal{}}), 13));
  QPushButton* share = view_kit::button(d.sharing ? QStringLiteral("Sharing…") : QStringLiteral("Share"),
                                        theme::builtins::button::primary, {}, sends(send, of(sa::Submit{})), 13,
                                        QStringLiteral("share-folder"));
  // Counts all chosen recipients, including those the filter hides at the moment. With none
  // chosen, or while a share is running, there is nothing to submit.
  share->setEnabled(!d.sharing && !d.recipients.empty());
  hlayout(row)->addWidget(share);
  vlayout(col)->addWidget(row);
  return col;
}

QWidget* share_atlas_recipients(const ShareAtlasDialog& d, const Send& send) {
  return recipient_list(d.friends, d.filter, d.recipients,
                        [send](boost::uuids::uuid user, bool on) { send(of(sa::RecipientToggled{user, on})); });
}

// Leaves out the filter text and who exactly is ticked; the common part records just whether there
// are no recipients. Typing in the filter therefore keeps this key equal and changes only the
// recipients' key.
ShareAtlasShape share_atlas_shape_key(const ShareAtlasDialog& d) {
  ShareAtlasShape k{share_common_shape(d), {}, {}};
  if (const auto* rows = std::get_if<std::vector<ShareGrantRow>>(&d.grants)) {
    // The rights go in as the text that is drawn, so a grant whose rights change under the same id
    // still alters the key.
    for (const ShareGrantRow& r : *rows) k.grants.emplace_back(r.grant.id, modals::grant_rights_text(r.grant));
  }
  // Grantees are named by the friend list.
  if (const auto* friends = std::get_if<std::vector<FriendView>>(&d.friends)) {
    for (const FriendView& f : *friends) k.nicknames.push_back(f.nickname);
  }
  return k;
}

RecipientsShape share_atlas_recipients_key(const ShareAtlasDialog& d) {
  return recipients_key(d.friends, d.filter, d.recipients);
}

}  // namespace korvel::ui::map_editor_window::view
