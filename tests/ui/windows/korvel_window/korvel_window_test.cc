#include "ui/windows/korvel_window/korvel_window.h"

#include <gtest/gtest.h>

#include "../../app/app_test_support.h"

namespace korvel::ui::korvel_window {
namespace {

using app::test::describe;

struct Fixture {
  app::Korvel app = app::test::make_state();
  KorvelWindow window{3, app.account.handles(), app.home};
  session_store::SessionStore& sessions = app.sessions;
};

TEST(KorvelWindowTest, ToolbarButtons) {
  struct Case {
    ToolbarMessage button;
    std::vector<std::string> effects;
    std::optional<std::size_t> action;  // index of the expected Action alternative
  };
  const Case cases[] = {
      {ToolbarMessage::OpenSettings, {}, 4},
      {ToolbarMessage::DragWindow, {"drag 3"}, std::nullopt},
      {ToolbarMessage::Minimize, {"minimize 3"}, std::nullopt},
      {ToolbarMessage::ToggleMaximize, {"toggle-maximize 3"}, std::nullopt},
      {ToolbarMessage::Close, {"close 3"}, std::nullopt},
      // Without an active session these presses are ignored.
      {ToolbarMessage::OpenAutomations, {}, std::nullopt},
      {ToolbarMessage::OpenMapEditor, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto out = f.window.update(Toolbar{c.button}, f.sessions);
    EXPECT_EQ(describe(out.task), c.effects) << static_cast<int>(c.button);
    EXPECT_EQ(out.action ? std::optional<std::size_t>(out.action->index()) : std::nullopt, c.action)
        << static_cast<int>(c.button);
  }
}

TEST(KorvelWindowTest, AutomationsAndMapEditorNeedTheActiveSessionInTheStore) {
  Fixture f;
  f.window.active_session = 8;
  EXPECT_FALSE(f.window.update(Toolbar{ToolbarMessage::OpenAutomations}, f.sessions).action);

  auto server = std::make_shared<const std::string>("dune");
  f.sessions.insert({8, server, nullptr, std::nullopt});
  auto out = f.window.update(Toolbar{ToolbarMessage::OpenAutomations}, f.sessions);
  ASSERT_TRUE(out.action);
  const auto& open = std::get<action::OpenAutomations>(*out.action);
  EXPECT_EQ(open.server, server);
  EXPECT_EQ(open.session, 8U);
  // A session without a map opens no map editor.
  EXPECT_FALSE(f.window.update(Toolbar{ToolbarMessage::OpenMapEditor}, f.sessions).action);

  auto mapper = std::make_shared<app::test::RecordingMapper>();
  f.sessions.get_mut(8)->mapper = mapper;
  out = f.window.update(Toolbar{ToolbarMessage::OpenMapEditor}, f.sessions);
  ASSERT_TRUE(out.action);
  EXPECT_EQ(std::get<action::OpenMapEditor>(*out.action).mapper, mapper);
}

TEST(KorvelWindowTest, DialogOpensAndClosesOnlyForItsOwnWindow) {
  Fixture f;
  (void)f.window.update(Toolbar{ToolbarMessage::Connect}, f.sessions);
  ASSERT_TRUE(f.window.modal);
  (void)f.window.update(EscapePressed{4}, f.sessions);  // another window's Escape
  EXPECT_TRUE(f.window.modal);
  (void)f.window.update(EscapePressed{3}, f.sessions);
  EXPECT_FALSE(f.window.modal);
  (void)f.window.update(Toolbar{ToolbarMessage::Connect}, f.sessions);
  (void)f.window.update(CloseModal{}, f.sessions);
  EXPECT_FALSE(f.window.modal);
}

TEST(KorvelWindowTest, MaximisedStateFollowsTheWindow) {
  Fixture f;
  EXPECT_TRUE(f.window.update(WindowResized{4}, f.sessions).task.empty());
  auto out = f.window.update(WindowResized{3}, f.sessions);
  ASSERT_EQ(describe(out.task), (std::vector<std::string>{"query-maximized 3"}));
  const Message answer = app::test::reply_of(out.task, 0, app::WindowMaximized{true});
  (void)f.window.update(answer, f.sessions);
  EXPECT_TRUE(f.window.maximized);
}

TEST(KorvelWindowTest, SessionCloseAndLocationBecomeActions) {
  Fixture f;
  auto out = f.window.update(Session{session_store::Close{}, 5}, f.sessions);
  ASSERT_TRUE(out.action);
  EXPECT_EQ(std::get<action::CloseSession>(*out.action).session, 5U);
  // The session is gone, and its location is still announced.
  const map::AreaId area{{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}}};
  out = f.window.update(Session{session_store::MapLocation{area, 4}, 5}, f.sessions);
  ASSERT_TRUE(out.action);
  EXPECT_EQ(std::get<action::BroadcastLocation>(*out.action).room, 4);
}

TEST(KorvelWindowTest, BannerButtonsBecomeActions) {
  Fixture f;
  EXPECT_TRUE(std::holds_alternative<action::OpenDownloadPage>(*f.window.update(OpenDownloadPage{}, f.sessions).action));
  EXPECT_TRUE(
      std::holds_alternative<action::RemindUpgradeLater>(*f.window.update(RemindUpgradeLater{}, f.sessions).action));
  EXPECT_TRUE(
      std::holds_alternative<action::SkipUpgradeVersion>(*f.window.update(SkipUpgradeVersion{}, f.sessions).action));
  EXPECT_TRUE(std::holds_alternative<action::OpenSettings>(*f.window.update(OpenSettings{}, f.sessions).action));
}

}  // namespace
}  // namespace korvel::ui::korvel_window
