/*
 * Draws the Friends tab from a SocialPanel and turns presses and typing into messages, without
 * changing the panel itself. The constructor builds the parts that stay: headings, inputs, status
 * lines, the block question and an empty slot for each list. sync() then brings them in step with
 * the panel, and fills each slot through a region keyed by the state its rows show. Buttons and
 * inputs hand their messages to `post_`; what they cause is seen at a later sync().
 */
#include "ui/windows/settings_window/social/social_view.h"

#include <chrono>

#include <fmt/format.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "cloud/map/uuid_text.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/rule.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"

namespace korvel::ui::settings_window::social {

namespace bb = theme::builtins::button;
namespace m = message;
using view_kit::Padding;
using view_kit::qt;
using view_kit::sends;
using view_kit::TextStyle;

namespace {

constexpr Padding kTitlePadding{4, 10, 4, 10};
constexpr Padding kRowPadding{2, 8, 2, 8};
constexpr int kHeading = 15;
constexpr int kBody = 13;
constexpr int kSecondary = 12;
constexpr const char* kLoading = "Loading\u2026";
constexpr const char* kNoNickname = "(no nickname)";

// Only a missing name gets the placeholder; an empty one is shown as it is.
QString nickname(const std::optional<std::string>& name) { return name ? qt(*name) : QString(kNoNickname); }

// id_name("accept", id) gives "social-accept-" and the id's text, so the same button has a
// different object name in each row.
QString id_name(const char* what, const boost::uuids::uuid& id) {
  return QString("social-%1-%2").arg(what, qt(map::uuid_text(id)));
}

// The day is the UTC one and can differ from the user's own: 23:30 UTC on 5 March gives the 5th,
// though it is already the 6th two hours to the east. Flooring, unlike a cast, also gives the
// right day for times before 1970.
QString day_of(const cloud::wire::UtcTime& when) {
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(when)};
  return qt(fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                        static_cast<unsigned>(day.day())));
}

QWidget* row_button(const QString& label, view_kit::ButtonLook look, std::function<void()> pressed,
                    const QString& name) {
  return view_kit::button(label, look, kRowPadding, std::move(pressed), kSecondary, name);
}

// A line of the list: its texts, a flexible space, then its buttons. A
// short text keeps to one line; a sentence (`wrapping`) takes the room the
// buttons leave and wraps in it.
QWidget* list_row(std::vector<QWidget*> texts, std::vector<QWidget*> buttons, bool wrapping = false) {
  auto* layout = new QHBoxLayout;
  QWidget* row = view_kit::box(layout, 8);
  for (QWidget* t : texts) {
    const bool sentence = wrapping && t == texts.front();
    // A text can also be a container, such as the name and date that text_row() joins for a
    // friend; the cast gives null for it and its labels keep their own setting.
    if (auto* label = qobject_cast<QLabel*>(t)) label->setWordWrap(sentence);
    layout->addWidget(t, sentence ? 1 : 0, Qt::AlignVCenter);
  }
  // The stretch takes the spare width and so pushes the buttons to the right edge.
  if (!wrapping) layout->addStretch(1);
  for (QWidget* b : buttons) layout->addWidget(b, 0, Qt::AlignVCenter);
  return row;
}

QLabel* body(const QString& text) { return view_kit::text(text, kBody); }
QLabel* secondary(const QString& text) { return view_kit::text(text, kSecondary, TextStyle::Muted); }

// A row of texts side by side, kept to one line each.
QWidget* text_row(std::vector<QLabel*> texts, int spacing) {
  auto* layout = new QHBoxLayout;
  QWidget* row = view_kit::box(layout, spacing);
  for (QLabel* t : texts) {
    t->setWordWrap(false);
    layout->addWidget(t, 0, Qt::AlignVCenter);
  }
  return row;
}

QWidget* list_column(std::vector<QWidget*> rows) {
  auto* layout = new QVBoxLayout;
  QWidget* column = view_kit::box(layout, 6);
  for (QWidget* r : rows) layout->addWidget(r);
  return column;
}

// "Loading…" before the first answer, the empty text for an empty list,
// else a row per entry.
template <class T, class Row>
QWidget* list_or_placeholder(const std::optional<std::vector<T>>& list, const char* empty, Row row) {
  // The list is also unset after a first load that failed, so this text can stand below an error
  // line.
  if (!list) return secondary(kLoading);
  if (list->empty()) return secondary(empty);
  std::vector<QWidget*> rows;
  for (const T& entry : *list) rows.push_back(row(entry));
  return list_column(std::move(rows));
}

// Without a name the transfer is called by its kind.
QString subject(const TransferRow& t) { return t.subject_name ? qt(*t.subject_name) : qt(t.subject_kind); }
QString status(const TransferRow& t) { return QString("(%1)").arg(qt(t.status)); }

QWidget* view_transfers(const std::optional<std::vector<TransferRow>>& received,
                        const std::optional<std::vector<TransferRow>>& offered, const SocialView::Post& post) {
  std::vector<QWidget*> rows;
  rows.push_back(view_kit::text("Ownership transfers", kHeading));
  // An unset list counts as empty here. value_or() returns a copy that lives only as long as the
  // loop, so the buttons' messages carry the id by value.
  for (const TransferRow& t : received.value_or(std::vector<TransferRow>{})) {
    std::vector<QWidget*> buttons;
    // The same test the panel makes before it acts on these messages. An answered transfer that is
    // still listed keeps its row and status but gets no buttons.
    if (t.pending()) {
      buttons = {row_button("Accept", bb::primary, sends(post, Message(m::AcceptTransfer{t.id})),
                            id_name("transfer-accept", t.id)),
                 row_button("Decline", bb::secondary, sends(post, Message(m::DeclineTransfer{t.id})),
                            id_name("transfer-decline", t.id))};
    }
    // Both places are filled by one arg() call. With two calls in a row, a nickname containing
    // "%2" would itself be filled in by the second.
    rows.push_back(
        list_row({body(QString("%1 wants to give you \u201c%2\u201d").arg(nickname(t.from_nickname), subject(t))),
                  secondary(status(t))},
                 std::move(buttons)));
  }
  // The user's own offers can only be withdrawn, so these rows have one button at most.
  for (const TransferRow& t : offered.value_or(std::vector<TransferRow>{})) {
    std::vector<QWidget*> buttons;
    if (t.pending()) {
      buttons = {row_button("Cancel", bb::secondary, sends(post, Message(m::CancelTransfer{t.id})),
                            id_name("transfer-cancel", t.id))};
    }
    rows.push_back(list_row({body(QString("You offered \u201c%1\u201d to %2").arg(subject(t), nickname(t.to_nickname))),
                             secondary(status(t))},
                            std::move(buttons)));
  }
  return list_column(std::move(rows));
}

QWidget* view_friends(const SocialPanel& p, const SocialView::Post& post) {
  return list_or_placeholder(p.friends, "No friends yet.", [&](const FriendView& f) -> QWidget* {
    QWidget* names = text_row({body(nickname(f.nickname)), secondary(QString("since %1").arg(day_of(f.since)))}, 12);
    // An unset `pending_unfriend` differs from every id, so then each friend has the plain row.
    // Once it is set, that friend alone gets the question below.
    if (p.pending_unfriend != f.user_id) {
      return list_row({names}, {row_button("Unfriend", bb::secondary, sends(post, Message(m::AskUnfriend{f.user_id})),
                                           id_name("unfriend", f.user_id))});
    }
    // The names stay on top and the question takes the place of the Unfriend button. Confirm
    // carries the friend's id in its message, so the handler does not need `pending_unfriend` to
    // know whom to remove.
    return list_column(
        {list_row({names}, {}),
         view_kit::text("Really unfriend? This ends all map sharing between you, both directions.", kBody),
         view_kit::row({row_button("Confirm", bb::primary, sends(post, Message(m::ConfirmUnfriend{f.user_id})),
                                   "social-confirm-unfriend"),
                        row_button("Keep", bb::secondary, sends(post, Message(m::KeepFriend{})), "social-keep")},
                       8)});
  });
}

}  // namespace

// Marks a place in the column with a layout of its own, so a list put in later always lands under
// its heading. Nothing is shown in it until the first sync(). The margins are zero to keep the
// holder from adding space.
SocialView::Slot SocialView::slot(QVBoxLayout* column) {
  auto* holder = new QVBoxLayout;
  holder->setContentsMargins(0, 0, 0, 0);
  column->addLayout(holder);
  return Slot{holder, nullptr};
}

SocialView::SocialView(Post post, QWidget* parent) : QWidget(parent), post_(std::move(post)) {
  setStyleSheet(view_kit::dialog_style_sheet());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The lists grow with the account; the tab scrolls rather than the window.
  auto* scroll = new QScrollArea;
  // Lets the content follow the width of the scroll area; otherwise it would keep its own size and
  // a narrow window would cut it off, with no horizontal bar to reach the rest.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  QWidget* content = view_kit::vbox(12, 16);
  QVBoxLayout* column = view_kit::vlayout(content);
  scroll->setWidget(content);
  // The parameter has been moved from, so the callbacks are made from the member. The lambdas
  // below capture `p` by value and thus hold their own copy of it.
  const Post& p = post_;

  column->addWidget(list_row({view_kit::text("Friends", 20)},
                             {view_kit::button("Refresh", bb::secondary, kTitlePadding, sends(p, Message(m::Refresh{})),
                                               0, "social-refresh")}));

  // The three lines start empty; sync() gives each its text and hides those that have none.
  busy_ = view_kit::text({}, kBody);
  error_ = view_kit::text({}, kBody);
  notice_ = view_kit::text({}, kBody);
  QWidget* status = view_kit::column({busy_, error_, notice_}, 6);
  column->addWidget(status);

  column->addWidget(view_kit::text("Add a friend", kHeading));
  // The field and the button are both given SendRequest. It carries no text: each edit has already
  // told the panel what the input holds, and the handler reads it there.
  add_friend_ = view_kit::text_input(
      kAddFriendInput, "nickname", {}, [p](std::string text) { p(Message(m::NicknameInputChanged{std::move(text)})); },
      sends(p, Message(m::SendRequest{})));
  add_friend_->setFixedWidth(220);
  column->addWidget(
      view_kit::row({add_friend_, view_kit::button("Send request", bb::primary, kTitlePadding,
                                                   sends(p, Message(m::SendRequest{})), 0, "social-send-request")},
                    8));
  // emplace_back() returns the stored pointer, so the line goes into the column and into `rules_`,
  // from where sync_look() colors it.
  column->addWidget(rules_.emplace_back(view_kit::rule()));

  column->addWidget(view_kit::text("Incoming requests", kHeading));
  incoming_ = slot(column);
  column->addWidget(view_kit::text("Outgoing requests", kHeading));
  outgoing_ = slot(column);
  column->addWidget(rules_.emplace_back(view_kit::rule()));

  // No heading here, unlike the other lists: view_transfers() makes its own, so that the heading
  // goes when there are no transfers.
  transfers_ = slot(column);
  column->addWidget(rules_.emplace_back(view_kit::rule()));

  column->addWidget(view_kit::text("Friends", kHeading));
  friends_ = slot(column);
  column->addWidget(rules_.emplace_back(view_kit::rule()));

  column->addWidget(view_kit::text("Blocks", kHeading));
  // The field and the button send AskBlock, which only opens the question; ConfirmBlock is what
  // starts the lookup.
  block_ = view_kit::text_input(
      kBlockInput, "nickname", {}, [p](std::string text) { p(Message(m::BlockInputChanged{std::move(text)})); },
      sends(p, Message(m::AskBlock{})));
  block_->setFixedWidth(220);
  column->addWidget(
      view_kit::row({block_, view_kit::button("Block", bb::secondary, kTitlePadding, sends(p, Message(m::AskBlock{})),
                                              0, "social-block-button")},
                    8));
  // Built once and shown or hidden by sync(), where the question about a friend is built anew as
  // part of its list.
  block_confirmation_ = view_kit::column(
      {view_kit::text("Blocking is silent \u2014 they won't be told. It removes any friendship and ends all sharing "
                      "between you, both directions. Unblocking restores nothing.",
                      kBody),
       view_kit::row(
           {row_button("Confirm block", bb::primary, sends(p, Message(m::ConfirmBlock{})), "social-confirm-block"),
            row_button("Cancel", bb::secondary, sends(p, Message(m::CancelBlock{})), "social-cancel-block")},
           8)},
      8);
  column->addWidget(block_confirmation_);
  blocks_ = slot(column);
  column->addWidget(secondary("Blocked users can't see this entry; unblocking never restores shares."));
  column->addStretch(1);
}

void SocialView::sync_look(const theme::Theme& theme) {
  // The key holds the four colors the lambda reads; a color added to the lambda has to be added
  // here too.
  look_region_.update(std::array{theme.danger, theme.success, theme.text, theme.divider}, [&] {
    error_->setStyleSheet(qt(fmt::format("color: {};", view_kit::css(theme.danger))));
    notice_->setStyleSheet(qt(fmt::format("color: {};", view_kit::css(theme.success))));
    busy_->setStyleSheet(qt(fmt::format("color: {};", view_kit::css(theme.text))));
    for (QWidget* line : rules_) view_kit::set_rule_color(line, theme.divider);
  });
}

void SocialView::sync(const SocialPanel& panel, const theme::Theme& theme) {
  sync_look(theme);
  const Post& p = post_;
  // The first pair fixes the type for all three, so the busy label, a string_view, is made an
  // optional std::string like the other two.
  for (auto [label, text] : {std::pair{busy_, panel.busy ? std::optional<std::string>(*panel.busy) : std::nullopt},
                             {error_, panel.error},
                             {notice_, panel.notice}}) {
    view_kit::set_live_text(label, text ? qt(*text) : QString());
    // A hidden label takes no room in its layout, so the lines that remain close up.
    label->setVisible(text.has_value());
  }
  // The panel's text is the one that counts: when a request has been sent the panel empties it,
  // and this line empties the field.
  view_kit::set_live_text(add_friend_, qt(panel.add_friend_input));
  view_kit::set_live_text(block_, qt(panel.block_input));
  block_confirmation_->setVisible(panel.confirm_block);

  // The whole optional is the key, so "not loaded" and "empty" are different keys: the first shows
  // the loading text, the second "No incoming requests."
  incoming_region_.update(panel.incoming, [&] {
    view_kit::replace_widget(
        incoming_.holder, incoming_.shown,
        list_or_placeholder(panel.incoming, "No incoming requests.", [&](const FriendRequestView& r) {
          return list_row({body(nickname(r.nickname))},
                          {row_button("Accept", bb::primary, sends(p, Message(m::AcceptRequest{r.user_id})),
                                      id_name("accept", r.user_id)),
                           row_button("Decline", bb::secondary, sends(p, Message(m::DeleteRequest{r.user_id})),
                                      id_name("decline", r.user_id))});
        }));
  });
  // Cancel posts the same DeleteRequest as Decline above, as the panel ends a request in either
  // direction by the other user's id.
  outgoing_region_.update(panel.outgoing, [&] {
    view_kit::replace_widget(
        outgoing_.holder, outgoing_.shown,
        list_or_placeholder(panel.outgoing, "No outgoing requests.", [&](const FriendRequestView& r) {
          return list_row({body(nickname(r.nickname)), secondary("(pending)")},
                          {row_button("Cancel", bb::secondary, sends(p, Message(m::DeleteRequest{r.user_id})),
                                      id_name("cancel", r.user_id))});
        }));
  });
  // One section draws both lists, so both are in the key.
  transfers_region_.update(TransfersKey{panel.received_transfers, panel.offered_transfers}, [&] {
    // False while both lists are unset or empty. With two received transfers and the offered list
    // unset it is true, and the unset list adds no rows.
    const bool any = (panel.received_transfers && !panel.received_transfers->empty()) ||
                     (panel.offered_transfers && !panel.offered_transfers->empty());
    // An empty holder takes no room, so the rules around it stay one gap apart.
    view_kit::replace_widget(transfers_.holder, transfers_.shown,
                             any ? view_transfers(panel.received_transfers, panel.offered_transfers, p) : new QWidget);
    // Has to follow the replacement, since `shown` is then the widget just put in.
    transfers_.shown->setVisible(any);
  });
  // `pending_unfriend` is in the key because the question is drawn inside a friend's row. Pressing
  // Unfriend or Keep leaves the list itself unchanged, so with the list alone the key would be the
  // same as before.
  friends_region_.update(FriendsKey{panel.friends, panel.pending_unfriend},
                         [&] { view_kit::replace_widget(friends_.holder, friends_.shown, view_friends(panel, p)); });
  // Redrawn from the blocks alone; the question about a new block is not part of this slot.
  blocks_region_.update(panel.blocks, [&] {
    view_kit::replace_widget(
        blocks_.holder, blocks_.shown, list_or_placeholder(panel.blocks, "No blocked users.", [&](const BlockView& b) {
          return list_row({body(nickname(b.nickname))},
                          {row_button("Unblock", bb::secondary, sends(p, Message(m::Unblock{b.user_id})),
                                      id_name("unblock", b.user_id))});
        }));
  });
}

}  // namespace korvel::ui::settings_window::social
