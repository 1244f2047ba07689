/*
 * Drives one session pane through a real widget tree and checks both what it shows and what it
 * reports. Tests change the session or the pane state, call sync() to have the view catch up, then
 * look widgets up by object name. Clicks and keys come back through callbacks that record
 * messages, toggles, drags and link commands. The view's messages do not reach the session unless
 * a test passes them to its update(), so the steps between a request and its acknowledgement can
 * be checked one at a time.
 */
#include "ui/components/session_pane/session_pane_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../qt_app.h"
#include "../../terminal/buffer_fixtures.h"
#include "../../terminal/pane_fixture.h"
#include "ui/hotkeys/hotkey_matching_input.h"
#include "ui/terminal/split_terminal_pane.h"

namespace korvel::ui::session_pane {
namespace {

using sessions::ManagedSession;
using ::testing::ElementsAre;

// The names stand in the order of the message variant's alternatives, since the index picks the
// name. The assertion compares only the counts, so reordering the alternatives means reordering
// this list as well.
std::string name_of(const sessions::Message& m) {
  static const char* names[] = {"None", "Close", "Input", "Event", "MapLocation", "MapView", "Reload", "Connect",
                                "Disconnect", "PaneClicked", "SettingsChanged", "TrustHostToggled",
                                "TrustServerToggled", "ConfirmLink", "CancelLink", "ToastExpired", "ToastAction",
                                "LinkClicked", "CommandLineServed", "RuntimeFilesRead", "ConnectRequestRead",
                                "LinkPromptRead", "LinkGrantsSaved", "PaneLimitRead", "Widget"};
  static_assert(std::size(names) == std::variant_size_v<VariantOf<sessions::Message>>);
  return names[m.index()];
}

// One pane of session 7 ("hero" on "mud"), 600 by 400, recording what it sends.
struct PaneTest : ::testing::Test {
  // Declared first so that the application exists before any widget. The view comes after the
  // session and the recorders, and is therefore destroyed before what its callbacks write to.
  QApplication& qt = korvel::test::qt_app();
  ManagedSession session{7, std::make_shared<const std::string>("mud"), nullptr, std::nullopt};
  std::vector<sessions::Message> sent;
  int toggles = 0;
  int drags = 0;
  std::vector<std::string> links;
  std::unique_ptr<SessionPaneView> view;
  PaneState state;

  PaneTest() {
    session.profile_name = "hero";
    state.session = &session;
  }
  // Kept out of the constructor so that a test can first add panes, fill buffers or set flags,
  // which the sync at the end then picks up. Key 0 gives the main pane; other keys name entries of
  // session.panes.
  void make(std::uint32_t key = 0) {
    PaneEvents events;
    events.session = [this](sessions::Message m) { sent.push_back(std::move(m)); };
    events.toggle_hidden = [this] { ++toggles; };
    events.drag = [this] { ++drags; };
    events.link = [this](const lines::LinkAction& action, bool, bool, bool) {
      // Only plain send actions are recorded; another kind of link would leave the list unchanged.
      if (const auto* send = std::get_if<lines::LinkAction::Send>(&action.value)) links.push_back(*send->command);
    };
    view = std::make_unique<SessionPaneView>(layout::PaneRef{7, key}, std::move(events));
    view->resize(600, 400);
    view->show();
    sync();
  }
  // The view does not follow the state by itself in these tests, so this is called after each
  // change. Deferred deletes are sent explicitly because processEvents() does not deliver them,
  // and a discarded widget could otherwise still be found by name.
  void sync() {
    view->sync(state, theme::korvel());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  // The command line's messages left out: clicking elsewhere blurs it.
  std::vector<std::string> sent_names() const {
    std::vector<std::string> out;
    for (const auto& m : sent) {
      if (!std::holds_alternative<sessions::Input>(m)) out.push_back(name_of(m));
    }
    return out;
  }
  // Finds a widget by type and object name, giving null when it is absent or not visible. A check
  // for null therefore means the user cannot see it, not that it was never built.
  template <class W>
  W* child(const QString& name) const {
    auto* w = view->findChild<W*>(name);
    return w != nullptr && w->isVisible() ? w : nullptr;
  }
  // Empty when no title is visible, so a missing title bar fails a text comparison instead of
  // crashing the test.
  QString title() const {
    auto* label = child<QLabel>(QStringLiteral("pane-title"));
    return label == nullptr ? QString() : label->text();
  }
};

// The bar is hidden only when all three reasons to show it fail: no policy, no open menu, and
// headers set to hidden. The first case is that one; the others each have at least one reason.
TEST(TitleBarRule, FollowsThePolicyTheMenuAndTheSetting) {
  struct Case {
    bool always_show, menu_open, hide_pane_headers, shown;
  };
  for (const Case c : {Case{false, false, true, false}, Case{false, true, true, true}, Case{false, false, false, true},
                       Case{true, false, true, true}, Case{true, true, false, true}}) {
    EXPECT_EQ(shows_title_bar(c.always_show, c.menu_open, c.hide_pane_headers), c.shown)
        << c.always_show << c.menu_open << c.hide_pane_headers;
  }
}

TEST(LinkText, IsShortenedPast180Characters) {
  const std::string exact(180, 'a');
  EXPECT_EQ(shorten_link_text(exact), exact);
  // 181 characters, one over the limit. The X in the middle is the one that gives way to the
  // ellipsis, with 90 kept on each side.
  const std::string long_one = std::string(90, 'h') + "X" + std::string(90, 't');
  EXPECT_EQ(shorten_link_text(long_one), std::string(90, 'h') + "\u2026" + std::string(90, 't'));
  // Characters, not bytes: 181 two-byte letters keep 90 letters each side.
  std::string wide;
  for (int i = 0; i < 181; ++i) wide += "\u00e9";
  std::string kept;
  for (int i = 0; i < 90; ++i) kept += "\u00e9";
  EXPECT_EQ(shorten_link_text(wide), kept + "\u2026" + kept);
  std::string fits;
  // 180 letters take 360 bytes, so a limit counted in bytes would wrongly cut this text.
  for (int i = 0; i < 180; ++i) fits += "\u00e9";
  EXPECT_EQ(shorten_link_text(fits), fits);
}

TEST_F(PaneTest, MainTitleBarFollowsTheSessionAndSendsItsControls) {
  // The open menu is what brings the title bar up, and with it the controls tested here.
  state.menu_open = true;
  state.active = true;
  make();
  ASSERT_NE(view->title_bar(), nullptr);
  EXPECT_EQ(title(), QStringLiteral("hero (mud)"));
  auto* connection = child<QPushButton>(QStringLiteral("pane-connection"));
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->text(), QStringLiteral("Connect"));
  QTest::mouseClick(connection, Qt::LeftButton);

  // ever_connected stays set from here on. It is what makes the later offline label "Reconnect",
  // where a session that was never online shows "Connect".
  session.connected = session.ever_connected = true;
  sync();
  // Looked up again after each sync, so the test does not depend on the same button object
  // surviving an update.
  connection = child<QPushButton>(QStringLiteral("pane-connection"));
  EXPECT_EQ(connection->text(), QStringLiteral("Disconnect"));
  QTest::mouseClick(connection, Qt::LeftButton);
  session.connected = false;
  sync();
  connection = child<QPushButton>(QStringLiteral("pane-connection"));
  EXPECT_EQ(connection->text(), QStringLiteral("Reconnect"));
  QTest::mouseClick(connection, Qt::LeftButton);
  QTest::mouseClick(child<QAbstractButton>(QStringLiteral("pane-close")), Qt::LeftButton);
  // Reconnecting has no message of its own: it sends Connect, like the first click.
  EXPECT_THAT(sent_names(), ElementsAre("Connect", "Disconnect", "Connect", "Close"));

  // The eye hides; a hidden pane shows the crossed eye and the dimmed mark.
  auto* eye = child<TitleBarIconButton>(QStringLiteral("pane-hide"));
  // Compares addresses, so the button must refer to the shared icon constant itself and not to a
  // copy of it.
  EXPECT_EQ(&eye->icon_kind(), &chrome::hero_icons::EYE);
  QTest::mouseClick(eye, Qt::LeftButton);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(child<QWidget>(QStringLiteral("hidden-pane-mark")), nullptr);
  // The click only counted a toggle. Hiding is decided outside the view, so the test sets the flag
  // as the owner of the state would.
  state.hidden = true;
  sync();
  eye = child<TitleBarIconButton>(QStringLiteral("pane-hide"));
  EXPECT_EQ(&eye->icon_kind(), &chrome::hero_icons::EYE_SLASH);
  auto* mark = child<QWidget>(QStringLiteral("hidden-pane-mark"));
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->size(), view->findChild<QWidget*>(QStringLiteral("pane-body"))->size());
  QTest::mouseClick(eye, Qt::LeftButton);
  EXPECT_EQ(toggles, 2);

  // A press on the bar itself, off its controls, starts a drag.
  EXPECT_EQ(drags, 0);
  // Half the width across and three pixels down is a spot between the title and the buttons. The
  // press alone counts as the drag; the release only ends it.
  QTest::mousePress(view->title_bar(), Qt::LeftButton, {}, QPoint(view->title_bar()->width() / 2, 3));
  EXPECT_EQ(drags, 1);
  QTest::mouseRelease(view->title_bar(), Qt::LeftButton, {}, QPoint(view->title_bar()->width() / 2, 3));
}

TEST_F(PaneTest, TitleBarsShowOnlyWhereTheRulesAskForThem) {
  session::PaneDef def;
  def.key = 3;
  def.name = std::make_shared<const std::string>("chat");
  // The null buffer makes this a pane without terminal output, which the check on terminal() below
  // relies on.
  session.panes.emplace(3, sessions::PaneDisplay{nullptr, def});
  make(3);
  EXPECT_EQ(view->title_bar(), nullptr) << "menu closed, headers hidden, normal policy";
  state.menu_open = true;
  sync();
  ASSERT_NE(view->title_bar(), nullptr);
  EXPECT_EQ(title(), QStringLiteral("chat"));
  // Only the main pane has the connection and close buttons.
  EXPECT_EQ(child<QWidget>(QStringLiteral("pane-connection")), nullptr);
  EXPECT_EQ(child<QWidget>(QStringLiteral("pane-close")), nullptr);
  EXPECT_NE(child<QWidget>(QStringLiteral("pane-hide")), nullptr);

  state.menu_open = false;
  // The policy is changed in the session's stored copy, since the local def was copied into the
  // map and no longer affects it.
  session.panes.at(3).def.title_bar = session::TitleBarPolicy::AlwaysShow;
  sync();
  EXPECT_NE(view->title_bar(), nullptr) << "always shown";
  // A widgets-only pane has no terminal.
  EXPECT_EQ(view->other_body()->terminal(), nullptr);

  // The display goes: the key's own name, an empty body.
  session.panes.clear();
  // The always-show policy went away with the display, so the open menu is now what keeps the bar
  // up and the title readable.
  state.menu_open = true;
  sync();
  EXPECT_EQ(title(), QStringLiteral("pane#3"));
  // The session goes: no title bar at all.
  state.session = nullptr;
  sync();
  // Holds although the menu is still open: without a session the reasons for showing a bar no
  // longer count.
  EXPECT_EQ(view->title_bar(), nullptr);
}

TEST_F(PaneTest, OtherPaneShowsItsOwnBuffer) {
  session::PaneDef def;
  def.key = 2;
  // The test keeps its own share of the buffer, so it can add output later while the pane displays
  // the same object.
  auto buffer = std::make_shared<TerminalBuffer>(TerminalBuffer::new_with_max_lines(100));
  buffer->extend_line(testing::plain("in the chat pane"));
  session.panes.emplace(2, sessions::PaneDisplay{buffer, def});
  make(2);
  SplitTerminalPane* terminal = view->other_body()->terminal();
  ASSERT_NE(terminal, nullptr);
  const auto& cache = terminal->live_pane()->cache();
  ASSERT_FALSE(cache.empty());
  EXPECT_EQ(terminal->live_pane()->newest_visible(), 1u);
  // New output is laid out at the next update.
  buffer->close_line();
  buffer->extend_line(testing::plain("second"));
  sync();
  EXPECT_EQ(terminal->live_pane()->newest_visible(), 2u);
}

TEST_F(PaneTest, CommandLineSendsInputAndCarriesOutTheSessionsRequestsOnce) {
  make();
  auto* input = view->findChild<hotkeys::HotkeyMatchingInput*>(QStringLiteral("session-input-7"));
  ASSERT_NE(input, nullptr);
  // Keyboard focus needs an active window, so this comes before setFocus().
  view->activateWindow();
  input->setFocus();
  QTest::keyClicks(input, "look");
  QTest::keyClick(input, Qt::Key_Return);
  QTest::keyClick(input, Qt::Key_Up);
  QTest::keyClick(input, Qt::Key_Down);
  QTest::keyClick(input, Qt::Key_Tab);
  std::vector<std::size_t> kinds;
  for (const auto& m : sent) {
    ASSERT_EQ(name_of(m), "Input");
    kinds.push_back(std::get<sessions::Input>(m).message.index());
  }
  using Kinds = std::vector<std::size_t>;
  // Four edits, Submit, HistoryUp, HistoryDown, Complete.
  EXPECT_EQ(kinds, (Kinds{0, 0, 0, 0, 1, 3, 4, 5}));

  // What the user typed stays while the session has not seen it yet.
  sync();
  EXPECT_EQ(input->text(), QStringLiteral("look"));
  // A change made by the session is shown, and its select-all is done once:
  // the view reports it served, and only then does the session forget it.
  (void)session.update(sessions::Input{session_input::InputChanged{"look north"}});
  (void)session.update(sessions::Input{session_input::Submit{}});
  // Submitting leaves a request in the session for the view to carry out, here selecting the whole
  // text.
  ASSERT_TRUE(session.input_operation.has_value());
  sync();
  EXPECT_EQ(input->text(), QStringLiteral("look north"));
  EXPECT_EQ(input->selectedText(), QStringLiteral("look north"));
  ASSERT_EQ(sent_names(), std::vector<std::string>{"CommandLineServed"});
  // Removes the selection by hand, so that a second run of the still pending request would show up
  // as selected text.
  input->deselect();
  sync();
  EXPECT_FALSE(input->hasSelectedText()) << "not done again while the report is on its way";
  (void)session.update(sent.back());
  EXPECT_FALSE(session.input_operation.has_value()) << "served by the view";
  sync();
  // Once the session has forgotten the request, a further sync sends no second report.
  EXPECT_EQ(sent_names().size(), 1u);

  // A click on the pane asks for the focus: the command line gets it once.
  view->findChild<QWidget*>(QStringLiteral("session-body-7"))->setFocus();
  (void)session.update(sessions::PaneClicked{true});
  sync();
  EXPECT_TRUE(input->hasFocus());
  ASSERT_EQ(sent_names(), (std::vector<std::string>{"CommandLineServed", "CommandLineServed"}));
  (void)session.update(sent.back());
  // The focus request follows the same path as the selection: the session asks, the view acts and
  // reports, and the session clears it on receiving the report.
  EXPECT_FALSE(session.focus_requested);
  view->findChild<QWidget*>(QStringLiteral("session-body-7"))->setFocus();
  sync();
  EXPECT_FALSE(input->hasFocus()) << "not taken again";
}

TEST_F(PaneTest, ReleasesOverTheTerminalAreClicksUnlessTheyFollowedALink) {
  session.main_buffer->extend_line(testing::plain("plain words here"));
  session.main_buffer->close_line();
  session.main_buffer->extend_line(testing::linked("say hi", 0, 6, lines::LinkAction::send("hi")));
  make();
  TerminalPane* live = view->main_body()->terminal()->live_pane();
  const auto geometry = testing::PaneGeometry::current();
  const double bottom = live->height() - TerminalPane::kPadding;
  // The newest line sits at the bottom, so half a line height up is the middle of the linked line
  // and one and a half is the middle of the plain line above. Across, 1.5 character widths is the
  // middle of the second character.
  const QPointF on_link(TerminalPane::kPadding + geometry.char_width * 1.5, bottom - geometry.line_height / 2);
  const QPointF on_text(TerminalPane::kPadding + geometry.char_width * 1.5, bottom - geometry.line_height * 1.5);

  testing::click(live, on_link);
  // A followed link goes out through the link callback, not as a session message, which is why the
  // next check expects no PaneClicked.
  EXPECT_EQ(links, std::vector<std::string>{"hi"});
  EXPECT_TRUE(sent_names().empty()) << "the terminal took that release";

  testing::click(live, on_text);
  ASSERT_EQ(sent_names(), std::vector<std::string>{"PaneClicked"});
  EXPECT_TRUE(std::get<sessions::PaneClicked>(sent.back()).selection_empty);

  // A drag leaves a selection: the click says so.
  testing::send_mouse(live, QEvent::MouseButtonPress, on_text);
  // Six character widths of movement with the button held select text, so this release reports a
  // selection that is not empty.
  testing::send_mouse(live, QEvent::MouseMove, on_text + QPointF(geometry.char_width * 6, 0));
  testing::send_mouse(live, QEvent::MouseButtonRelease, on_text + QPointF(geometry.char_width * 6, 0));
  ASSERT_EQ(sent_names().size(), 2u);
  EXPECT_FALSE(std::get<sessions::PaneClicked>(sent.back()).selection_empty);
}

TEST_F(PaneTest, ToastAndLinkQuestionLieOverTheBody) {
  make();
  EXPECT_EQ(child<QWidget>(QStringLiteral("session-toast")), nullptr);
  (void)session.show_bind_toast("Map saved");
  sync();
  auto* toast = child<QWidget>(QStringLiteral("session-toast"));
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->findChildren<QPushButton*>().size(), 0u) << "a toast without an action is only its text";
  const QRect body = view->main_body()->rect();
  // Both insets add up to 30 pixels from the left edge, and the same 30 are kept from the bottom.
  EXPECT_EQ(toast->geometry().left(), 10 + 20);
  EXPECT_EQ(toast->geometry().bottom(), body.bottom() - 10 - 20);

  *session.pending_link =
      sessions::PendingLinkConfirm{"https://web.example/x", "web.example",
                                        lines::LinkAction::server_url("https://web.example/x"), false, false};
  sync();
  auto* backdrop = child<QWidget>(QStringLiteral("link-dialog-backdrop"));
  ASSERT_NE(backdrop, nullptr);
  EXPECT_NE(child<QLabel>(QStringLiteral("link-text")), nullptr);
  auto* host = child<QCheckBox>(QStringLiteral("link-trust-host"));
  ASSERT_NE(host, nullptr);
  // The host in the label comes from the question's second field, not from the visible link text.
  EXPECT_EQ(host->text(), QStringLiteral("Always allow links to web.example"));
  QTest::mouseClick(host, Qt::LeftButton);
  ASSERT_EQ(sent_names(), std::vector<std::string>{"TrustHostToggled"});
  EXPECT_TRUE(std::get<sessions::TrustHostToggled>(sent.back()).on);
  // Inside the box nothing happens; on the backdrop the question is cancelled.
  auto* box = child<QWidget>(QStringLiteral("link-dialog"));
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 4));
  // Still only the checkbox message: a press on the box must not reach the backdrop behind it, or
  // it would cancel the question.
  EXPECT_EQ(sent_names().size(), 1u);
  QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_THAT(sent_names(), ElementsAre("TrustHostToggled", "CancelLink"));
  bool open_shown = false;
  // The question is still open because CancelLink was recorded but not applied. Buttons are
  // searched by text, so their order does not matter.
  for (auto* b : box->findChildren<QPushButton*>()) open_shown |= b->text() == QStringLiteral("Open");
  EXPECT_TRUE(open_shown);

  // A command from the server: "Send", and no host to trust.
  *session.pending_link = sessions::PendingLinkConfirm{"smile", std::nullopt,
                                                            lines::LinkAction{lines::LinkAction::ServerSend{
                                                                lines::make_shared_text("smile")}},
                                                            false, true};
  sync();
  // The host field is empty in this question, so there is nothing to offer trust for and the box
  // is left out.
  EXPECT_EQ(child<QCheckBox>(QStringLiteral("link-trust-host")), nullptr);
  auto* server = child<QCheckBox>(QStringLiteral("link-trust-server"));
  ASSERT_NE(server, nullptr);
  // Ticked from the start because the question's last field is true.
  EXPECT_TRUE(server->isChecked());
  QPushButton* send = nullptr;
  // The dialog is looked up afresh, since the earlier pointer belonged to the previous question.
  for (auto* b : child<QWidget>(QStringLiteral("link-dialog"))->findChildren<QPushButton*>()) {
    if (b->text() == QStringLiteral("Send")) send = b;
  }
  ASSERT_NE(send, nullptr);
  QTest::mouseClick(send, Qt::LeftButton);
  EXPECT_EQ(name_of(sent.back()), "ConfirmLink");

  // The arrow matters: it empties the question inside the holder, while a dot would act on the
  // holder itself. The toast is reset directly.
  session.pending_link->reset();
  session.toast.reset();
  sync();
  EXPECT_EQ(child<QWidget>(QStringLiteral("link-dialog-backdrop")), nullptr);
  EXPECT_EQ(child<QWidget>(QStringLiteral("session-toast")), nullptr);
}

}  // namespace
}  // namespace korvel::ui::session_pane
