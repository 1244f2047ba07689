#pragma once

// A home whose settings point at the loopback stand-in of the cloud service
// (with its map routes), the credential store in memory, and the steps the
// account tests share: a boot with its start-up work run, a task's client
// calls fed back as messages, a sign-in code mailed and verified.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config/memory_credential_store.h"
#include "core/config/settings.h"
#include "support/stand_in_service.h"
#include "ui/app/account_calls.h"
#include "ui/app/app_task_runs.h"
#include "ui/app/boot.h"
#include "ui/app/update.h"

namespace korvel::ui::app::test {

inline constexpr const char* kEmail = "ada@example.com";

class AccountStandInTest : public config::test::MemoryStoreHome {
 protected:
  void SetUp() override {
    MemoryStoreHome::SetUp();
    config::Settings settings;
    settings.api_base_url = service.base_url();
    ASSERT_TRUE(config::save_settings(korvel_home(), settings));
  }

  Korvel boot() {
    Booted booted = init(korvel_home());
    Korvel state = std::move(booted.state);
    apply(state, std::move(booted.task));
    return state;
  }

  // Runs a task's client calls and feeds their messages back, to the end.
  static void apply(Korvel& state, AppTask task) {
    for (Message& m : run_app_task(std::move(task))) apply(state, update(state, std::move(m)));
  }

  // The account tab's part: the code mailed, then verified.
  cloud::api::AuthSession verify(const Korvel& state) {
    EXPECT_TRUE(send_code(state.account.handles(), kEmail));
    auto session = verify_code(state.account.handles(), kEmail, service.mailed_code(kEmail).value());
    EXPECT_TRUE(session) << session.error().display();
    return *session;
  }

  // "METHOD /path" of every request so far, from the `from`-th on.
  std::vector<std::string> requests(std::size_t from = 0) const {
    std::vector<std::string> out;
    const auto all = service.requests();
    for (std::size_t i = from; i < all.size(); ++i) out.push_back(all[i].method + " " + all[i].path);
    return out;
  }

  std::shared_ptr<korvel::test::CloudMapService> maps = make_map_service();
  korvel::test::StandInService service{stand_in_with_maps(maps)};
};

}  // namespace korvel::ui::app::test
