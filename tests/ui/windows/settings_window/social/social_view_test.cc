// The Friends tab's view, drawn from panel states built by hand: what each
// list shows, which buttons a row has and what they post, and that typing
// survives the view's updates.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "cloud/map/uuid_text.h"
#include "theme/theme.h"
#include "ui/qt_app.h"
#include "ui/windows/settings_window/social/social_view.h"

namespace korvel::ui::settings_window::social {
namespace {

namespace m = message;

// Value initialisation zeroes all sixteen bytes and n goes into the last one, so ids with
// different n differ and the same n gives an equal id each time. A test can therefore name a row's
// user again later, as in user(3), without keeping the id.
boost::uuids::uuid user(std::uint8_t n) {
  boost::uuids::uuid id{};
  id.data[15] = n;
  return id;
}

// Rebuilds the object name a row's button carries from the kind of button and the user's id, so
// one button can be found among many rows. The lookup matches the whole name, so a change to the
// naming in the view has to be made here too.
QString name_of(const char* what, std::uint8_t n) {
  return QString("social-%1-%2").arg(what, QString::fromStdString(map::uuid_text(user(n))));
}

// Gives 23:00 UTC on the date, late on purpose: day(2026, 3, 4) has to show as 2026-03-04, and a
// view that moved the time into a zone ahead of UTC would show the fifth.
cloud::wire::UtcTime day(int y, unsigned mo, unsigned d) {
  return std::chrono::sys_days{std::chrono::year{y} / mo / d} + std::chrono::hours(23);
}

// The nickname is given twice, to both nickname fields of the row, so the same helper serves
// received and offered transfers. An empty name leaves the row only the word "area" to show, and
// an empty nick makes it fall back to "(no nickname)".
TransferRow transfer(std::uint8_t n, std::string status, std::optional<std::string> name,
                     std::optional<std::string> nick) {
  return TransferRow{user(n), "area", std::move(name), nick, nick, std::move(status)};
}

// The view and the panel are joined only by the test: a press or a key lands in posted, the test
// may pass that message to update, and nothing is redrawn until show is called again.
class SocialViewTest : public ::testing::Test {
 protected:
  // The texts of the labels that would show, in the column's order.
  QStringList shown_texts() const {
    QStringList out;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
      // isVisibleTo asks whether the label would show if the view did, so most tests here never
      // need to open a window. Labels hidden by an earlier sync are skipped, and so are status
      // lines without text.
      if (label->isVisibleTo(&view) && !label->text().isEmpty()) out << label->text();
    }
    return out;
  }
  // Replaced parts linger hidden until deleted later; the shown one counts.
  QPushButton* shown_button(const QString& name) const {
    for (QPushButton* b : view.findChildren<QPushButton*>(name)) {
      if (b->isVisibleTo(&view)) return b;
    }
    return nullptr;
  }
  void show(const SocialPanel& p) { view.sync(p, look); }

  // Members are built in this order: Qt needs its application object before the first widget, and
  // posted has to exist before the view whose callback appends to it. They are destroyed in
  // reverse, so the view goes first.
  QApplication& app = korvel::test::qt_app();
  std::vector<Message> posted;
  theme::Theme look = theme::korvel();
  // The handles are null because the panel serves only as state here. What update returns is
  // thrown away by the tests, so no request is started from it.
  SocialPanel panel{window_kit::CloudHandles{nullptr, nullptr, cloud::api::CredentialSource(), nullptr}};
  SocialView view{[this](Message msg) { posted.push_back(std::move(msg)); }};
};

TEST_F(SocialViewTest, AFreshPanelShowsEveryListLoadingAndNoTransfers) {
  show(panel);
  // Four, not six: an unset friends, incoming, outgoing or blocks list shows as loading, while the
  // two transfer lists add no line of their own before they arrive.
  EXPECT_EQ(shown_texts().count("Loading\u2026"), 4);
  EXPECT_FALSE(shown_texts().contains("Ownership transfers"));

  // emplace() without arguments sets the optional to an empty list. That is a different state from
  // unset: the view must now say that there is nobody, not that it is still loading.
  panel.friends.emplace();
  panel.incoming.emplace();
  panel.outgoing.emplace();
  panel.blocks.emplace();
  panel.received_transfers.emplace();
  panel.offered_transfers.emplace();
  show(panel);
  const QStringList texts = shown_texts();
  for (const char* empty : {"No incoming requests.", "No outgoing requests.", "No friends yet.", "No blocked users."}) {
    EXPECT_TRUE(texts.contains(empty)) << empty;
  }
  EXPECT_FALSE(texts.contains("Loading\u2026"));
  EXPECT_FALSE(texts.contains("Ownership transfers"));
  EXPECT_TRUE(texts.contains("Blocked users can't see this entry; unblocking never restores shares."));
}

TEST_F(SocialViewTest, RowsShowTheirPeopleAndStatus) {
  panel.incoming = {{user(1), std::nullopt, {}}};
  panel.outgoing = {{user(2), "cy", {}}};
  panel.friends = {{user(3), std::nullopt, day(2026, 3, 4)}};
  panel.blocks = {{user(4), std::nullopt, {}}};
  // Transfer 5 lacks both area name and nickname and so takes both fallbacks, while transfer 6 has
  // both and takes neither.
  panel.received_transfers = {transfer(5, "pending", std::nullopt, std::nullopt),
                              transfer(6, "accepted", "Docks", "dee")};
  panel.offered_transfers = {transfer(7, "pending", "Harbour", std::nullopt), transfer(8, "declined", "Keep", "eve")};
  show(panel);
  const QStringList texts = shown_texts();
  // Users 1, 3 and 4 have no nickname, which makes three. The count compares whole label texts, so
  // the transfer sentences that contain the same words are not added to it.
  EXPECT_EQ(texts.count("(no nickname)"), 3);
  for (const char* line :
       {"cy", "since 2026-03-04", "Ownership transfers", "(no nickname) wants to give you \u201carea\u201d",
        "dee wants to give you \u201cDocks\u201d", "You offered \u201cHarbour\u201d to (no nickname)",
        "You offered \u201cKeep\u201d to eve", "(pending)", "(accepted)", "(declined)"}) {
    EXPECT_TRUE(texts.contains(line)) << line;
  }
  // The outgoing request's mark and the two pending transfers' statuses.
  EXPECT_EQ(texts.count("(pending)"), 3);

  // Only pending transfers can be answered.
  EXPECT_TRUE(shown_button(name_of("transfer-accept", 5)));
  EXPECT_TRUE(shown_button(name_of("transfer-decline", 5)));
  EXPECT_FALSE(shown_button(name_of("transfer-accept", 6)));
  EXPECT_FALSE(shown_button(name_of("transfer-decline", 6)));
  EXPECT_TRUE(shown_button(name_of("transfer-cancel", 7)));
  EXPECT_FALSE(shown_button(name_of("transfer-cancel", 8)));
}

// What a press posts: the message and the id it carries.
TEST_F(SocialViewTest, EachButtonPostsItsMessage) {
  // Every row in the lists has a user number of its own, so a button that posted another row's id
  // would fail the comparison below.
  panel.incoming = {{user(1), "ann", {}}};
  panel.outgoing = {{user(2), "cy", {}}};
  panel.friends = {{user(3), "dee", {}}};
  panel.blocks = {{user(4), "eve", {}}};
  panel.received_transfers = {transfer(5, "pending", "Docks", "fay")};
  panel.offered_transfers = {transfer(7, "pending", "Harbour", "gus")};
  panel.confirm_block = true;
  show(panel);
  // Reads the id out of whichever message was posted. The member is looked for at compile time,
  // user before id, and a message with neither gives nullopt, which is what the rows for Refresh
  // or ConfirmBlock expect.
  auto id_of = [](const Message& msg) -> std::optional<boost::uuids::uuid> {
    return std::visit(
        [](const auto& x) -> std::optional<boost::uuids::uuid> {
          if constexpr (requires { x.user; }) return x.user;
          if constexpr (requires { x.id; }) return x.id;
          return std::nullopt;
        },
        msg);
  };
  // Only the index of each default-built message is used, to name the expected alternative; its
  // fields are never compared. The id stands in the third column instead.
  const std::tuple<QString, std::size_t, std::optional<boost::uuids::uuid>> rows[] = {
      {"social-refresh", Message(m::Refresh{}).index(), std::nullopt},
      {"social-send-request", Message(m::SendRequest{}).index(), std::nullopt},
      {name_of("accept", 1), Message(m::AcceptRequest{}).index(), user(1)},
      {name_of("decline", 1), Message(m::DeleteRequest{}).index(), user(1)},
      {name_of("cancel", 2), Message(m::DeleteRequest{}).index(), user(2)},
      {name_of("transfer-accept", 5), Message(m::AcceptTransfer{}).index(), user(5)},
      {name_of("transfer-decline", 5), Message(m::DeclineTransfer{}).index(), user(5)},
      {name_of("transfer-cancel", 7), Message(m::CancelTransfer{}).index(), user(7)},
      {name_of("unfriend", 3), Message(m::AskUnfriend{}).index(), user(3)},
      {"social-block-button", Message(m::AskBlock{}).index(), std::nullopt},
      {"social-confirm-block", Message(m::ConfirmBlock{}).index(), std::nullopt},
      {"social-cancel-block", Message(m::CancelBlock{}).index(), std::nullopt},
      {name_of("unblock", 4), Message(m::Unblock{}).index(), user(4)},
  };
  for (const auto& [name, index, id] : rows) {
    SCOPED_TRACE(name.toStdString());
    posted.clear();
    QPushButton* b = shown_button(name);
    ASSERT_TRUE(b);
    // The posted message is not applied to the panel, so the view stays as drawn and every later
    // row still finds its button, even after the press on unfriend.
    b->click();
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_EQ(posted[0].index(), index);
    EXPECT_EQ(id_of(posted[0]), id);
  }
}

// Unfriend turns only that friend's entry into the question; Keep brings
// it back.
TEST_F(SocialViewTest, UnfriendAsksForThatFriendAlone) {
  panel.friends = {{user(1), "ann", {}}, {user(2), "bob", {}}};
  show(panel);
  // The press alone changes nothing on screen. Its message has to go through update and the panel
  // through show before the question appears.
  shown_button(name_of("unfriend", 2))->click();
  ASSERT_EQ(posted.size(), 1U);
  (void)update(panel, std::move(posted[0]));
  show(panel);
  const char* question = "Really unfriend? This ends all map sharing between you, both directions.";
  EXPECT_EQ(shown_texts().count(question), 1);
  EXPECT_TRUE(shown_button(name_of("unfriend", 1)));
  EXPECT_FALSE(shown_button(name_of("unfriend", 2)));
  posted.clear();
  shown_button("social-confirm-unfriend")->click();
  ASSERT_EQ(posted.size(), 1U);
  // The confirm button's name holds no id, so the message itself has to show that the question was
  // about user 2.
  EXPECT_EQ(std::get<m::ConfirmUnfriend>(posted[0]).user, user(2));

  (void)update(panel, m::KeepFriend{});
  show(panel);
  EXPECT_EQ(shown_texts().count(question), 0);
  EXPECT_TRUE(shown_button(name_of("unfriend", 2)));
}

// The input being typed into stays the same widget with its focus and
// cursor while the panel's answers redraw the lists around it.
TEST_F(SocialViewTest, TypingSurvivesUpdates) {
  view.show();
  view.activateWindow();
  // A widget has keyboard focus only in the active window, so this test needs the view really open
  // and active, and stops here if the platform does not grant that.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  show(panel);
  auto* input = view.findChild<QLineEdit*>(QString::fromStdString(std::string(kAddFriendInput)));
  ASSERT_TRUE(input);
  input->setFocus();
  QTest::keyClicks(input, "bo");
  // The typed text has to reach the panel before the next show, because a sync brings the input to
  // the panel's text, as the clearing further down relies on.
  for (Message& msg : posted) (void)update(panel, std::move(msg));
  posted.clear();
  EXPECT_EQ(panel.add_friend_input, "bo");
  // Puts the cursor between the two letters. Setting the text of a QLineEdit moves its cursor to
  // the end, so a position still at 1 after the sync means the text was not written again.
  input->setCursorPosition(1);
  panel.friends = {{user(1), "ann", {}}};
  panel.error = "Not found.";
  show(panel);
  EXPECT_EQ(view.findChild<QLineEdit*>(QString::fromStdString(std::string(kAddFriendInput))), input);
  EXPECT_TRUE(input->hasFocus());
  EXPECT_EQ(input->text(), "bo");
  EXPECT_EQ(input->cursorPosition(), 1);
  EXPECT_TRUE(posted.empty());

  // Enter sends; the view's own clearing of the input posts nothing.
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_EQ(posted.size(), 1U);
  EXPECT_TRUE(std::holds_alternative<m::SendRequest>(posted[0]));
  posted.clear();
  // The posted SendRequest is not applied here; the input is emptied in the panel by hand, and the
  // sync then has to carry that into the widget.
  panel.add_friend_input.clear();
  show(panel);
  EXPECT_EQ(input->text(), "");
  EXPECT_TRUE(posted.empty());
}

// Busy, notice and the block question are separate fields, so each text has to come and go with
// its own field and not with the others.
TEST_F(SocialViewTest, StatusLinesShowOnlyWhenSet) {
  show(panel);
  EXPECT_FALSE(shown_texts().contains("Sending request\u2026"));
  panel.busy = kSendingRequest;
  panel.notice = "Request sent.";
  show(panel);
  EXPECT_TRUE(shown_texts().contains("Sending request\u2026"));
  EXPECT_TRUE(shown_texts().contains("Request sent."));
  EXPECT_FALSE(
      shown_texts().contains("Blocking is silent \u2014 they won't be told. It removes any friendship and "
                             "ends all sharing between you, both directions. Unblocking restores nothing."));
  panel.busy.reset();
  panel.notice.reset();
  panel.confirm_block = true;
  show(panel);
  EXPECT_FALSE(shown_texts().contains("Request sent."));
  EXPECT_TRUE(
      shown_texts().contains("Blocking is silent \u2014 they won't be told. It removes any friendship and "
                             "ends all sharing between you, both directions. Unblocking restores nothing."));
}

}  // namespace
}  // namespace korvel::ui::settings_window::social
