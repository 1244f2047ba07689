// A package installed the way the window installs it (resolution against a
// registry on loopback, consent, the prompt for its secret setting with no
// keyring) loads in the next session with exactly what was consented: the
// probe module uses its one capability and is refused the one it lacks.

#include <chrono>
#include <exception>
#include <future>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cloud/registry/package_api_client.h"
#include "core/config/memory_credential_store.h"
#include "core/package_plan/install_closure.h"
#include "core/package_plan/install_flow.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/param_values.h"
#include "core/package_plan/registry_provider.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "support/fake_registry.h"
#include "support/hero_session.h"
#include "support/shown_session.h"

namespace korvel::session_engine {
namespace {

using OJson = nlohmann::ordered_json;
using session::RuntimeAction;
namespace pv = package_plan::param_values;

constexpr auto kPatience = std::chrono::seconds(20);

// The manifest below grants `echo` alone, so `send` throws and the catch turns the refusal into a
// line of output. That line is the module's last, which lets the test wait for it and know the
// greeting was echoed before.
constexpr std::string_view kProbe =
    "import { echo, send } from \"korvel:core\";\n"
    "import params from \"korvel:params\";\n"
    "echo(`probe says ${params.get(\"greeting\")}`);\n"
    "try { send(\"hi\"); } catch (e) { echo(`probe refused: ${e.message}`); }\n";

// One fake registry serves both halves: the resolution before the install and the package backend
// of the session that follows.
class InstallThenSession : public config::test::MemoryStoreHome {
 protected:
  InstallThenSession() {
    test::FakeVersion v;
    v.version = "1.0.0";
    v.modules = {{"index.js", std::string(kProbe), true, std::nullopt, std::nullopt}};
    // The `greeting` parameter is required and secret, so consent alone cannot finish the install;
    // the flow has to prompt for a value first.
    v.manifest = OJson{{"version", "1.0.0"},
                       {"permissions", {{"korvel", {{"session", {"echo"}}}}}},
                       {"params", OJson::array({{{"key", "greeting"}, {"required", true}, {"secret", true}}})}};
    registry.add_package("alice", "probe", {v});
  }

  // Runs the resolving coroutine to its end on a local io_context, so the test gets a plain value
  // back.
  package_plan::InstallResolution resolve() {
    cloud::registry::PackageApiClient client(registry.base_url(), cloud::api::CredentialSource{});
    boost::asio::io_context io;
    std::optional<cloud::api::CloudResult<package_plan::InstallResolution>> out;
    boost::asio::co_spawn(io,
                          package_plan::resolve_install_closure(package_plan::install_registry(client), "alice", "probe",
                                                                {}, package_plan::running_korvel_release()),
                          [&](std::exception_ptr, cloud::api::CloudResult<package_plan::InstallResolution> r) {
                            out = std::move(r);
                          });
    // Blocks until the coroutine and its completion handler are done; `out` is filled only after
    // this returns.
    io.run();
    EXPECT_TRUE(out && *out);
    // A failed EXPECT does not leave the function, so an empty resolution stands in when there is
    // no result to dereference.
    return out && *out ? **out : package_plan::InstallResolution{};
  }

  // Spawns a session, waits for `last` in its output, shuts it down and returns the text read
  // after the join, so late output is included. It uses EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  std::string run_session(session::SessionId id, const std::string& last) {
    EngineServices services;
    services.backend = std::make_shared<package_plan::RegistryPackageBackend>(registry.base_url(), nullptr);
    auto params = test::hero_session(id, korvel_home(), make_session_engine_factory(std::move(services)));
    test::ShownSession shown(runtime::spawn(params));
    auto actions = shown.actions();
    EXPECT_TRUE(actions);
    if (!actions) return shown.text();
    EXPECT_TRUE(shown.wait_for(last)) << shown.text();
    EXPECT_TRUE(session::post_action(*actions, RuntimeAction::Shutdown{}));
    for (auto& t : runtime::registry::take_runtime_threads()) {
      // A thread's join has no time limit, so it runs in a task whose future can be waited on for
      // kPatience.
      auto joined = std::async(std::launch::async, [&t] { t.join(); });
      EXPECT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "the runtime thread did not end";
    }
    return shown.text();
  }

  test::FakeRegistry registry;
};

TEST_F(InstallThenSession, TheInstalledPackageRunsWithExactlyWhatWasConsented) {
  // With no credential store the secret has to go to the fallback file, which the notice and the
  // file check below rely on.
  store().available = false;
  package_plan::InstallFlow flow;
  package_plan::install_resolved(flow, package_plan::begin_install(flow), resolve());
  ASSERT_TRUE(flow.consent);
  // The first grant yields no outcome but opens the prompt; the install completes only through the
  // submit below.
  EXPECT_FALSE(package_plan::consent_grant(flow, korvel_home(), "srv", true)) << "the secret is asked first";
  ASSERT_TRUE(flow.prompt);
  package_plan::param_prompt_edit(flow, "greeting", pv::edit::Scalar{pv::scalar::Text{"hello"}});
  auto outcome = package_plan::param_prompt_submit(flow, korvel_home(), "srv");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->toast, "Installed and enabled probe.");
  ASSERT_EQ(flow.notices.size(), 1u) << "the secret went to the fallback file, and the user is told";
  EXPECT_TRUE(std::filesystem::exists(home() / "srv" / ".package-secrets.json"));

  const std::string text = run_session(8951, "probe refused: korvel: this package did not request the 'send' capability");
  EXPECT_NE(text.find("probe says hello"), std::string::npos) << text;
  EXPECT_NE(text.find("Loaded 1 package: probe@1.0.0."), std::string::npos) << text;
}

}  // namespace
}  // namespace korvel::session_engine
