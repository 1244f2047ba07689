// Two accounts of the cloud stand-in meet through the Friends tab, drawn
// on a real X server: ada finds bob by nickname and asks, bob accepts, ada
// blocks him and his new request meets the service's generic refusal,
// ada unblocks and they part. Ada's side is driven through her view's
// inputs and buttons; bob answers through his own panel. With
// KORVEL_SHOTS_DIR set, each step's picture of ada's (or bob's) tab is
// written there, at the tab's default size and at its smallest.

// Asio before Qt: Qt's keywords would rewrite Asio's members of those names.
#include "ui/windows/settings_window/social/social_fixture.h"

#include <cstdlib>
#include <deque>
#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "theme/theme.h"
#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/windows/settings_window/social/social_view.h"
#include "ui/windows/settings_window/social/transfer_routes.h"

namespace korvel::ui::settings_window::social::test {
namespace {

namespace m = message;

// The Friends tab's room in a settings window at its default size (1024 by
// 768) and at its smallest (640 by 480), beside the navigation column.
constexpr QSize kDefaultTab{840, 700};
constexpr QSize kSmallestTab{460, 420};

// One account's tab as a window of its own: the panel, its view, and the
// loop that carries the view's messages through the panel's update and
// the stand-in until nothing is left to do.
class Tab {
 public:
  Tab(SocialFixture& fixture, window_kit::CloudHandles handles, std::shared_ptr<const TransferRoutes> routes)
      : fixture_(fixture), panel(std::move(handles), std::move(routes)) {
    // The settings window paints the page behind the tab.
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, theme::to_qcolor(look.background));
    window.setPalette(palette);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&view);
    window.resize(kDefaultTab);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    view.sync(panel, look);
    QApplication::processEvents();
  }

  void run(Task task) {
    fixture_.settle(panel, std::move(task));
    view.sync(panel, look);
    QApplication::processEvents();
  }
  void post(Message m) { run(update(panel, std::move(m))); }

  // The user's own typing and presses, through the widgets.
  void type(std::string_view input, const QString& text) {
    auto* field = view.findChild<QLineEdit*>(QString::fromUtf8(input.data(), static_cast<int>(input.size())));
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    drain();
  }
  QPushButton* shown(const QString& name) const {
    if (name.isEmpty()) return nullptr;
    for (QPushButton* b : view.findChildren<QPushButton*>(name)) {
      if (b->isVisible()) return b;
    }
    return nullptr;
  }
  void press(const QString& name) {
    QPushButton* button = shown(name);
    ASSERT_TRUE(button) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    drain();
  }
  QStringList texts() const {
    QStringList out;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
      if (label->isVisible() && !label->text().isEmpty()) out << label->text();
    }
    return out;
  }

  // With `in_view`, the tab scrolls to that button first.
  void shoot(const std::string& name, const QString& in_view = {}) {
    const char* dir = std::getenv("KORVEL_SHOTS_DIR");
    if (dir == nullptr) return;
    std::filesystem::create_directories(dir);
    for (const auto& [size, suffix] : {std::pair{kDefaultTab, "default"}, {kSmallestTab, "smallest"}}) {
      window.resize(size);
      QApplication::processEvents();
      if (QPushButton* target = shown(in_view); target != nullptr) {
        view.findChild<QScrollArea*>()->ensureWidgetVisible(target, 0, 40);
        QApplication::processEvents();
      }
      EXPECT_TRUE(window.grab().save(QString::fromStdString(fmt::format("{}/{}-{}.png", dir, name, suffix))));
    }
    window.resize(kDefaultTab);
    QApplication::processEvents();
  }

  SocialFixture& fixture_;
  SocialPanel panel;
  std::deque<Message> posted;
  theme::Theme look = theme::korvel();
  QWidget window;
  SocialView view{[this](Message m) { posted.push_back(std::move(m)); }};

 private:
  void drain() {
    while (!posted.empty()) {
      Message m = std::move(posted.front());
      posted.pop_front();
      post(std::move(m));
    }
  }
};

// Two transfers for the section to show: one offered to ada and still
// open, one she offered that bob already took.
std::shared_ptr<const TransferRoutes> sample_transfers() {
  auto routes = std::make_shared<TransferRoutes>();
  routes->list = [](CloudApiClient,
                    TransferSide side) -> boost::asio::awaitable<CloudResult<std::vector<TransferRow>>> {
    TransferRow row;
    row.id.data[15] = side == TransferSide::Received ? 1 : 2;
    row.subject_kind = "area";
    if (side == TransferSide::Received) {
      row.subject_name = "Harbour District";
      row.from_nickname = "cy";
      row.status = "pending";
    } else {
      row.subject_name = "Old Keep";
      row.to_nickname = "bob";
      row.status = "accepted";
    }
    co_return std::vector{row};
  };
  return routes;
}

class SocialWalkthroughTest : public SocialFixture {
 public:
  SocialWalkthroughTest() {
    korvel::test::qt_app();
    (void)app::register_embedded_fonts();
    app::apply_default_font();
  }
};

QString button_name(const char* what, const boost::uuids::uuid& id) {
  return QString("social-%1-%2").arg(what, QString::fromStdString(map::uuid_text(id)));
}

TEST_F(SocialWalkthroughTest, TwoAccountsThroughTheFriendsTab) {
  Tab a(*this, ada.handles, sample_transfers());
  EXPECT_EQ(a.texts().count("Loading\u2026"), 4);
  a.shoot("00-loading");
  a.run(refresh(a.panel));
  SocialPanel b(bob.handles);
  settle(b, refresh(b));
  a.shoot("01-fresh");

  a.type(kAddFriendInput, "  bob ");
  a.press("social-send-request");
  EXPECT_TRUE(a.texts().contains("Request sent."));
  EXPECT_TRUE(a.texts().contains("(pending)"));
  a.shoot("02-request-sent");

  act(b, m::Refresh{});
  act(b, m::AcceptRequest{ada.id});
  a.press("social-refresh");
  EXPECT_TRUE(a.texts().contains("bob"));
  EXPECT_EQ(summary(b), "friends ada | in none | out none | blocks none");
  a.shoot("03-friends");

  a.type(kBlockInput, "bob");
  a.press("social-block-button");
  a.shoot("04-block-confirmation", "social-confirm-block");
  a.press("social-confirm-block");
  EXPECT_EQ(summary(a.panel), "friends none | in none | out none | blocks bob");
  a.shoot("05-blocked");

  // Bob's tab, after his request to ada: the generic refusal, nothing more.
  Tab b_tab(*this, bob.handles, nullptr);
  b_tab.run(refresh(b_tab.panel));
  b_tab.type(kAddFriendInput, "ada");
  b_tab.press("social-send-request");
  EXPECT_EQ(summary(b_tab.panel), "friends none | in none | out none | blocks none | error Not found. | add 'ada'");
  b_tab.shoot("06-bob-refused");

  a.press(button_name("unblock", bob.id));
  b_tab.press("social-send-request");
  a.press("social-refresh");
  a.press(button_name("accept", bob.id));
  EXPECT_EQ(summary(a.panel), "friends bob | in none | out none | blocks none");
  a.press(button_name("unfriend", bob.id));
  EXPECT_TRUE(a.texts().contains("Really unfriend? This ends all map sharing between you, both directions."));
  a.shoot("07-unfriend-question", "social-confirm-unfriend");
  a.press("social-confirm-unfriend");
  EXPECT_EQ(summary(a.panel), "friends none | in none | out none | blocks none");
  b_tab.press("social-refresh");
  EXPECT_EQ(summary(b_tab.panel), "friends none | in none | out none | blocks none | notice Request sent.");
  a.shoot("08-parted");
}

}  // namespace
}  // namespace korvel::ui::settings_window::social::test
