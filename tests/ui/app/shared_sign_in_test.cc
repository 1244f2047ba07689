// Two homes of two users at two service addresses, on one real keyring that
// still holds the entry every home once shared: whichever starts first, no
// home sends that entry's token anywhere, each says to sign in again, and
// the entry stays as it was.

#include <cstdlib>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/account.h"
#include "core/config/credential_store.h"
#include "core/config/session_token.h"
#include "core/config/settings.h"
#include "support/temp_home.h"
#include "ui/app/account_actions.h"
#include "ui/app/account_calls.h"
#include "ui/app/app_task_runs.h"
#include "ui/app/application.h"
#include "ui/app/boot.h"
#include "ui/app/fonts.h"
#include "ui/app/update.h"
#include "ui/qt_app.h"

namespace korvel::ui::app {
namespace {

using namespace test;
using ::testing::Contains;

// Members initialise in the order they are declared, and later ones read earlier ones: `home` is
// resolved from `dir`, and `service` is built from `maps`. Swapping either pair would read a
// member before it exists. `email` only points at the caller's text, so that text has to outlive
// the object; the fixture passes literals. `token` stays empty until `sign_in` fills it.
struct OneHome {
  explicit OneHome(const char* address) : email(address) {}
  const char* email;
  korvel::test::TempDir dir;
  config::Home home = config::Home::resolve(dir.path());
  std::shared_ptr<korvel::test::CloudMapService> maps = make_map_service();
  korvel::test::StandInService service{stand_in_with_maps(maps)};
  std::string token;
};

// Goes depth first: the task that one message leads to is run to its end, with the messages it
// yields, before the next message is applied. It returns once no task yields a message.
void apply(Korvel& state, AppTask task) {
  for (Message& m : run_app_task(std::move(task))) apply(state, update(state, std::move(m)));
}

// Carries the startup task through before handing the state back, so warnings and requests from
// startup can be checked as soon as it returns.
Korvel boot(const config::Home& home) {
  Booted booted = init(home);
  Korvel state = std::move(booted.state);
  apply(state, std::move(booted.task));
  return state;
}

class SharedSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::set_credential_store(nullptr);
    store = config::make_secret_service_store();
    // Tried with a real write, so a machine whose keyring can't be used skips the test instead of
    // failing it.
    if (!store->write("test-probe:shared-sign-in", "probe")) GTEST_SKIP() << "no usable Secret Service here";
    (void)store->remove("test-probe:shared-sign-in");
    config::set_keyring_user_override("cloud-session-test-" + ada.dir.path().filename().string());
    // A failed ASSERT inside `sign_in` leaves only that call, so the loop still goes on to the
    // other home. GoogleTest then doesn't run the test body, since SetUp had a fatal failure.
    for (OneHome* h : {&ada, &bob}) sign_in(*h);
  }
  void TearDown() override {
    if (!store) return;
    (void)store->remove(config::session_token_account());
    // The body signs bob in once more at its end, so his home has an entry of its own to remove
    // again. The result is ignored because a home may have none.
    for (OneHome* h : {&ada, &bob}) (void)config::clear_session_token(h->home, h->service.base_url());
  }

  // Signed in as the app does it, so account.json names the user; then the
  // home's own entry is dropped, as before sign-ins were kept per home.
  void sign_in(OneHome& h) {
    config::Settings settings;
    settings.api_base_url = h.service.base_url();
    // Has to be on disk before `boot`, so that the home starts with its own service's address and
    // the code is mailed by that service.
    ASSERT_TRUE(config::save_settings(h.home, settings));
    Korvel state = boot(h.home);
    ASSERT_TRUE(send_code(state.account.handles(), h.email));
    auto auth = verify_code(state.account.handles(), h.email, h.service.mailed_code(h.email).value());
    ASSERT_TRUE(auth) << auth.error().display();
    apply(state, establish_session(state, *auth));
    h.token = auth->session_token;
    ASSERT_TRUE(config::load_account(h.home).value().user_id.has_value());
    ASSERT_TRUE(config::clear_session_token(h.home, h.service.base_url()));
  }

  std::shared_ptr<config::CredentialStore> store;
  OneHome ada{"ada@example.com"};
  OneHome bob{"bob@example.com"};
};

// Every stage notes the length of a service's request log first and then checks only what was
// added, because the log already holds the sign-ins from SetUp.
TEST_F(SharedSignInTest, NoHomeSendsTheSharedTokenWhicheverStartsFirst) {
  // The shared entry last held ada's sign-in at her address.
  for (const bool bob_first : {true, false}) {
    SCOPED_TRACE(bob_first ? "bob's home first" : "ada's home first");
    // Written again for each order, so the second round starts from the same entry whatever the
    // first one did.
    ASSERT_TRUE(store->write(config::session_token_account(), ada.token));
    const std::size_t ada_before = ada.service.requests().size();
    const std::size_t bob_before = bob.service.requests().size();
    std::vector<OneHome*> order = {&ada, &bob};
    if (bob_first) std::swap(order[0], order[1]);
    for (OneHome* h : order) {
      Korvel state = boot(h->home);
      EXPECT_FALSE(state.account.snapshot()->signed_in);
      EXPECT_THAT(state.startup_warnings, Contains(std::string(kSharedSignInLeft)));
    }
    for (OneHome* h : {&ada, &bob}) {
      const auto sent = h->service.requests();
      // Starts at the count noted for this home: with 5 requests logged before the round, checking
      // begins at index 5. The header must be absent altogether, so a token other than the shared
      // one fails too. A start that sent nothing passes.
      for (std::size_t i = h == &ada ? ada_before : bob_before; i < sent.size(); ++i) {
        SCOPED_TRACE(sent[i].method + " " + sent[i].path);
        EXPECT_FALSE(sent[i].header("authorization").has_value()) << "no bearer of any kind";
      }
      EXPECT_FALSE(config::read_session_token(h->home)) << "nothing was moved to the home's own entry";
    }
    EXPECT_EQ(store->read(config::session_token_account()).value_or(""), ada.token) << "the entry stays";
  }

  // In the program, the main window says so on its warnings strip.
  korvel::test::qt_app();
  (void)register_embedded_fonts();
  apply_default_font();
  const std::size_t program_before = ada.service.requests().size();
  {
    // Lives only in this block, so the program is gone before the keyring entry and the request
    // log are read below.
    Application app(ada.home);
    const char* shots = std::getenv("KORVEL_WINDOW_SHOTS");
    bool shown = false;
    auto* poll = new QTimer(&app);
    auto* give_up = new QTimer(&app);
    // Limits the wait to 20 seconds. Without it, a strip that never appears would leave `exec`
    // running; here the failure is recorded and the windows are closed.
    QObject::connect(give_up, &QTimer::timeout, &app, [&] {
      ADD_FAILURE() << "no main window with its warnings";
      app.close_all_windows();
    });
    QObject::connect(poll, &QTimer::timeout, &app, [&] {
      const Korvel* state = app.state();
      // The state, the window and the strip may each not be there yet, so a tick that finds one
      // missing just returns and the next tries again.
      if (state == nullptr || state->main_windows.empty()) return;
      QWidget* w = app.window_widget(state->main_windows.begin()->first);
      const auto* strip = w == nullptr ? nullptr : w->findChild<QLabel*>(QStringLiteral("startup_warnings"));
      if (strip == nullptr || !strip->isVisibleTo(w)) return;
      // Stopped before anything else because `processEvents` below can fire timers, which would
      // enter this handler a second time.
      poll->stop();
      shown = strip->text().contains(QString::fromUtf8(kSharedSignInLeft.data(), kSharedSignInLeft.size()));
      // Both sizes are read before the first resize. Events are processed after each one so the
      // layout settles before the grab, and the grab runs even when no picture is saved. A size of
      // 800 by 600 is saved as shared-sign-in-800x600.png.
      for (const QSize size : {w->size(), w->minimumSize()}) {
        w->resize(size);
        QApplication::processEvents();
        const QImage shot = w->grab().toImage();
        if (shots != nullptr) {
          shot.save(QStringLiteral("%1/shared-sign-in-%2x%3.png").arg(shots).arg(size.width()).arg(size.height()));
        }
      }
      app.close_all_windows();
    });
    poll->start(5);
    give_up->start(20000);
    EXPECT_EQ(app.exec(), 0);
    EXPECT_TRUE(shown) << "the strip names the old sign-in";
  }
  EXPECT_EQ(store->read(config::session_token_account()).value_or(""), ada.token) << "the program left it too";
  const auto program_sent = ada.service.requests();
  for (std::size_t i = program_before; i < program_sent.size(); ++i) {
    SCOPED_TRACE(program_sent[i].method + " " + program_sent[i].path);
    EXPECT_FALSE(program_sent[i].header("authorization").has_value());
  }

  // Signed in again, a home uses its own sign-in and says nothing more.
  Korvel again = boot(bob.home);
  ASSERT_TRUE(send_code(again.account.handles(), bob.email));
  auto auth = verify_code(again.account.handles(), bob.email, bob.service.mailed_code(bob.email).value());
  ASSERT_TRUE(auth);
  apply(again, establish_session(again, *auth));
  // Taken after the new sign-in, so only the requests of the next start are looked at.
  const std::size_t before = bob.service.requests().size();
  Korvel later = boot(bob.home);
  EXPECT_TRUE(later.account.snapshot()->signed_in);
  EXPECT_THAT(later.startup_warnings, ::testing::Not(Contains(std::string(kSharedSignInLeft))));
  const auto sent = bob.service.requests();
  // Keeps the loop below from passing merely because the start sent nothing.
  ASSERT_GT(sent.size(), before);
  for (std::size_t i = before; i < sent.size(); ++i) {
    const auto bearer = sent[i].header("authorization");
    // Requests without the header are allowed; one that has it must carry the new token, not
    // ada's, which the shared entry still holds.
    if (bearer) {
      EXPECT_EQ(*bearer, "Bearer " + auth->session_token);
    }
  }
}

}  // namespace
}  // namespace korvel::ui::app
