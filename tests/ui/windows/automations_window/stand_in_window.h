#pragma once

// An Automations window signed in as "pat" against the stand-in service on
// loopback, with the credential store in memory, and a way to run a message
// and everything its registry calls answer, to the end (toast timers are
// dropped).

#include "support/run_awaited.h"

#include <nlohmann/json.hpp>

#include "core/config/memory_credential_store.h"
#include "support/stand_in_package_seed.h"
#include "support/stand_in_service.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {

class StandInWindowTest : public AutomationsWindowTest {
 protected:
  StandInWindowTest() {
    service.with_state([&](test::StandInState& s) { token = test::stand_in_seed_account(s, "pat@example.org", "pat"); });
    w.cloud.api_base_url = std::make_shared<const std::string>(service.base_url());
    w.cloud.credentials = cloud::api::CredentialSource(cloud::api::Credential{cloud::api::CredentialKind::Session, token});
    window_kit::AccountSnapshot signed_in;
    signed_in.signed_in = true;
    signed_in.nickname = "pat";
    w.cloud.snapshot = std::make_shared<window_kit::SnapshotCell>(signed_in);
    config::set_credential_store(store);
  }
  ~StandInWindowTest() override { config::set_credential_store(nullptr); }

  std::vector<event::ReloadServer> run(Message m) {
    return settle_with(std::move(m), [](window_kit::Task<Message> task) { return test::run_awaited(std::move(task)); });
  }

  test::StandInService service;
  std::string token;
  std::shared_ptr<config::test::MemoryCredentialStore> store = std::make_shared<config::test::MemoryCredentialStore>();
};

}  // namespace korvel::ui::automations_window
