// The settings window's view driven as the user meets it: typed text goes
// through the window's update and back without losing focus or cursor, a
// refused number shows "invalid value", the controls show the working
// copy, and every tab draws at the window's default and smallest sizes
// (pictures go to $KORVEL_SHOTS_DIR when it is set).

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "../../qt_app.h"
#include "settings_fixture.h"
#include "support/temp_home.h"
#include "ui/app/fonts.h"
#include "ui/windows/settings_window/view/settings_view.h"

namespace korvel::ui::settings_window::view {
namespace {

// Runs the real view and window in one loop: a Qt event makes the view emit a message, post takes
// it through the window's update, keeps the event if there is one and renders again before the key
// or click call returns. Tests then read the outcome from the widgets, from w and from events.
// Service results are posted by hand, and a change to account shows only at the next render. The
// view is declared last because its callback uses the other members: it is built after them and
// destroyed before them.
class SettingsViewTest : public korvel::test::TempHome {
 protected:
  // The static's lambda runs once per process, so later tests reuse the registered fonts. The body
  // runs after the members are built, so the QApplication exists by then.
  SettingsViewTest() {
    static const bool fonts = [] {
      (void)app::register_embedded_fonts();
      app::apply_default_font();
      return true;
    }();
    (void)fonts;
  }

  // What the application does with a posted message: the update, then the
  // view drawn again. Tasks are dropped; the tests feed results themselves.
  void post(Message m) {
    // The index is read before the move below, which may leave m without its content.
    posted.push_back(m.index());
    Update u = w.update(std::move(m));
    if (u.event) events.push_back(std::move(*u.event));
    view.render(w, account);
  }

  // Gives null when no child has both this name and this type. A render may replace widgets, so
  // tests look a field up again after a step that changes the page.
  template <class T = QLineEdit>
  T* find(const char* name) {
    return view.findChild<T*>(name);
  }

  QApplication& app = korvel::test::qt_app();  // before any widget below
  SettingsWindow w = SettingsWindow::opening(1, korvel_home(), test::handles_for("http://127.0.0.1:9"));
  AccountSnapshot account;
  std::vector<std::size_t> posted;
  std::vector<Event> events;
  SettingsView view{[this](Message m) { post(std::move(m)); }};
};

TEST_F(SettingsViewTest, TypingKeepsFocusAndCursor) {
  view.resize(1024, 768);
  view.show();
  // Qt gives keyboard focus only inside the active window; without this hasFocus could stay false.
  QApplication::setActiveWindow(&view);
  view.render(w, account);
  QLineEdit* email = find(kEmailInput.data());
  ASSERT_NE(email, nullptr);
  email->setFocus();
  QTest::keyClicks(email, "ada@example.com");
  EXPECT_EQ(w.email_input, "ada@example.com");
  // The same pointer means the renders between keys updated the field in place. A rebuilt field
  // would have lost its focus and cursor.
  EXPECT_EQ(find(kEmailInput.data()), email) << "typing did not rebuild the form";
  EXPECT_TRUE(email->hasFocus());
  EXPECT_EQ(email->cursorPosition(), email->text().size());

  post(TabSelected{SettingsTab::Preferences});
  QLineEdit* separator = find(kSeparatorInput.data());
  ASSERT_NE(separator, nullptr);
  separator->setFocus();
  // With the old text selected the first key replaces it, so the result comes from the typed
  // letters alone: a to d are taken, e and f are not.
  separator->selectAll();
  QTest::keyClicks(separator, "abcdef");
  EXPECT_EQ(separator->text(), "abcd") << "never more than four characters";
  EXPECT_TRUE(separator->hasFocus());
  EXPECT_EQ(find(kSeparatorInput.data()), separator);
  ASSERT_FALSE(events.empty());
  const auto* change = std::get_if<event::SettingsChanged>(&events.back());
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->change.settings.command_separator, "abcd");
  EXPECT_TRUE(change->change.typing);
}

TEST_F(SettingsViewTest, TheCodeStepOpensOnTheFieldTypedInNext) {
  view.resize(1024, 768);
  view.show();
  QApplication::setActiveWindow(&view);
  view.render(w, account);
  find(kEmailInput.data())->setFocus();
  // Posted in place of the service's answer, with an empty result for success and the window's own
  // current account_epoch.
  post(SendCodeResult{{}, "ada@example.com", w.account_epoch});
  QLineEdit* code = find(kCodeInput.data());
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->hasFocus()) << "the code went out: the code field";
  QTest::keyClicks(code, "123456");
  EXPECT_EQ(w.code_input, "123456");

  post(CodeTargetChanged{std::string()});  // "I already have a code": the address first
  // A widget passed to deleteLater stays in the tree until this event is delivered, so without the
  // flush find could return the old field of the same name.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the email step's old page
  QLineEdit* email = find(kEmailInput.data());
  ASSERT_NE(email, nullptr);
  EXPECT_TRUE(email->hasFocus());
}

TEST_F(SettingsViewTest, IAlreadyHaveACodeOpensTheCodeStepForTheTypedAddress) {
  view.resize(1024, 768);
  view.show();
  QApplication::setActiveWindow(&view);
  view.render(w, account);
  // Nothing in the test has set the focus; the view did so itself while rendering.
  ASSERT_TRUE(find(kEmailInput.data())->hasFocus()) << "the sign-in opens on the address";
  QTest::keyClicks(find(kEmailInput.data()), "ada@example.org");
  auto* have_code = find<QPushButton>("settings-have-code");
  ASSERT_NE(have_code, nullptr);
  have_code->click();
  EXPECT_EQ(w.code_sent_to, "ada@example.org");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QLineEdit* code = find(kCodeInput.data());
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->hasFocus());
}

TEST_F(SettingsViewTest, RefusedNumbersShowInvalidUntilCorrected) {
  view.show();
  post(TabSelected{SettingsTab::Preferences});
  QLineEdit* size = find(kFontSizeInput.data());
  ASSERT_NE(size, nullptr);
  // Labels that exist but are hidden do not count, so the check holds whether the view creates the
  // message on demand or only shows it.
  auto invalid_shown = [&] {
    for (QLabel* l : view.findChildren<QLabel*>()) {
      if (l->text() == "invalid value" && l->isVisibleTo(&view)) return true;
    }
    return false;
  };
  EXPECT_FALSE(invalid_shown());
  size->setFocus();
  size->selectAll();
  QTest::keyClicks(size, "41");
  EXPECT_TRUE(invalid_shown());
  // Drops what the tab change and the typing may have left, so the next check sees only what
  // Return does.
  events.clear();
  QTest::keyClick(size, Qt::Key_Return);
  EXPECT_TRUE(events.empty()) << "a refused Enter produces no save";
  EXPECT_EQ(size->text(), "41");
  QTest::keyClick(size, Qt::Key_Backspace);
  QTest::keyClick(size, Qt::Key_Backspace);
  QTest::keyClicks(size, "12.5");
  EXPECT_FALSE(invalid_shown());
  QTest::keyClick(size, Qt::Key_Return);
  // One event since the clear: neither the deletions nor the partial texts 1, 12 and 12. saved
  // anything, only Return did.
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(w.working_settings.terminal_font_size, 12.5F);
}

TEST_F(SettingsViewTest, TheTweakEditorPreviewsWhileDraggingAndSavesOnRelease) {
  view.show();
  post(TabSelected{SettingsTab::Preferences});
  auto* contrast = find<QSlider>("settings-tweak-slider-2");
  auto* preview = find<QLabel>("settings-preview-text");
  ASSERT_NE(contrast, nullptr);
  ASSERT_NE(preview, nullptr);
  const QString before = preview->styleSheet();
  events.clear();
  // Makes the slider act as if held by the mouse: value changes still arrive, but the release
  // signal waits for setSliderDown(false).
  contrast->setSliderDown(true);
  contrast->setValue(100);
  EXPECT_TRUE(events.empty()) << "a drag saves nothing";
  // Slider position 100 is stored as 1.0. The at call throws if no tweak was stored under this
  // name, which also fails the test.
  EXPECT_EQ(w.working_settings.theme_tweaks.at("Korvel").contrast, 1.0F);
  EXPECT_NE(preview->styleSheet(), before) << "the preview follows the drag";
  contrast->setSliderDown(false);
  ASSERT_EQ(events.size(), 1U) << "the release saves";

  QTest::mouseClick(find<QPushButton>("settings-tweak-page-1"), Qt::LeftButton);
  auto* swatch = find<QPushButton>("settings-swatch-foreground");
  ASSERT_NE(swatch, nullptr);
  QTest::mouseClick(swatch, Qt::LeftButton);
  ASSERT_TRUE(w.open_color_slot);
  EXPECT_NE(find<QPushButton>("settings-clear-override"), nullptr);
  // The swatch is looked up afresh because the render that opened the editor may have replaced the
  // button.
  QTest::mouseClick(find<QPushButton>("settings-swatch-foreground"), Qt::LeftButton);
  EXPECT_FALSE(w.open_color_slot) << "the same swatch closes the editor";
}

TEST_F(SettingsViewTest, FriendsOffersTheWayToAccountUntilVerified) {
  view.show();
  post(TabSelected{SettingsTab::Friends});
  auto* go = find<QPushButton>("settings-go-to-account");
  ASSERT_NE(go, nullptr);
  QTest::mouseClick(go, Qt::LeftButton);
  EXPECT_EQ(w.tab, SettingsTab::Account);

  // Once verified, the hosted panel fills the tab.
  auto* panel = new QLabel("social panel");
  panel->setObjectName("social-panel");
  view.set_social_panel(panel);
  // Setting the flags draws nothing by itself; the post that follows renders with them.
  account.signed_in = account.email_verified = true;
  post(TabSelected{SettingsTab::Friends});
  EXPECT_TRUE(panel->isVisibleTo(&view));
  post(TabSelected{SettingsTab::Account});
  // Null means the panel was taken out of the view's widget tree, not just hidden, since findChild
  // also finds hidden children.
  EXPECT_EQ(find<QLabel>("social-panel"), nullptr) << "the panel waits outside the other tabs";
  post(TabSelected{SettingsTab::Friends});
  EXPECT_EQ(find<QLabel>("social-panel"), panel) << "the same panel, kept";
}

// Signed out, the account's tabs say what it takes instead of waiting on
// lists nobody asked for.
TEST_F(SettingsViewTest, SignedOutTheAccountTabsSayToSignIn) {
  view.show();
  auto shown = [&] {
    QStringList texts;
    for (const QLabel* l : view.findChildren<QLabel*>()) {
      if (l->isVisibleTo(&view)) texts << l->text();
    }
    return texts;
  };
  post(TabSelected{SettingsTab::Security});
  EXPECT_TRUE(shown().contains("Sign in to manage your API keys and sessions")) << shown().join("|").toStdString();
  EXPECT_FALSE(shown().contains("Loading…"));
  EXPECT_NE(find<QPushButton>("settings-go-to-account"), nullptr);
  post(TabSelected{SettingsTab::Friends});
  EXPECT_TRUE(shown().contains("Sign in to add friends and share maps"));
  // email_verified is still false, so this is the state between signing in and verifying.
  account.signed_in = true;
  post(TabSelected{SettingsTab::Friends});
  EXPECT_TRUE(shown().contains("Verify your email to add friends and share maps"));
  post(TabSelected{SettingsTab::Security});
  // post drops the tasks, so the lists never arrive and the waiting text stays.
  EXPECT_TRUE(shown().contains("Loading…")) << "signed in, the lists are on their way";
}

TEST_F(SettingsViewTest, LicencesScroll) {
  view.resize(640, 480);
  view.show();
  post(TabSelected{SettingsTab::Licenses});
  auto* browser = find<QTextBrowser>("settings-licenses");
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->toPlainText().contains("Qt 6"));
  EXPECT_TRUE(browser->toPlainText().contains("VT323"));
  // A maximum above 0 means the text is taller than the viewport at this size.
  EXPECT_GT(browser->verticalScrollBar()->maximum(), 0);
}

TEST_F(SettingsViewTest, EveryTabAtDefaultAndSmallestSize) {
  const char* dir = std::getenv("KORVEL_SHOTS_DIR");
  // Gives the account's lists content up front, as no task runs here to load them.
  w.api_keys.emplace();
  w.sessions = std::vector<cloud::api::SessionInfo>{cloud::api::SessionInfo{}};
  w.new_api_keys.emplace_back(cloud::api::CreatedApiKey{{}, "korvel_sk_example_0123456789", "456789", {}});
  for (const bool signed_in : {false, true}) {
    account.signed_in = signed_in;
    for (const auto& [width, height] : {std::pair{1024, 768}, std::pair{640, 480}}) {
      view.resize(width, height);
      view.show();
      for (const SettingsTab tab : kAllTabs) {
        post(TabSelected{tab});
        // Lets pending layout and paint events run before the picture is taken.
        QApplication::processEvents();
        const QImage shot = view.grab().toImage();
        // A tab whose minimum width passed 640 would push the view wider than asked and fail here.
        EXPECT_EQ(shot.width(), width);
        if (dir != nullptr) {
          std::filesystem::create_directories(dir);
          // Account state and size are part of the name, so the four pictures of one tab do not
          // overwrite each other.
          shot.save(QString("%1/%2-%3-%4x%5.png")
                        .arg(dir)
                        .arg(label(tab).data())
                        .arg(signed_in ? "signed-in" : "signed-out")
                        .arg(width)
                        .arg(height));
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvel::ui::settings_window::view
