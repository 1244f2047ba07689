// The lock entries of the user's own packages follow the sign-in with no
// window open: a sign-in moves them to the nickname, a sign-out back to
// "local", and each step after one that changed nothing reads no lock.

#include <gtest/gtest.h>

#include "core/package_plan/lock.h"
#include "support/temp_home.h"
#include "ui/app/account_actions.h"
#include "ui/app/account_calls.h"
#include "ui/app/account_stand_in.h"

namespace korvel::ui::app {
namespace {

using namespace test;

std::vector<std::string> specs(const std::filesystem::path& server) {
  std::vector<std::string> out;
  if (auto lock = package_plan::load_lock(server)) {
    for (const auto& e : lock->packages) out.push_back(e.specifier);
  }
  return out;
}

TEST_F(AccountStandInTest, OwnPackagesFollowTheSignInInEveryServersLock) {
  const auto server = home() / "srv";
  korvel::test::write_text_file(server / "server.json", R"({"host": "example.org", "port": 4000})");
  korvel::test::write_text_file(server / "packages" / "notes" / "korvel.package.json", R"({"version": "0.1.0"})");
  korvel::test::write_text_file(server / "korvel.lock.json", R"({"packages": [
    {"specifier": "korvel://local/notes"}, {"specifier": "korvel://local/gone"}, {"specifier": "korvel://ann/tools"}]})");
  Korvel state = boot();
  EXPECT_EQ(specs(server), (std::vector<std::string>{"korvel://local/notes", "korvel://ann/tools"}))
      << "signed out, only the entry whose folder is gone leaves";

  apply(state, establish_session(state, verify(state)));
  auto named = set_nickname(state.account.handles(), "ada");
  ASSERT_TRUE(named) << named.error().display();
  state.account.absorb_profile(*named);
  apply(state, poke_account(state));
  EXPECT_EQ(specs(server), (std::vector<std::string>{"korvel://ann/tools", "korvel://ada/notes"}));

  // As the settings window's sign-out runs: within a step of the update.
  apply(state, sign_out(state, false));
  apply(state, update(state, message::RefreshSession{}));
  EXPECT_EQ(specs(server), (std::vector<std::string>{"korvel://ann/tools", "korvel://local/notes"}));
}

}  // namespace
}  // namespace korvel::ui::app
