// The dialog's passwords on both real roads: the Secret Service that make
// test runs (a private D-Bus session with an unlocked gnome-keyring), and no
// bus at all, where they go to the profile's fallback file.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/credential_store.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "ui/components/connect/connect.h"
#include "ui/components/connect/connect_driver.h"

namespace korvel::ui::connect {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test names its server after its home: ctest runs tests in parallel
// against one keyring.
std::string unique_server(const fs::path& home) {
  std::string name = "srv_" + home.filename().string();
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return name;
}

// Creates a server and a profile whose on-connect text uses the password,
// typing into the dialog's forms as the user does.
void create_server_and_profile(test::Driver& d, const std::string& server, const std::string& password) {
  d.send(NewServer{});
  d.send(ServerFieldChanged{ServerField::Name, server});
  d.send(ServerFieldChanged{ServerField::Host, "mud.example"});
  d.send(ServerFieldChanged{ServerField::Port, "4000"});
  d.send(SubmitServerForm{});
  d.send(ProfileFieldChanged{ProfileField::Name, "hero"});
  d.send(OnConnectEdited{"hero\n$PASSWORD"});
  d.send(PasswordChanged{password});
  d.send(SubmitProfileForm{});
}

class ConnectSecretServiceTest : public korvel::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    config::set_credential_store(nullptr);
    auto store = config::make_secret_service_store();
    const std::string probe = "test-probe:" + unique_server(home());
    if (auto written = store->write(probe, "probe"); !written) {
      GTEST_SKIP() << "no usable Secret Service here (run under make test): " << written.error().message;
    }
    (void)store->remove(probe);  // a probe left behind harms nothing
  }
};

TEST_F(ConnectSecretServiceTest, ThePasswordReachesTheKeyringAndLeavesWithItsProfile) {
  const std::string server = unique_server(home());
  const std::string account = config::profile_password_account(server, "hero");
  korvel::test::LogCapture log;
  test::Driver d{State::opening(korvel_home())};
  create_server_and_profile(d, server, "kr-3318 secret");
  ASSERT_FALSE(d.state.profile_error) << *d.state.profile_error;
  EXPECT_FALSE(d.state.password_notice);

  EXPECT_EQ(config::make_secret_service_store()->read(account), "kr-3318 secret");
  EXPECT_FALSE(fs::exists(home() / server / "profiles/hero/.password"));

  d.send(EditProfile{"hero"});
  EXPECT_TRUE(d.state.password_saved);
  d.send(DeleteProfile{"hero"});
  d.send(ConfirmDeleteProfile{"hero"});
  auto gone = config::make_secret_service_store()->read(account);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, config::CredentialFailure::NoEntry);
  EXPECT_THAT(log.text(), Not(HasSubstr("kr-3318")));
}

// A process keeps the bus connection it made first, so the no-bus road runs
// in a fresh child.
TEST(ConnectNoSecretServiceTest, ThePasswordGoesToAnOwnerOnlyFileAndTheUserIsTold) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvel-test-bus", 1);
        korvel::test::TempDir dir;
        const auto home = config::Home::resolve(dir.path());
        config::set_credential_store(nullptr);
        auto fail = [](const char* what) {
          std::fprintf(stderr, "FAILED: %s\n", what);
          std::_Exit(1);
        };
        korvel::test::LogCapture log;
        test::Driver d{State::opening(home)};
        create_server_and_profile(d, "mud", "nb-5521 secret");
        if (d.state.profile_error) fail("profile not saved");
        const fs::path file = dir.path() / "mud/profiles/hero/.password";
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || (st.st_mode & 0777) != 0600) fail(".password missing or not 0600");
        if (config::get_profile_password(home, "mud", "hero") != "nb-5521 secret") fail("password does not read back");
        if (!d.state.password_notice || d.state.password_notice->failed ||
            d.state.password_notice->text.find("kept in a local file because no system keyring was reachable") ==
                std::string::npos) {
          fail("the user is not told where the password is");
        }
        if (log.text().find("nb-5521") != std::string::npos) fail("password in the log");

        d.send(EditProfile{"hero"});
        d.send(DeleteProfile{"hero"});
        d.send(ConfirmDeleteProfile{"hero"});
        if (fs::exists(file)) fail("fallback file outlived its profile");
        std::fprintf(stderr, "no-bus dialog checks passed\n");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "no-bus dialog checks passed");
}

}  // namespace
}  // namespace korvel::ui::connect
