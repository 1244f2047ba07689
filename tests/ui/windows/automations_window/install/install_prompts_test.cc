// The install prompts as widgets: the consent prompt's lines and buttons,
// the parameter prompt's editors kept in place while the user types.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/windows/automations_window/install/consent_prompt_view.h"
#include "ui/windows/automations_window/install/param_config_view.h"
#include "ui/windows/automations_window/install/param_prompt_view.h"

namespace korvel::ui::automations_window::install {
namespace {

using package_plan::ConsentPrompt;
using package_plan::InstallResolution;
using package_plan::ParamPrompt;
using script::package::PackageParameter;
using script::package::ParamKind;
namespace pv = package_plan::param_values;

// findChildren walks the whole tree and returns hidden labels too. Finding a text here does not
// prove that it is visible, while not finding it proves that no label holds it at all.
QStringList label_texts(QWidget* root) {
  QStringList out;
  for (auto* l : root->findChildren<QLabel*>()) out << l->text();
  return out;
}

// One resolution with something for every part of the prompt: a host, interop and session rights,
// a required package with rights of its own, and a note. It can be installed as it stands; the
// blocked cases each add one reason to it.
InstallResolution resolution() {
  InstallResolution r;
  r.specifier = "korvel://pat/pack";
  r.owner = "pat";
  r.name = "pack";
  r.version = "2.0.0";
  r.permissions.net = {"api.example.org"};
  r.permissions.korvel.interop_read = true;
  r.permissions.korvel.session_echo = true;
  // The fields are filled by position. Reordering them in RequiredRoot could change what these
  // values mean and still compile, as the last two are both bool.
  package_plan::RequiredRoot base{"korvel://bob/base", "base", "1.4.0", {}, {}, false, true};
  base.permissions.korvel.gmcp_send = true;
  r.required = {base};
  r.notes = {"b requires d — a requires cycle (already in the set; not re-walked)"};
  return r;
}

// Saves a picture of the widget at its default and its smallest size, on
// the dialogs' background as the window shows it.
void shoot(QWidget& w, const QString& name) {
  // Neither mkpath nor save is checked, so the pictures are for looking at and a failed write does
  // not fail a test.
  const QString dir = "/tmp/hG-install-shots";
  QDir().mkpath(dir);
  w.setAttribute(Qt::WA_StyledBackground, true);
  // The rule selects the widget by its object name, so the caller must set one before calling
  // shoot(). Without WA_StyledBackground, a custom QWidget subclass does not paint a style sheet
  // background by itself.
  w.setStyleSheet(view_kit::dialog_style_sheet() +
                  QString(" QWidget#%1 { background: %2; }")
                      .arg(w.objectName(), QString::fromStdString(view_kit::css(view_kit::dialog_theme().surface))));
  w.resize(640, w.sizeHint().height());
  w.show();
  qApp->processEvents();
  w.grab().save(dir + "/" + name + ".png");
  // Wrapped text needs more height at the smallest width, so the height is asked for that width.
  // heightForWidth gives -1 when the layout does not tie height to width, and then the size hint
  // is used.
  w.resize(w.minimumSizeHint().width(), w.heightForWidth(w.minimumSizeHint().width()) > 0
                                            ? w.heightForWidth(w.minimumSizeHint().width())
                                            : w.sizeHint().height());
  qApp->processEvents();
  w.grab().save(dir + "/" + name + "-small.png");
}

class InstallPrompts : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qt_app();
    // The application object must exist before fonts can be registered. The static makes the
    // registration run once for the process, although SetUp runs before each test.
    static const auto fonts = ui::app::register_embedded_fonts();
    (void)fonts;
  }
};

TEST_F(InstallPrompts, TheConsentPromptListsNetworkAndInteropAndGrants) {
  std::vector<ConsentMessage> sent;
  ConsentPromptView view([&](ConsentMessage m) { sent.push_back(m); });
  view.setObjectName("shot");
  view.show_prompt({resolution(), std::nullopt});
  const QStringList texts = label_texts(&view);
  EXPECT_TRUE(texts.contains("connect to"));
  EXPECT_TRUE(texts.contains("api.example.org"));
  EXPECT_TRUE(texts.contains("Listen for events or read shared state"));
  EXPECT_FALSE(texts.contains(QString::fromUtf8("Runs fully sandboxed — no access to your files, network, or system.")))
      << "a package that may use interop is not fully sandboxed";
  EXPECT_TRUE(texts.contains(QString::fromUtf8("base → v1.4.0 (upgrade)")));
  shoot(view, "consent-prompt");
  // click() does nothing on a disabled button, so the one message received also shows that the
  // button was enabled. The tests find buttons by object name, so renaming one in the view makes
  // findChild return null here.
  view.findChild<QPushButton*>("consentInstallEnable")->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::get<consent::Grant>(sent[0]).enable);
}

TEST_F(InstallPrompts, ABlockedInstallOffersOnlyCancel) {
  struct Row {
    void (*set)(InstallResolution&);
    const char* heading;
  };
  // Each row sets a single reason on an otherwise installable resolution, so the heading must come
  // from that reason. The lambdas capture nothing, which lets them convert to the plain function
  // pointer in Row.
  const Row rows[] = {
      {[](InstallResolution& r) { r.conflict = "a needs b ^1 but p needs b ^2"; },
       "Can't install — required-package version conflict"},
      {[](InstallResolution& r) { r.refusal = "pack requires korvel 9.0.0 or newer"; }, "Can't install — needs a newer korvel"},
      {[](InstallResolution& r) { r.unresolved = "ghost (used by pack) could not be resolved — permissions unknown"; },
       "Can't install — what it would load is not known"},
  };
  for (const auto& row : rows) {
    ConsentPromptView view([](ConsentMessage) {});
    view.setObjectName("shot");
    auto r = resolution();
    row.set(r);
    view.show_prompt({r, std::nullopt});
    EXPECT_TRUE(label_texts(&view).contains(QString::fromUtf8(row.heading))) << row.heading;
    EXPECT_FALSE(view.findChild<QPushButton*>("consentInstall")->isEnabled());
    EXPECT_FALSE(view.findChild<QPushButton*>("consentInstallEnable")->isEnabled());
    EXPECT_TRUE(view.findChild<QPushButton*>("consentCancel")->isEnabled());
    if (r.conflict) shoot(view, "consent-conflict");
  }
}

PackageParameter param(std::string key, ParamKind kind, bool secret = false) {
  PackageParameter p;
  p.key = std::move(key);
  p.kind = kind;
  p.required = true;
  p.secret = secret;
  return p;
}

TEST_F(InstallPrompts, TypingIntoTheParameterPromptKeepsItsInputs) {
  ParamPrompt prompt;
  prompt.spec = "korvel://pat/pack";
  prompt.name = "pack";
  prompt.version = "2.0.0";
  prompt.params = {param("token", ParamKind::String, true), param("count", ParamKind::Number),
                   param("loud", ParamKind::Bool)};
  // Each parameter gets the state its kind is edited as: Text for the string and also for the
  // number, which stays text until it is submitted, and Bool for the switch.
  prompt.values = {{"token", pv::state::Text{}}, {"count", pv::state::Text{}}, {"loud", pv::state::Bool{}}};
  std::vector<ParamPromptMessage> sent;
  ParamPromptView view([&](ParamPromptMessage m) { sent.push_back(m); });
  view.setObjectName("shot");
  view.show_prompt(prompt);
  view.show();
  auto inputs = view.findChildren<QLineEdit*>();
  // token and count have line edits, loud has none. The indexes below rely on the inputs coming in
  // the order of params.
  ASSERT_EQ(inputs.size(), 2);
  EXPECT_EQ(inputs[0]->echoMode(), QLineEdit::Password) << "a secret text is masked";
  QLineEdit* count = inputs[1];
  count->setFocus();
  count->insert("4");
  ASSERT_FALSE(sent.empty());
  // This is a reference into sent, valid only until the next message is pushed, as the vector may
  // then move its elements.
  const auto& edit = std::get<param_prompt::Edit>(sent.back());
  EXPECT_EQ(edit.key, "count");
  // The test plays the window's part: it puts the edit into the prompt and shows it again, with an
  // error added.
  prompt.values["count"] = pv::state::Text{"4"};
  prompt.error = "'token' is required.";
  view.show_prompt(prompt);
  // The pointers are compared, not the texts: a rebuilt input could show the same "4" but would
  // lose the focus and the cursor, which stands at 1 after one typed character.
  EXPECT_EQ(view.findChildren<QLineEdit*>()[1], count) << "the input stays";
  EXPECT_EQ(count->cursorPosition(), 1);
  EXPECT_TRUE(view.findChild<QLabel*>("paramPromptError")->isVisibleTo(&view));
  shoot(view, "param-prompt");
  view.findChild<QPushButton*>("paramPromptSave")->click();
  EXPECT_TRUE(std::holds_alternative<param_prompt::Submit>(sent.back()));
}

TEST_F(InstallPrompts, TheSettingsSectionOffersClearOnlyForAStoredSecretAndShowsSaved) {
  package_plan::ParamConfig config;
  config.spec = "korvel://pat/pack";
  auto list = param("channels", ParamKind::List);
  list.fields = {param("item", ParamKind::String)};
  config.params = {param("token", ParamKind::String, true), list};
  config.values = {{"token", pv::state::Text{}}, {"channels", pv::state::List{{pv::state::Text{"ooc"}}}}};
  std::vector<ParamConfigMessage> sent;
  ParamConfigView view([&](ParamConfigMessage m) { sent.push_back(m); });
  view.setObjectName("shot");
  view.show_config(config);
  // The view has not been shown yet, so isVisible() would be false for every button.
  // isVisibleTo(&view) tells whether a button would appear once the view does.
  auto clear_buttons = [&] {
    int n = 0;
    for (auto* b : view.findChildren<QPushButton*>()) n += b->text() == "Clear" && b->isVisibleTo(&view);
    return n;
  };
  EXPECT_EQ(clear_buttons(), 0);
  EXPECT_EQ(view.findChildren<QLineEdit*>()[0]->placeholderText(), "secret value");
  // Only the key of a stored secret reaches the view. The value for token stays an empty text, so
  // the placeholder has to say that one is set.
  config.stored_secrets = {"token"};
  config.saved = true;
  view.show_config(config);
  // Widgets given to deleteLater() remain children until this event is handled. Without this step,
  // old buttons and inputs could still be counted or come first in the lists below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(clear_buttons(), 1);
  EXPECT_EQ(view.findChildren<QLineEdit*>()[0]->placeholderText(), QString::fromUtf8("set — leave blank to keep"));
  EXPECT_EQ(view.findChild<QLabel*>("paramConfigStatus")->text(), "Saved.");
  shoot(view, "param-settings");
}

}  // namespace
}  // namespace korvel::ui::automations_window::install
