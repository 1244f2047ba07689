// The install area of the Automations window's view: the consent prompt in
// the scene's place, the parameter prompt above the scene, their buttons and
// editors sending the window's own messages, and a long toast kept inside
// the window.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "core/package_plan/param_values.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

namespace pv = package_plan::param_values;

// Shows the real view over state that the tests set by hand, and checks which widgets appear and
// which messages their buttons send. A test changes w, calls view.sync(w) and then looks widgets
// up by object name or button text. Messages are only collected in sent and never reach update(),
// so a click leaves the state alone and a prompt stays until the test clears it.
class InstallAreaView : public AutomationsWindowTest {
 protected:
  InstallAreaView() : view([this](Message m) { sent.push_back(std::move(m)); }) {
    view.resize(1024, 768);
    view.show();
    view.sync(w);
  }
  // Finds the first widget of that name that is not hidden within the view, or null. Hidden
  // widgets are passed over because they can stay in the widget tree, so existing is not the same
  // as being shown.
  template <class T = QWidget>
  T* visible(const char* name) {
    for (auto* widget : view.findChildren<T*>(QString::fromLatin1(name))) {
      if (widget->isVisibleTo(&view)) return widget;
    }
    return nullptr;
  }
  // Finds a button by its exact label below root, or returns null if no visible one has it.
  QPushButton* button(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>()) {
      if (b->isVisibleTo(&view) && b->text() == text) return b;
    }
    return nullptr;
  }
  // Asks for one required number, seeded without a stored value, so the prompt has a single field
  // to fill in.
  static package_plan::ParamPrompt prompt() {
    script::package::PackageParameter limit;
    limit.key = "limit";
    limit.kind = script::package::ParamKind::Number;
    limit.required = true;
    package_plan::ParamPrompt p;
    p.spec = "korvel://pat/pack";
    p.name = "pack";
    p.version = "2.0.0";
    p.params = {limit};
    p.values.emplace("limit", pv::seed(limit, std::nullopt));
    return p;
  }

  // Members are built in this order: the application has to exist before any widget, and sent
  // before the view whose callback writes to it.
  bool app_ready = (test::qt_app(), true);
  std::vector<Message> sent;
  view::AutomationsView view;
};

TEST_F(InstallAreaView, TheConsentPromptStandsInTheScenesPlaceAndSendsTheWindowsMessages) {
  package_plan::InstallResolution r;
  r.specifier = "korvel://pat/pack";
  r.owner = "pat";
  r.name = "pack";
  r.version = "2.0.0";
  w.install.consent = package_plan::ConsentPrompt{r, std::nullopt};
  view.sync(w);
  ASSERT_NE(visible("install-consent"), nullptr);
  EXPECT_EQ(visible("scene-title"), nullptr) << "the scene is out of sight while consent is asked";

  struct Row {
    const char* button;
    bool grants;
    bool enable;
  };
  // enable matters only for the two buttons that grant; the cancel row just fills the field.
  for (const Row row : {Row{"consentInstallEnable", true, true}, Row{"consentInstall", true, false},
                        Row{"consentCancel", false, false}}) {
    sent.clear();
    // All three buttons can be clicked in turn, since no message is applied and the prompt stays
    // open.
    visible<QPushButton>(row.button)->click();
    ASSERT_EQ(sent.size(), 1u) << row.button;
    if (row.grants) {
      const auto* grant = get_if<message::ConsentGrant>(sent[0]);
      ASSERT_NE(grant, nullptr) << row.button;
      EXPECT_EQ(grant->enable, row.enable) << row.button;
    } else {
      EXPECT_TRUE(holds<message::CancelConsent>(sent[0]));
    }
  }

  w.install.consent.reset();
  view.sync(w);
  EXPECT_EQ(visible("install-consent"), nullptr);
  EXPECT_NE(visible("scene-title"), nullptr) << "the scene comes back";
}

TEST_F(InstallAreaView, TheParameterPromptsEditsAreTheInstallsAndItsButtonsMoveOn) {
  w.install.prompt = prompt();
  view.sync(w);
  auto* area = visible("install-param-prompt");
  ASSERT_NE(area, nullptr);
  EXPECT_NE(visible("scene-title"), nullptr) << "the scene stays below the parameter prompt";

  auto* input = area->findChild<QLineEdit*>();
  ASSERT_NE(input, nullptr);
  input->setFocus();
  // One key typed is enough to send an edit. The last message is the one checked, so earlier ones
  // do not matter.
  QTest::keyClicks(input, "7");
  ASSERT_FALSE(sent.empty());
  const auto* edit = get_if<message::ParamValueEdited>(sent.back());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->key, "limit");
  EXPECT_TRUE(edit->prompt) << "the edit is for the prompt, not the settings section";

  // Drops the edit messages, so that the count of 2 covers just the two buttons.
  sent.clear();
  button(area, "Save")->click();
  button(area, "Cancel")->click();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(holds<message::ParamPromptSubmit>(sent[0]));
  EXPECT_TRUE(holds<message::ParamPromptCancel>(sent[1]));
}

TEST_F(InstallAreaView, WorkingAndTheResolutionsErrorShowUntilTheyClear) {
  w.install.busy = true;
  view.sync(w);
  EXPECT_NE(visible("install-working"), nullptr);
  w.install.busy = false;
  w.install.error = "registry unavailable";
  view.sync(w);
  EXPECT_EQ(visible("install-working"), nullptr);
  ASSERT_NE(visible<QLabel>("install-error"), nullptr);
  EXPECT_EQ(visible<QLabel>("install-error")->text(), "registry unavailable");
  w.install.error.reset();
  view.sync(w);
  // With no work, error or prompt left, the whole area is hidden and not just its label.
  EXPECT_EQ(visible("automations-install"), nullptr);
}

TEST_F(InstallAreaView, ALongToastWrapsInsideTheWindow) {
  view.resize(900, 560);
  // The secret notice makes the text long, and the view was made narrower above so that it has to
  // wrap.
  w.toast = "Installed and enabled pack. " + package_plan::unencrypted_secret_notice("token");
  view.sync(w);
  // Lets the pending layout run, since the toast's geometry is not settled before that.
  QApplication::processEvents();
  auto* toast = visible("automations-toast");
  ASSERT_NE(toast, nullptr);
  EXPECT_LE(toast->geometry().right(), view.width()) << "the toast is not cut off at the window's edge";
  EXPECT_GE(toast->geometry().top(), 0);
}

}  // namespace
}  // namespace korvel::ui::automations_window
