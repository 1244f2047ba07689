// An install from the consent prompt to its outcome, in a temporary home:
// the lock written once with every consent, the parameter prompts and what
// they store, secrets with and without a credential store, the outcome's
// toast.

#include "core/package_plan/install_flow.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/config/fallback_secret.h"
#include "core/config/memory_credential_store.h"
#include "core/package_plan/install_grant.h"
#include "core/package_plan/param_values.h"
#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using script::package::PackageParameter;
using script::package::PackagePermissions;
using script::package::ParamKind;
namespace pv = param_values;

PackagePermissions net(std::string host) {
  PackagePermissions p;
  p.net = {std::move(host)};
  return p;
}

// Whether a parameter is secret does not depend on its kind: a number can be a secret too.
PackageParameter param(std::string key, ParamKind kind, bool required, bool secret = false) {
  PackageParameter p;
  p.key = std::move(key);
  p.kind = kind;
  p.required = required;
  p.secret = secret;
  return p;
}

// The values are matched to the fields by position. The version is fixed at 1.0.0, so a test that
// needs the plan to move a package sets the version afterwards.
RequiredRoot root(std::string name, PackagePermissions permissions, bool already = false, bool upgrade = false) {
  return {"korvel://bob/" + name, name, "1.0.0", std::move(permissions), {}, already, upgrade};
}

// The package the user chose, from another owner than the packages it requires. Its only
// permission is one host, and nothing here blocks the install.
InstallResolution resolution(std::vector<RequiredRoot> required = {}) {
  InstallResolution r;
  r.specifier = "korvel://pat/pack";
  r.owner = "pat";
  r.name = "pack";
  r.version = "2.0.0";
  r.permissions = net("api.example.org");
  r.required = std::move(required);
  return r;
}

LockedPackage entry(std::string specifier, bool enabled, UpdateMode mode = UpdateAuto{}) {
  LockedPackage e;
  e.specifier = std::move(specifier);
  e.enabled = enabled;
  e.mode = std::move(mode);
  e.last_resolved_version = "1.0.0";
  return e;
}

TEST(InstallLockPlan, TheChosenPackageAndItsRequirementsGetEntriesWithConsent) {
  SharedPackageLock before;
  // Both entries are pinned to 1.0.0, but only "kept" still fits the plan; "moved" has to go to
  // 2.0.5. One is enabled and the other disabled, so that a change to either switch would show.
  before.packages = {entry("korvel://bob/kept", true, UpdatePinned{"1.0.0"}), entry("korvel://bob/moved", false, UpdatePinned{"1.0.0"})};
  // These flags were set before the install and must come through it unchanged.
  before.packages[0].installed_as_requirement = true;
  before.packages[1].trusted = true;
  auto moving = root("moved", net("b.org"), false, true);
  moving.version = "2.0.5";
  const auto after =
      plan_install_lock(before, resolution({root("kept", net("a.org"), true), moving, root("new", net("c.org"))}), false);
  // Two old entries, the chosen package and one new requirement. The old ones keep their places,
  // then comes the chosen package, then what was added for it.
  ASSERT_EQ(after.packages.size(), 4u);
  const auto& kept = after.packages[0];
  EXPECT_TRUE(kept.enabled) << "an install never switches an enabled package off";
  EXPECT_EQ(kept.mode, UpdateMode(UpdatePinned{"1.0.0"})) << "a pin that fits stays";
  EXPECT_TRUE(kept.installed_as_requirement);
  EXPECT_EQ(kept.consented_permissions, net("a.org"));
  const auto& moved = after.packages[1];
  // Being required does not switch on an entry that was disabled when the user installs without
  // enabling.
  EXPECT_FALSE(moved.enabled);
  EXPECT_TRUE(moved.trusted);
  EXPECT_EQ(moved.mode, UpdateMode(UpdatePinned{"2.0.5"})) << "an upgraded pin follows the plan, never unpinned";
  const auto& chosen = after.packages[2];
  EXPECT_EQ(chosen.specifier, "korvel://pat/pack");
  EXPECT_EQ(chosen.consented_permissions, net("api.example.org"));
  // The user asked for this package directly, so it is not marked as a requirement, unlike "new"
  // below.
  EXPECT_FALSE(chosen.installed_as_requirement);
  EXPECT_FALSE(chosen.enabled);
  const auto& fresh = after.packages[3];
  EXPECT_TRUE(fresh.installed_as_requirement);
  EXPECT_EQ(fresh.consented_permissions, net("c.org"));
  EXPECT_EQ(fresh.mode, UpdateMode(UpdateAuto{}));
}

class InstallFlowTest : public config::test::MemoryStoreHome {
 protected:
  fs::path server_dir() const { return home() / "srv"; }
  // Reads the file from disk each time, so a test sees what was really written and not what the
  // flow holds in memory.
  SharedPackageLock lock() const {
    auto l = load_lock(server_dir());
    EXPECT_TRUE(l) << l.error().full();
    return l ? *l : SharedPackageLock{};
  }
  // Every request gets a ticket from begin_install, and install_resolved accepts only the current
  // one. Taking it right here makes the result current, so the prompt always opens.
  void open_prompt(InstallResolution r) { install_resolved(flow, begin_install(flow), std::move(r)); }

  InstallFlow flow;
};

TEST_F(InstallFlowTest, AGrantWritesEveryEntryWithConsentAndNamesTheChosenPackage) {
  // The server's directory does not exist yet; the grant has to create it.
  open_prompt(resolution({root("base", net("b.org"))}));
  auto outcome = consent_grant(flow, korvel_home(), "srv", true);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->toast, "Installed and enabled pack.");
  EXPECT_TRUE(outcome->packages_changed);
  // A successful grant closes the prompt; a failed one, tested below, leaves it open with an
  // error.
  EXPECT_FALSE(flow.consent);
  const auto written = lock();
  ASSERT_EQ(written.packages.size(), 2u);
  // Enabling covers the requirement as well as the chosen package, although the toast names only
  // the latter.
  for (const auto& e : written.packages) {
    EXPECT_TRUE(e.enabled && e.consented_permissions) << e.specifier;
  }
}

TEST_F(InstallFlowTest, AFailedGrantLeavesTheLockAsItWasAndThePromptOpen) {
  // This is valid JSON with a specifier of the wrong type, so the lock cannot be read. Writing a
  // fresh lock over it would lose what the user had, hence the comparison of the whole text at the
  // end.
  const std::string text = R"({"packages": [{"specifier": 7}]})";
  fs::create_directories(server_dir());
  test::write_text_file(server_dir() / "korvel.lock.json", text);
  open_prompt(resolution({root("base", net("b.org"))}));
  EXPECT_FALSE(consent_grant(flow, korvel_home(), "srv", true));
  ASSERT_TRUE(flow.consent);
  ASSERT_TRUE(flow.consent->error);
  EXPECT_THAT(*flow.consent->error, ::testing::StartsWith("Failed to install: Failed to parse "));
  EXPECT_EQ(test::read_text_file(server_dir() / "korvel.lock.json"), text);
}

TEST_F(InstallFlowTest, AResolutionThatMayNotInstallOpensThePromptButGrantsNothing) {
  // The unary plus turns each lambda into a plain function pointer. Without it the three would
  // have different types and could not share one braced list.
  for (auto set : {+[](InstallResolution& r) { r.conflict = "a needs b ^1 but p needs b ^2"; },
                   +[](InstallResolution& r) { r.refusal = "too old"; },
                   +[](InstallResolution& r) { r.unresolved = "ghost could not be resolved"; }}) {
    auto r = resolution();
    set(r);
    // The same flow is used for all three rounds: a refused grant leaves its prompt open, and the
    // next result replaces it.
    open_prompt(r);
    ASSERT_TRUE(flow.consent);
    EXPECT_FALSE(consent_grant(flow, korvel_home(), "srv", true));
    EXPECT_FALSE(fs::exists(server_dir() / "korvel.lock.json"));
  }
}

TEST_F(InstallFlowTest, AStaleResultIsDroppedAndLeavingStopsWorking) {
  // The second begin_install makes this first ticket stale. Its late result must not open a
  // prompt, nor end the waiting for the newer request, so busy stays true.
  const auto first = begin_install(flow);
  begin_install(flow);
  install_resolved(flow, first, resolution());
  EXPECT_TRUE(flow.busy);
  EXPECT_FALSE(flow.consent);
  abandon_install(flow);
  EXPECT_FALSE(flow.busy) << "nothing is waited for once the user left";
  // The value after first stands for the second ticket, which was current until the user left.
  // Leaving makes that one stale too, so a late answer cannot bring the prompt back.
  install_resolved(flow, first + 1, resolution());
  EXPECT_FALSE(flow.consent);
}

TEST_F(InstallFlowTest, OnlyRequiredUnstoredParametersAreAskedPackageFirst) {
  auto r = resolution({root("first", {}), root("second", {})});
  // Of the four parameters below, two are asked for: "color" is optional and "stored" has a value
  // already. "channel" belongs to the chosen package, which comes before its requirements.
  r.params = {param("channel", ParamKind::String, true), param("color", ParamKind::String, false)};
  r.required[1].params = {param("count", ParamKind::Number, true), param("stored", ParamKind::String, true)};
  ASSERT_TRUE(set_param_value(korvel_home(), "srv", "korvel://bob/second", "stored", Json("x")));
  open_prompt(r);
  // No outcome yet: the flow is not finished while parameters are still to be asked for.
  EXPECT_FALSE(consent_grant(flow, korvel_home(), "srv", false));
  ASSERT_TRUE(flow.prompt);
  EXPECT_EQ(flow.prompt->spec, "korvel://pat/pack");
  EXPECT_EQ(flow.prompt->params.size(), 1u);
  // The requirement named "first" has no parameters and therefore gets no prompt of its own.
  ASSERT_EQ(flow.queue.size(), 1u);
  EXPECT_EQ(flow.queue[0].params.size(), 1u);
  EXPECT_EQ(flow.queue[0].params[0].key, "count");

  // Cancelling skips only the package on screen. "channel" stays unset and the prompt for "count"
  // moves up, so there is still no outcome.
  EXPECT_FALSE(param_prompt_cancel(flow));
  // A number left empty blocks the save; nothing is written.
  EXPECT_FALSE(param_prompt_submit(flow, korvel_home(), "srv"));
  EXPECT_EQ(flow.prompt->error, "'count' is required.");
  // The whole text has to be a number; the leading 12 is not taken on its own.
  param_prompt_edit(flow, "count", pv::edit::Scalar{pv::scalar::Text{"12abc"}});
  EXPECT_FALSE(flow.prompt->error) << "an edit clears the error";
  EXPECT_FALSE(param_prompt_submit(flow, korvel_home(), "srv"));
  EXPECT_EQ(flow.prompt->error, "'count': must be a number.");
  // Spaces around the number are dropped, and the value is stored as the JSON number 42, not as
  // text.
  param_prompt_edit(flow, "count", pv::edit::Scalar{pv::scalar::Text{" 42 "}});
  auto outcome = param_prompt_submit(flow, korvel_home(), "srv");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->specifier, "korvel://pat/pack") << "the outcome names the chosen package, not the last prompt's";
  EXPECT_EQ(outcome->toast, "Installed pack — review it, then enable it to run.");
  // Unlike the outcome of a grant, the one that ends the parameter prompts reports no change to
  // the packages.
  EXPECT_FALSE(outcome->packages_changed);
  EXPECT_EQ(get_param_value(korvel_home(), "srv", "korvel://bob/second", "count"), Json(42));
}

// Every value converts before the first write.
TEST_F(InstallFlowTest, ABadValueLaterInThePromptWritesNothing) {
  auto r = resolution();
  // The good value comes first on purpose: if each value were written as soon as it converted,
  // "name" would be stored before "count" failed.
  r.params = {param("name", ParamKind::String, true), param("count", ParamKind::Number, true)};
  open_prompt(r);
  (void)consent_grant(flow, korvel_home(), "srv", true);
  param_prompt_edit(flow, "name", pv::edit::Scalar{pv::scalar::Text{"ok"}});
  param_prompt_edit(flow, "count", pv::edit::Scalar{pv::scalar::Text{"many"}});
  EXPECT_FALSE(param_prompt_submit(flow, korvel_home(), "srv"));
  EXPECT_FALSE(get_param_value(korvel_home(), "srv", r.specifier, "name"));
}

TEST_F(InstallFlowTest, SecretsOfAnyKindAreStoredAsSecretsAndFoundAtTheNextInstall) {
  auto r = resolution();
  // "pin" is a number by kind, yet being secret decides where it goes: into the secret store, as
  // text, and not into the plain values.
  r.params = {param("token", ParamKind::String, true, true), param("pin", ParamKind::Number, true, true)};
  open_prompt(r);
  (void)consent_grant(flow, korvel_home(), "srv", true);
  ASSERT_TRUE(flow.prompt);
  // Spaces around a pasted secret are dropped before it is stored.
  param_prompt_edit(flow, "token", pv::edit::Scalar{pv::scalar::Text{" s3cret "}});
  param_prompt_edit(flow, "pin", pv::edit::Scalar{pv::scalar::Text{"1234"}});
  ASSERT_TRUE(param_prompt_submit(flow, korvel_home(), "srv"));
  EXPECT_EQ(load_secret_param(korvel_home(), "srv", r.specifier, "token"), "s3cret");
  EXPECT_EQ(load_secret_param(korvel_home(), "srv", r.specifier, "pin"), "1234");
  EXPECT_FALSE(get_param_value(korvel_home(), "srv", r.specifier, "pin")) << "no plain copy of a secret";
  EXPECT_TRUE(flow.notices.empty());

  // The same install again: both required secrets are now found in the store, so the grant gives
  // its outcome at once and opens no parameter prompt.
  open_prompt(r);
  EXPECT_TRUE(consent_grant(flow, korvel_home(), "srv", true)) << "nothing left to ask";
}

TEST_F(InstallFlowTest, WithoutAKeyringASecretLandsInTheFallbackFileWithTheNotice) {
  // The store must be switched off before the prompt is submitted, since that is when the secret
  // is saved.
  store().available = false;
  auto r = resolution();
  r.params = {param("token", ParamKind::String, true, true)};
  open_prompt(r);
  (void)consent_grant(flow, korvel_home(), "srv", true);
  param_prompt_edit(flow, "token", pv::edit::Scalar{pv::scalar::Text{"s3cret"}});
  ASSERT_TRUE(param_prompt_submit(flow, korvel_home(), "srv"));
  ASSERT_EQ(flow.notices.size(), 1u);
  EXPECT_THAT(flow.notices[0], HasSubstr("kept unencrypted"));
  const auto path = server_dir() / std::string(kSecretsFallbackFileName);
  const auto file = nlohmann::json::parse(test::read_text_file(path));
  // The key joins a fixed prefix, the server, the specifier and the parameter's name, so equal
  // names in different packages or servers do not collide.
  const std::string entry = "pkgparam:srv:korvel://pat/pack:token";
  ASSERT_TRUE(file.contains(entry));
  // The file holds a scrambled text, not the secret as typed; the phrase that reverses it is
  // derived from the home directory.
  EXPECT_EQ(config::unscramble_secret(file[entry].get<std::string>(), config::fallback_scramble_phrase(korvel_home())),
            "s3cret");
  // Exactly read and write for the owner: the group and others get nothing, and the file is not
  // executable.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(InstallFlowTest, AMalformedFallbackFileIsSetAsideNotWrittenOver) {
  store().available = false;
  const auto path = server_dir() / std::string(kSecretsFallbackFileName);
  fs::create_directories(server_dir());
  // One value that is not a string makes the whole file malformed, even though the other entry has
  // the expected shape. The file is moved aside with every entry in it, so nothing in it is lost.
  test::write_text_file(path, R"({"pkgparam:srv:korvel://o/x:k": "6162", "broken": 7})");
  ASSERT_TRUE(store_secret_param(korvel_home(), "srv", "korvel://pat/pack", "token", "s3cret"));
  auto aside = path;
  aside += ".malformed";
  EXPECT_EQ(test::read_text_file(aside), R"({"pkgparam:srv:korvel://o/x:k": "6162", "broken": 7})");
  // The new secret went into a fresh file under the usual name and can be read back from there.
  EXPECT_EQ(load_secret_param(korvel_home(), "srv", "korvel://pat/pack", "token"), "s3cret");
}

}  // namespace
}  // namespace korvel::package_plan
