// An install as the window runs it, against a registry on loopback: the
// resolution started by the window, the consent prompt, the parameter
// prompts one after another, the lock and the values on disk, the toast and
// the sessions' reload; results that arrive after the user moved on; and the
// settings section's save.

#include "support/run_awaited.h"

#include <fstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/registry/package_api_client.h"
#include "core/config/memory_credential_store.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/param_values.h"
#include "support/fake_registry.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

using OJson = nlohmann::ordered_json;
using test::FakeVersion;
namespace pv = package_plan::param_values;

// Each key of manifest_extra is written over the base manifest, so a "params" entry lands beside
// "version". A "version" key in it would replace the manifest's own while out.version kept v.
FakeVersion release(std::string v, OJson manifest_extra = OJson::object()) {
  FakeVersion out;
  out.version = v;
  out.modules = {{"index.js", "export {};\n", true, std::nullopt, std::nullopt}};
  out.manifest = OJson{{"version", v}};
  for (auto& [k, val] : manifest_extra.items()) out.manifest[k] = val;
  return out;
}

OJson required_param(std::string key, std::string type, bool secret = false) {
  return {{"key", key}, {"type", type}, {"required", true}, {"secret", secret}};
}

// The prompt flag says which form the edit is for: true for the install prompt, false for the
// settings section. The last test sends both kinds for the same key to show they don't mix.
Message text_edit(std::string key, std::string text, bool prompt = true) {
  return message::ParamValueEdited{
      std::move(key),
      std::make_shared<const records::ParamValueEdit>(records::ParamValueEdit{pv::edit::Scalar{pv::scalar::Text{std::move(text)}}}),
      prompt};
}

class InstallFlowWindow : public AutomationsWindowTest {
 protected:
  InstallFlowWindow() {
    // The registry member is constructed before this body runs, so it already has an address to
    // give. The window must have it before the first resolve().
    w.cloud.api_base_url = std::make_shared<const std::string>(registry.base_url());
    store = std::make_shared<config::test::MemoryCredentialStore>();
    store->available = false;  // no keyring: secrets go to the fallback file
    config::set_credential_store(store);
  }
  // The store is set through a free function, not held by the window, so it is taken out again
  // here and does not carry over into the next test.
  ~InstallFlowWindow() override { config::set_credential_store(nullptr); }

  // Starts an install and hands back the resolution's message, not yet
  // delivered.
  Message resolve(std::string owner, std::string name) {
    // update() changes the window at once and returns the request as a task. Running the task here
    // without passing its message to update() leaves the window as it is while an answer is still
    // on its way, which is where the tests check busy and deliver results late.
    auto started = update(w, message::BeginInstall{std::move(owner), std::move(name)});
    auto messages = test::run_awaited(std::move(started.task));
    EXPECT_EQ(messages.size(), 1u);
    // front() on an empty vector is undefined, so a harmless Reload takes its place. The test has
    // already failed at the check above.
    return messages.empty() ? Message{message::Reload{}} : std::move(messages.front());
  }
  // A lock that does not load gives an empty list too, so this can't tell a missing file from one
  // without packages. Where that matters, the test looks for korvel.lock.json itself.
  std::vector<package_plan::LockedPackage> lock_on_disk() {
    auto lock = package_plan::load_lock(home() / "srv");
    return lock ? lock->packages : std::vector<package_plan::LockedPackage>{};
  }

  test::FakeRegistry registry;
  std::shared_ptr<config::test::MemoryCredentialStore> store;
};

TEST_F(InstallFlowWindow, AnInstallGoesFromConsentThroughEachPromptToTheLockAndTheSessions) {
  // base has a required parameter of its own and is needed by pack through ^1, which 1.2.0
  // satisfies. One install therefore has to write two lock entries and ask two prompts.
  registry.add_package("bob", "base", {release("1.2.0", {{"params", OJson::array({required_param("channel", "string")})}})});
  registry.add_package(
      "pat", "pack",
      {release("2.0.0", {{"requires", OJson::array({"korvel://bob/base@^1"})},
                         {"permissions", {{"net", {"api.example.org"}}}},
                         {"params", OJson::array({required_param("token", "string", true),
                                                  required_param("limit", "number")})}})});

  auto resolved = resolve("pat", "pack");
  EXPECT_TRUE(w.discover_busy);
  EXPECT_TRUE(w.install.busy);
  (void)update(w, std::move(resolved));
  EXPECT_FALSE(w.install.busy);
  EXPECT_FALSE(w.discover_busy);
  ASSERT_TRUE(w.install.consent);
  EXPECT_EQ(w.install.consent->resolution.specifier, "korvel://pat/pack");
  EXPECT_THAT(lock_on_disk(), ::testing::IsEmpty()) << "nothing is installed before consent";

  // The grant writes the lock before the prompts are answered: both entries are on disk below
  // while pack's prompt is still open. The event has to wait, since it ends the install.
  auto granted = update(w, message::ConsentGrant{true});
  EXPECT_FALSE(granted.event) << "the install is not over while a prompt waits";
  EXPECT_FALSE(w.install.consent);
  const auto lock = lock_on_disk();
  ASSERT_EQ(lock.size(), 2u);
  EXPECT_EQ(lock[0].specifier, "korvel://pat/pack");
  EXPECT_TRUE(lock[0].enabled);
  ASSERT_TRUE(lock[0].consented_permissions);
  EXPECT_THAT(lock[0].consented_permissions->net, ::testing::ElementsAre("api.example.org"));
  EXPECT_EQ(lock[1].specifier, "korvel://bob/base");
  EXPECT_TRUE(lock[1].installed_as_requirement);
  ASSERT_TRUE(w.install.prompt);
  EXPECT_EQ(w.install.prompt->name, "pack") << "the chosen package is asked first";

  // Every value converts before any is written.
  (void)update(w, text_edit("token", "  s3cret "));
  (void)update(w, text_edit("limit", "lots"));
  (void)update(w, message::ParamPromptSubmit{});
  EXPECT_EQ(w.install.prompt->error, "'limit': must be a number.");
  // token is valid and comes before limit, so saving value by value would have left this file
  // behind when limit failed.
  EXPECT_FALSE(std::filesystem::exists(home() / "srv" / ".package-secrets.json"));
  (void)update(w, text_edit("limit", "5"));
  EXPECT_EQ(w.install.prompt->error, std::nullopt) << "an edit clears the error";
  (void)update(w, message::ParamPromptSubmit{});
  // token was not typed again after the failed submit: the prompt kept its text, and correcting
  // limit alone was enough to move on to base.
  ASSERT_TRUE(w.install.prompt);
  EXPECT_EQ(w.install.prompt->name, "base");

  (void)update(w, text_edit("channel", "ooc"));
  // This submit answers the last prompt, so it is the one that closes the install: it returns the
  // event naming the server, sets the toast and hands back the task that reads the lock.
  auto done = update(w, message::ParamPromptSubmit{});
  EXPECT_FALSE(w.install.prompt);
  ASSERT_TRUE(done.event);
  EXPECT_EQ(done.event->server, "srv");
  ASSERT_TRUE(w.toast);
  EXPECT_THAT(*w.toast, ::testing::StartsWith("Installed and enabled pack."))
      << "the toast names the package the user chose, not the last prompt's";
  EXPECT_NE(w.toast->find("token"), std::string::npos) << "the user is told the secret is in the fallback file";
  EXPECT_TRUE(w.graph.enabled.at("korvel://pat/pack"));

  // The task reads the lock back into the window.
  for (auto& next : test::run_task(std::move(done.task)).messages) settle(std::move(next));
  ASSERT_EQ(w.installed.packages.size(), 2u);

  // The text "5" was converted by the parameter's type: the stored value is the number 5, which
  // does not compare equal to the string "5". channel is a string parameter and keeps its text.
  EXPECT_EQ(package_plan::get_param_value(*w.home, "srv", "korvel://pat/pack", "limit"), Json(5));
  EXPECT_EQ(package_plan::get_param_value(*w.home, "srv", "korvel://bob/base", "channel"), Json("ooc"));
  EXPECT_EQ(package_plan::get_param_value(*w.home, "srv", "korvel://pat/pack", "token"), std::nullopt)
      << "a secret never lands in the params file";
  EXPECT_TRUE(std::filesystem::exists(home() / "srv" / ".package-secrets.json"));
}

TEST_F(InstallFlowWindow, InstallingWithoutEnablingAsksNothingAndReloadsNoSession) {
  registry.add_package("pat", "quiet", {release("1.0.0")});
  (void)update(w, resolve("pat", "quiet"));
  auto done = update(w, message::ConsentGrant{false});
  EXPECT_FALSE(w.install.prompt);
  EXPECT_EQ(w.toast, "Installed quiet — review it, then enable it to run.");
  EXPECT_FALSE(done.event);
  // at() throws on an unknown key, so this also checks that the graph has an entry for quiet,
  // switched off, and not merely no entry.
  EXPECT_FALSE(w.graph.enabled.at("korvel://pat/quiet"));
  const auto lock = lock_on_disk();
  ASSERT_EQ(lock.size(), 1u);
  EXPECT_FALSE(lock[0].enabled);
}

TEST_F(InstallFlowWindow, AResultThatArrivesAfterTheUserMovedOnIsDropped) {
  registry.add_package("pat", "one", {release("1.0.0")});
  registry.add_package("pat", "two", {release("1.0.0")});

  // Leaving drops the running resolution and "Working…" goes with it.
  std::vector<Message> leaves;
  leaves.emplace_back(message::ShowDashboard{});
  leaves.emplace_back(message::DiscoverBack{});
  for (Message& leave : leaves) {
    // The index is read before the message is moved into update(). It only names the failing round
    // in the output.
    const auto index = catalogue_index(leave);
    // Each round begins a new resolution, leaves, and then delivers the old result. The result
    // must neither open a prompt nor set busy again.
    auto left = resolve("pat", "one");
    (void)update(w, std::move(leave));
    EXPECT_FALSE(w.install.busy) << index;
    EXPECT_FALSE(w.discover_busy) << index;
    (void)update(w, std::move(left));
    EXPECT_FALSE(w.install.consent) << index;
    EXPECT_FALSE(w.install.busy) << index;
  }
  // And an open consent prompt closes.
  (void)update(w, resolve("pat", "one"));
  ASSERT_TRUE(w.install.consent);
  (void)update(w, message::DiscoverBack{});
  EXPECT_FALSE(w.install.consent);

  // A second install supersedes the first: only the second opens a prompt.
  auto first = resolve("pat", "one");
  // Both resolutions have finished by now, and neither is delivered. Handing over the first one
  // late must leave busy set, because the window still waits for the second.
  auto second = resolve("pat", "two");
  (void)update(w, std::move(first));
  EXPECT_FALSE(w.install.consent);
  EXPECT_TRUE(w.install.busy);
  (void)update(w, std::move(second));
  ASSERT_TRUE(w.install.consent);
  EXPECT_EQ(w.install.consent->resolution.name, "two");
}

TEST_F(InstallFlowWindow, AnInstallThatCannotGoAheadWritesNothing) {
  // ghost/gone is not in the registry. The resolution still arrives and opens the prompt, but
  // installable() is false, so the grant must be stopped there and not by an error on the way.
  registry.add_package("pat", "needy", {release("1.0.0", {{"requires", OJson::array({"korvel://ghost/gone"})}})});

  // What it would load is unknown: the prompt shows why, a grant does nothing.
  (void)update(w, resolve("pat", "needy"));
  ASSERT_TRUE(w.install.consent);
  EXPECT_FALSE(w.install.consent->resolution.installable());
  auto granted = update(w, message::ConsentGrant{true});
  EXPECT_FALSE(granted.event);
  EXPECT_TRUE(w.install.consent) << "the prompt stays with its reason";
  EXPECT_FALSE(std::filesystem::exists(home() / "srv" / "korvel.lock.json"));
  (void)update(w, message::CancelConsent{});
  EXPECT_FALSE(w.install.consent);

  // The registry is down: the error shows, no prompt opens.
  registry.set_down(true);
  (void)update(w, resolve("pat", "needy"));
  EXPECT_FALSE(w.install.consent);
  EXPECT_FALSE(w.install.busy);
  ASSERT_TRUE(w.install.error);
  EXPECT_FALSE(w.install.error->empty());
  (void)update(w, message::ShowDashboard{});
  EXPECT_FALSE(w.install.error) << "leaving the scene clears it";
}

TEST_F(InstallFlowWindow, TheSettingsSectionSavesThroughTheWindow) {
  script::package::PackageParameter limit;
  limit.key = "limit";
  limit.kind = script::package::ParamKind::Number;
  limit.required = true;
  const std::string spec = "korvel://pat/pack";
  // The section's state is seeded directly, with no package scene opened and no lock written. The
  // loop below sets the two graph fields by hand for the same reason.
  w.param_config = package_plan::seed_param_config(*w.home, "srv", spec, {limit});
  ASSERT_TRUE(w.param_config);

  struct Row {
    bool enabled;
    bool reloads;
  };
  // The rounds save different numbers, 3 while the package is off and 9 while it is on, so the
  // second check can't pass on the value left by the first. Only the enabled package's save
  // returns an event.
  for (const Row row : {Row{false, false}, Row{true, true}}) {
    w.graph.installed = {spec};
    w.graph.enabled[spec] = row.enabled;
    (void)update(w, text_edit("limit", row.enabled ? "9" : "3", /*prompt=*/false));
    EXPECT_TRUE(w.param_config->edited.contains("limit"));
    auto saved = update(w, message::ParamConfigSave{});
    EXPECT_EQ(w.toast, "Saved settings.");
    EXPECT_EQ(saved.event.has_value(), row.reloads) << "enabled " << row.enabled;
    EXPECT_EQ(package_plan::get_param_value(*w.home, "srv", spec, "limit"), Json(row.enabled ? 9 : 3));
  }

  // An edit meant for the install prompt never reaches the section.
  (void)update(w, text_edit("limit", "oops", /*prompt=*/true));
  // The section's last edit also used this key, so the check relies on the save having emptied
  // edited as well as on the prompt flag keeping "oops" out.
  EXPECT_FALSE(w.param_config->edited.contains("limit"));
}

}  // namespace
}  // namespace korvel::ui::automations_window
