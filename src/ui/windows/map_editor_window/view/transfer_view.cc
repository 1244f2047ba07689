/*
 * Builds the body of the dialog that offers an area or another subject to a friend, in one of two
 * forms: the offer itself, or a confirmation once it is sent. The body only makes room for the
 * friend buttons and reports that place in TransferParts; the buttons are built by a separate
 * call. Two keys go with the two builds, so a caller can tell which one is out of date.
 */
#include "ui/windows/map_editor_window/view/transfer_view.h"

#include <fmt/format.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/overloaded.h"
#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"

namespace korvel::ui::map_editor_window::view {

namespace {

using modals::FriendView;
using modals::TransferDialog;
using modals::TransferSubject;
using view_kit::qt;
using view_kit::sends;
using view_kit::line;
using view_kit::TextStyle;

Message of(modals::TransferMessage m) { return message::Transfer{std::move(m)}; }

// Null while the friends are loading or have failed to load. The pointer leads into `d`, so it is
// good only as long as `d` is unchanged.
const std::vector<FriendView>* loaded(const TransferDialog& d) {
  return std::get_if<std::vector<FriendView>>(&d.friends);
}

}  // namespace

QWidget* transfer_offer_view(const TransferDialog& d, const Send& send, TransferParts& parts) {
  // Cleared first, so that every path without a friend list leaves both pointers null instead of
  // pointing at widgets of an earlier body.
  parts = {};
  if (d.sent) {
    QWidget* col = vbox(10);
    vlayout(col)->addWidget(line(
        fmt::format("Offer sent. “{}” transfers when they accept it from their Friends panel.", d.subject.name), 13));
    return col;
  }
  QWidget* col = vbox(8);
  vlayout(col)->addWidget(line(fmt::format("Give “{}” to a friend.", d.subject.name), 13));
  vlayout(col)->addWidget(line("Once they accept, they own it. You keep admin rights — but they can revoke them, and "
                               "only they can transfer it again or appoint admins.",
                               12, TextStyle::Danger));
  if (d.subject.kind == TransferSubject::Kind::Area) {
    vlayout(col)->addWidget(line("If it's in a folder, it leaves the folder when accepted.", 11, TextStyle::Muted));
  }
  vlayout(col)->addWidget(line("Transfer to", 11, TextStyle::Muted));
  std::visit(Overloaded{
                 [&](const modals::FriendsLoading&) {
                   vlayout(col)->addWidget(line("Loading friends…", 12, TextStyle::Muted));
                 },
                 [&](const std::string& failure) { vlayout(col)->addWidget(line(failure, 12, TextStyle::Danger)); },
                 [&](const std::vector<FriendView>& friends) {
                   // An empty list gets neither a filter input nor a slot for buttons, so `parts`
                   // stays null here as well.
                   if (friends.empty()) {
                     vlayout(col)->addWidget(
                         line("No friends yet — add a friend before transferring.", 12, TextStyle::Muted));
                     return;
                   }
                   // `send` is captured by value because the input calls it long after this
                   // function has returned.
                   parts.filter = view_kit::text_input(
                       "transfer-filter", QStringLiteral("filter…"), d.filter,
                       [send](std::string t) { send(of(modals::transfer::FilterChanged{std::move(t)})); });
                   vlayout(col)->addWidget(parts.filter);
                   auto* slot = new QWidget;
                   parts.friends = new QVBoxLayout(slot);
                   parts.friends->setContentsMargins(0, 0, 0, 0);
                   vlayout(col)->addWidget(slot);
                 },
             },
             d.friends);
  if (d.error) vlayout(col)->addWidget(line(*d.error, 12, TextStyle::Danger));
  QWidget* row = hbox(10);
  hlayout(row)->addStretch(1);
  hlayout(row)->addWidget(view_kit::button(QStringLiteral("Cancel"), theme::builtins::button::secondary, {},
                                           sends(send, Message{message::CloseModal{}}), 13));
  QPushButton* offer = view_kit::button(d.sending ? QStringLiteral("Sending…") : QStringLiteral("Send offer"),
                                        theme::builtins::button::primary, {},
                                        sends(send, of(modals::transfer::Send{})), 13, QStringLiteral("send-offer"));
  // Needs a chosen friend, and goes off while an offer is under way, so a second press cannot send
  // another.
  offer->setEnabled(d.selected.has_value() && !d.sending);
  hlayout(row)->addWidget(offer);
  vlayout(col)->addWidget(row);
  return col;
}

QWidget* transfer_friend_buttons(const TransferDialog& d, const Send& send) {
  QWidget* col = vbox(4);
  if (const auto* friends = loaded(d)) {
    for (const FriendView& f : *friends) {
      if (!modals::friend_passes(f, d.filter)) continue;
      // An empty d.selected equals no id, so without a choice every button takes the secondary
      // style.
      const bool chosen = d.selected == f.user_id;
      vlayout(col)->addWidget(view_kit::button(
          qt(modals::friend_label(f)), chosen ? theme::builtins::button::primary : theme::builtins::button::secondary,
          {}, sends(send, of(modals::transfer::FriendSelected{f.user_id})), 13));
    }
  }
  return col;
}

// Holds whether a friend is selected, not which one. The first choice rebuilds the body, since it
// enables the offer button; moving from one friend to another leaves this key alone. Likewise
// index() tells loading, failure and list apart, but not their contents.
TransferShape transfer_shape_key(const TransferDialog& d) {
  return {d.generation, d.friends.index(), d.sent, d.sending, d.selected.has_value(), d.error, d.subject.name};
}

// Here the selected id itself counts, because the highlight moves with it.
TransferFriendsShape transfer_friends_key(const TransferDialog& d) {
  return {d.filter, d.selected, friend_rows(d.friends)};
}

}  // namespace korvel::ui::map_editor_window::view
