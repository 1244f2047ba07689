// The package scenes' handlers against the stand-in registry on loopback:
// Discover's search, detail, comments, rating and install; an installed
// package's detail, its held-back update and "Grant & update", its update
// mode, switches and sandbox; the uninstall plan and what an uninstall
// leaves behind in the lock, the parameter file and the secret store.

#include "support/run_awaited.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/registry/comment_view.h"
#include "cloud/registry/package_search_result.h"
#include "core/config/memory_credential_store.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/param_values.h"
#include "support/stand_in_package_seed.h"
#include "support/stand_in_service.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/stand_in_window.h"

namespace korvel::ui::automations_window {
namespace {

using J = test::StandInJson;
namespace pp = package_plan;

// Builds the smallest seedable version: one module, index.js, with no stated size. The arguments
// are taken by value and moved into the result, and a test that needs other files overwrites
// modules afterwards, as the source preview test does.
test::SeedVersion version(std::string v, J manifest = J::object(), std::optional<std::string> readme = std::nullopt) {
  test::SeedVersion out;
  out.version = std::move(v);
  out.manifest = std::move(manifest);
  out.readme = std::move(readme);
  out.modules = {{"index.js", "export {};\n", true, std::nullopt}};
  return out;
}

// Gives a manifest whose sole content is the net permission, so two versions built with it differ
// in nothing but their host lists.
J asks_net(std::vector<std::string> hosts) { return J{{"permissions", {{"net", hosts}}}}; }

class PackageScenes : public StandInWindowTest {
 protected:
  std::string seed(const std::string& name, std::vector<test::SeedVersion> versions, std::string description = "") {
    std::string id;
    service.with_state([&](test::StandInState& s) { id = test::stand_in_seed_package(s, "pat", name, description, versions); });
    return id;
  }
  // The answer of a message's calls, not yet applied.
  std::vector<Message> answers(Message m) { return test::run_awaited(update(w, std::move(m)).task); }
  // Reads the file afresh on each call, so it shows what was really written and not what the
  // window remembers. A lock that fails to load comes back as an empty list, the same as one with
  // no entries; check the size before using front() where an entry may be gone.
  std::vector<pp::LockedPackage> lock() {
    auto l = pp::load_lock(home() / "srv");
    return l ? l->packages : std::vector<pp::LockedPackage>{};
  }
  // Writes the entry straight into the lock without going through the install flow, then lets the
  // window load it. The update mode is left at its default. A failed ASSERT_TRUE leaves this
  // helper only; the calling test carries on.
  void install_entry(const std::string& spec, std::optional<script::package::PackagePermissions> consent,
                     bool as_requirement = false, bool enabled = true) {
    ASSERT_TRUE(pp::update_lock(home() / "srv", [&](pp::SharedPackageLock& l) {
      pp::LockedPackage e;
      e.specifier = spec;
      e.consented_permissions = std::move(consent);
      e.installed_as_requirement = as_requirement;
      e.enabled = enabled;
      l.upsert(std::move(e));
      return true;
    }));
    // This load also runs the sweep: an entry of pat's that the registry doesn't know, and that
    // has no package folder, is dropped from the lock here. Seed such a package before installing
    // it.
    run(message::LoadInstalledPackages{});
  }
  // Walks all recorded requests and keeps the target of the latest search, query string included.
  // If none is found, the value from the previous call is returned.
  std::string search_query() {
    for (const auto& r : service.requests()) {
      if (r.path == "/packages/search") last = r.target;
    }
    return last;
  }

  // Kept across calls by search_query, so an unchanged value may mean that no new search was sent.
  std::string last;
};

TEST_F(PackageScenes, DiscoverSearchesByScopeAndOpensADetailWithItsComments) {
  seed("tools", {version("1.0.0", J::object(), "# Tools\n\nSee [docs](https://example.org/docs).")}, "handy tools");
  seed("other", {version("0.1.0")});
  w.host = "mud.example.org";
  // The padded text has to be trimmed before it is sent: "tool" matches "tools", and "other" must
  // stay out of the results.
  w.discover_query = "  tool ";
  run(message::OpenDiscover{});
  EXPECT_TRUE(std::holds_alternative<pane::Discover>(w.pane));
  EXPECT_FALSE(w.discover_busy);
  ASSERT_TRUE(w.discover_results);
  ASSERT_EQ(w.discover_results->size(), 1u);
  EXPECT_EQ(w.discover_results->front().name, "tools");

  struct Scope {
    std::uint8_t value;
    const char* query;
  };
  w.discover_query = "   ";
  // Scopes 0 and 1 send the host along, while 2 and 3 leave it out even though w.host is still
  // set.
  for (const auto& [value, query] : std::vector<Scope>{{0, "category=both&host=mud.example.org"},
                                                       {1, "category=mud&host=mud.example.org"},
                                                       {2, "category=universal"},
                                                       {3, "category=both"}}) {
    run(message::DiscoverCategorySelected{value});
    // The "?" in front of the expected text makes this a check of the whole query string: a q
    // parameter placed anywhere in it would break the match.
    EXPECT_THAT(search_query(), ::testing::EndsWith(std::string("?") + query)) << "a blank box sends no q";
  }

  // The list now comes from the last search, scope 3 with a blank box. An empty list gives a nil
  // id, so front() is never called on it and the test fails at the detail checks below.
  const auto id = w.discover_results->empty() ? boost::uuids::uuid{} : w.discover_results->front().package_id;
  run(message::DiscoverSelect{"pat", id});
  ASSERT_TRUE(w.discover_detail);
  EXPECT_EQ(w.discover_detail->readme, "# Tools\n\nSee [docs](https://example.org/docs).");
  ASSERT_TRUE(w.discover_comments);
  EXPECT_TRUE(w.discover_comments->empty());

  run(message::CommentDraftChanged{"first"});
  run(message::AddComment{});
  run(message::CommentDraftChanged{"  second  "});
  run(message::AddComment{});
  ASSERT_EQ(w.discover_comments->size(), 2u);
  EXPECT_EQ(w.discover_comments->front().body, "second") << "the newest first, trimmed";
  EXPECT_EQ(w.comment_draft, "");

  // This is the package's first rating, so the average equals the given value: 4 / 1 = 4.0.
  run(message::RatePackage{4});
  EXPECT_EQ(w.discover_detail->avg_rating, 4.0);
  EXPECT_EQ(w.discover_detail->rating_count, 1);

  // Signed out, a post fails and keeps the draft.
  w.cloud.credentials.set(std::nullopt);
  // The draft is cleared only by a post that succeeds: it was empty after "second", but here it
  // has to survive so the user can try again.
  run(message::CommentDraftChanged{"kept"});
  run(message::AddComment{});
  EXPECT_EQ(w.comment_draft, "kept");
  EXPECT_TRUE(w.scene_error);
  EXPECT_EQ(w.discover_comments->size(), 2u);
}

TEST_F(PackageScenes, BackDiscardsAnInstallStillBeingResolved) {
  const auto id = seed("tools", {version("1.0.0")});
  run(message::OpenDiscover{});
  run(message::DiscoverSelect{"pat", w.discover_results->front().package_id});
  // answers() performs the install's calls but holds back the resulting message, which leaves the
  // window in the state between request and reply.
  auto pending = answers(message::DiscoverInstall{});
  ASSERT_EQ(pending.size(), 1u);
  run(message::DiscoverBack{});
  // Delivering the held message after DiscoverBack plays the late reply. It must not open a
  // consent prompt for a detail that is no longer shown.
  run(std::move(pending.front()));
  EXPECT_FALSE(w.install.consent) << "the resolution of an install left behind is dropped";
  EXPECT_FALSE(w.discover_detail);
  (void)id;
}

TEST_F(PackageScenes, AnUpdateAskingForMoreIsHeldBackUntilGranted) {
  // Version 2.0.0 asks for one host more than 1.0.0, and that single difference drives the rest of
  // the test.
  seed("net", {version("1.0.0", asks_net({"a.org"})), version("2.0.0", asks_net({"a.org", "b.org"}))});
  script::package::PackagePermissions granted;
  granted.net = {"a.org"};
  // The recorded consent covers exactly what 1.0.0 asks for. With the default update mode the
  // entry resolves to 2.0.0, which goes beyond it.
  install_entry("korvel://pat/net", granted);
  auto reloads = run(message::OpenInstalledPackage{"korvel://pat/net"});
  EXPECT_FALSE(w.installed_busy);
  ASSERT_TRUE(w.open_resolution);
  EXPECT_EQ(w.open_resolution->version, "2.0.0");
  EXPECT_THAT(w.installed_versions, ::testing::ElementsAre("1.0.0", "2.0.0"));
  // The delta holds only what is new: {a.org, b.org} asked for, less {a.org} granted, leaves
  // {b.org}.
  ASSERT_TRUE(w.update_delta);
  EXPECT_THAT(w.update_delta->added.net, ::testing::ElementsAre("b.org"));
  EXPECT_EQ(lock().front().consented_permissions, granted) << "nothing is granted by looking";

  run(message::GrantUpdate{});
  EXPECT_FALSE(w.update_delta);
  // The optional is asserted first because the next line dereferences it.
  ASSERT_TRUE(lock().front().consented_permissions);
  EXPECT_THAT(lock().front().consented_permissions->net, ::testing::ElementsAre("a.org", "b.org"))
      << "the whole union is recorded";
  EXPECT_EQ(w.toast, "Updated permissions for net");

  // Pinned to the old version, the consent wider than it asks is narrowed.
  reloads = run(message::SetInstalledUpdateMode{std::make_shared<const records::UpdateModeChoice>(
      records::UpdateModeChoice{"1.0.0"})});
  EXPECT_EQ(reloads.size(), 1u);
  EXPECT_EQ(std::get<pp::UpdatePinned>(lock().front().mode).version, "1.0.0");
  EXPECT_EQ(w.open_resolution->version, "1.0.0");
  // Consent was {a.org, b.org} after the grant, and 1.0.0 asks for {a.org}, so b.org is taken
  // away. Moving on to 2.0.0 later would need a new grant.
  EXPECT_THAT(lock().front().consented_permissions->net, ::testing::ElementsAre("a.org"));
  EXPECT_FALSE(w.update_delta);
}

TEST_F(PackageScenes, ADetailOfAnEarlierSelectionChangesNothing) {
  seed("one", {version("1.0.0")});
  seed("two", {version("1.0.0")});
  install_entry("korvel://pat/one", std::nullopt);
  install_entry("korvel://pat/two", std::nullopt);
  // The first package's selection is already applied to the window here; only its reply is held
  // back until the second package is open.
  auto late = answers(message::OpenInstalledPackage{"korvel://pat/one"});
  run(message::OpenInstalledPackage{"korvel://pat/two"});
  const auto* shown = w.open_resolution.get();
  ASSERT_EQ(late.size(), 1u);
  run(std::move(late.front()));
  // Comparing the pointers is stricter than comparing names: the late reply may not replace the
  // shown resolution even with an equal one.
  EXPECT_EQ(w.open_resolution.get(), shown);
  EXPECT_EQ(w.open_resolution->name, "two");
}

TEST_F(PackageScenes, SwitchesSayOnlyWhatHappened) {
  seed("solo", {version("1.0.0")});
  install_entry("korvel://pat/solo", std::nullopt, false, true);
  auto reloads = run(message::TogglePackageEnabled{"korvel://pat/solo"});
  EXPECT_EQ(w.toast, "Disabled solo.");
  EXPECT_FALSE(lock().front().enabled);
  // A switch that was written asks for one reload. The failing cases below must ask for none.
  EXPECT_EQ(reloads.size(), 1u);
  run(message::TogglePackageEnabled{"korvel://pat/solo"});
  EXPECT_EQ(w.toast, "Enabled solo.");
  EXPECT_TRUE(lock().front().enabled);

  reloads = run(message::TogglePackageEnabled{"korvel://pat/ghost"});
  EXPECT_NE(w.toast, "Enabled ghost.") << "a package outside the lock loads nothing";
  EXPECT_TRUE(reloads.empty());
  // The refused toggle must leave no trace in the window's own graph either, or it would show a
  // state the lock doesn't have.
  EXPECT_FALSE(w.graph.enabled.contains("korvel://pat/ghost"));

  // A lock that does not read is never written over, and the switch says so.
  install_entry("korvel://pat/two", std::nullopt, false, false);
  // The temporary stream truncates the lock and closes at the end of this statement, so the broken
  // text is on disk before the next message reads it. install_entry has to come first, since it
  // needs a readable lock.
  std::ofstream(home() / "srv" / std::string(pp::kLockFileName)) << "{ not json";
  reloads = run(message::SetActiveMember{"korvel://pat/two", {"korvel://pat/solo", "korvel://pat/two"}});
  ASSERT_TRUE(w.toast);
  EXPECT_THAT(*w.toast, ::testing::StartsWith("Couldn't switch: "));
  EXPECT_TRUE(reloads.empty());
}

TEST_F(PackageScenes, ActivatingAGroupMemberDisablesTheOthersInOneWrite) {
  // Neither package is seeded. The sweep in install_entry still leaves both entries alone because
  // their owner is not pat.
  install_entry("korvel://ann/a", std::nullopt, false, true);
  install_entry("korvel://bob/a", std::nullopt, false, false);
  run(message::SetActiveMember{"korvel://bob/a", {"korvel://ann/a", "korvel://bob/a"}});
  EXPECT_EQ(w.toast, "Switched to a.");
  const auto l = lock();
  ASSERT_EQ(l.size(), 2u);
  // Entries keep the order in which they were installed, so index 0 is the ann package and index 1
  // the bob package.
  EXPECT_FALSE(l[0].enabled);
  EXPECT_TRUE(l[1].enabled);
}

TEST_F(PackageScenes, UninstallWaitsForItsPlanAndTakesSettingsAndSecretsAlong) {
  J params = {{"params", J::array({{{"key", "token"}, {"type", "string"}, {"secret", true}},
                                   {{"key", "limit"}, {"type", "number"}}})}};
  seed("base", {version("1.0.0", params)});
  // Because app requires base, removing base has to take app with it. Both declare a secret named
  // "token", which shows that secrets are kept per package.
  J app = {{"requires", J::array({"korvel://pat/base@^1"})},
           {"params", J::array({{{"key", "token"}, {"type", "string"}, {"secret", true}}})}};
  seed("app", {version("1.0.0", app)});
  seed("keep", {version("1.0.0")});
  install_entry("korvel://pat/keep", std::nullopt);
  install_entry("korvel://pat/base", std::nullopt);
  install_entry("korvel://pat/app", std::nullopt);
  ASSERT_TRUE(pp::set_param_value(*w.home, "srv", "korvel://pat/base", "limit", Json(3)));
  ASSERT_TRUE(pp::set_param_value(*w.home, "srv", "korvel://pat/keep", "limit", Json(9)));
  ASSERT_TRUE(pp::store_secret_param(*w.home, "srv", "korvel://pat/base", "token", "s3cret"));
  ASSERT_TRUE(pp::store_secret_param(*w.home, "srv", "korvel://pat/app", "token", "other"));

  run(message::OpenInstalledPackage{"korvel://pat/base"});
  // The prompt opens as soon as the request is handled, while the plan arrives later as a message.
  // Holding that message back gives the moment where the user confirms too early.
  auto plan = answers(message::RequestUninstall{});
  EXPECT_TRUE(w.uninstall_prompt);
  run(message::ConfirmUninstall{});
  EXPECT_EQ(lock().size(), 3u) << "the confirmation waits for its plan";

  // A plan that arrives after Cancel is dropped; a new request plans again.
  run(message::CancelUninstall{});
  ASSERT_EQ(plan.size(), 1u);
  run(std::move(plan.front()));
  EXPECT_TRUE(w.uninstall_dependents.empty());
  EXPECT_FALSE(w.uninstall_plan_ready);

  // This time the reply is delivered, so the dependents are known and the confirmation below may
  // act on them.
  run(message::RequestUninstall{});
  EXPECT_THAT(w.uninstall_dependents, ::testing::ElementsAre("korvel://pat/app"));
  EXPECT_TRUE(w.uninstall_plan_ready);
  auto reloads = run(message::ConfirmUninstall{});
  EXPECT_EQ(reloads.size(), 1u);
  // The toast names the chosen package first, then the dependents removed along with it.
  EXPECT_EQ(w.toast, "Uninstalled base + app.");
  ASSERT_EQ(lock().size(), 1u);
  EXPECT_EQ(lock().front().specifier, "korvel://pat/keep");
  EXPECT_EQ(pp::get_param_value(*w.home, "srv", "korvel://pat/base", "limit"), std::nullopt);
  EXPECT_EQ(pp::load_secret_param(*w.home, "srv", "korvel://pat/base", "token"), std::nullopt);
  EXPECT_EQ(pp::load_secret_param(*w.home, "srv", "korvel://pat/app", "token"), std::nullopt)
      << "a requirer's secrets go with it";
  EXPECT_EQ(pp::get_param_value(*w.home, "srv", "korvel://pat/keep", "limit"), Json(9)) << "others' values stay";
  EXPECT_TRUE(std::holds_alternative<pane::Dashboard>(w.pane));
  EXPECT_FALSE(w.open_installed);
}

TEST_F(PackageScenes, KeepThemLeavesTheOrphanedRequirementInstalled) {
  seed("dep", {version("1.0.0")});
  seed("top", {version("1.0.0", J{{"requires", J::array({"korvel://pat/dep@^1"})}})});
  install_entry("korvel://pat/top", std::nullopt);
  // Marking dep as installed as a requirement is what lets the plan offer it for removal once top,
  // its only requirer, is gone.
  install_entry("korvel://pat/dep", std::nullopt, true);
  run(message::OpenInstalledPackage{"korvel://pat/top"});
  run(message::RequestUninstall{});
  EXPECT_THAT(w.uninstall_removable, ::testing::ElementsAre("korvel://pat/dep"));
  // Has to come between the plan and the confirmation: it takes dep out of what ConfirmUninstall
  // removes.
  run(message::KeepDependencies{});
  run(message::ConfirmUninstall{});
  EXPECT_EQ(w.toast, "Uninstalled top.");
  ASSERT_EQ(lock().size(), 1u);
  EXPECT_EQ(lock().front().specifier, "korvel://pat/dep");
}

TEST_F(PackageScenes, TheSweepRemovesOwnInstallsTheRegistryNoLongerKnows) {
  seed("alive", {version("1.0.0")});
  // The folder must exist before its entry is installed, because every install_entry call below
  // runs the sweep.
  std::filesystem::create_directories(home() / "srv" / "packages" / "folder");
  install_entry("korvel://pat/alive", std::nullopt);
  install_entry("korvel://pat/gone", std::nullopt);
  install_entry("korvel://pat/folder", std::nullopt);
  install_entry("korvel://bob/gone", std::nullopt);
  std::vector<std::string> left;
  for (const auto& e : lock()) left.push_back(e.specifier);
  // Of the four entries only pat/gone goes. alive is in the registry, folder has a directory on
  // disk, and bob/gone belongs to another owner, so its absence from the registry doesn't count.
  EXPECT_THAT(left, ::testing::ElementsAre("korvel://pat/alive", "korvel://pat/folder", "korvel://bob/gone"));
  EXPECT_EQ(w.installed.packages.size(), 3u) << "the window reads the lock again";
}

TEST_F(PackageScenes, SourcePreviewsCheckTheStatedAndTheRealSize) {
  test::SeedVersion v = version("1.0.0");
  // big.bin states 2,000,000 bytes but holds a few, and lies.txt states 10 but holds 1,048,577,
  // one byte more than 1 MiB. One is caught by its stated size, the other only by its real one.
  v.modules = {{"index.js", "export {};\n", true, std::nullopt},
               {"big.bin", "small really", false, std::int64_t{2'000'000}},
               {"lies.txt", std::string(1048577, 'x'), false, std::int64_t{10}},
               {"bidi.js", "x = \"\xE2\x80\xAE\"", false, std::nullopt}};
  seed("files", {v});
  install_entry("korvel://pat/files", std::nullopt);
  run(message::OpenInstalledPackage{"korvel://pat/files"});
  run(message::ShowInstalledSource{true});
  // Previews are stored by content hash, not by path, so the path is first looked up among the
  // resolved modules. at() throws if the selection left no preview, and a path that isn't in the
  // package gives a default FilePreview.
  const auto preview_of = [&](const std::string& path) -> records::FilePreview {
    run(message::SelectInstalledFile{path});
    for (const auto& m : w.open_resolution->modules) {
      if (m.subpath == path) return *w.source_previews.at(m.content_hash);
    }
    return {};
  };
  EXPECT_EQ(preview_of("big.bin"), (records::FilePreview{records::preview::TooLarge{2'000'000}}))
      << "not fetched at all";
  // The reported size is the real length, not the 10 bytes that were stated.
  EXPECT_EQ(preview_of("lies.txt"), (records::FilePreview{records::preview::TooLarge{1048577}}));
  // The text comes back byte for byte, and the flag next to it is set for this content.
  EXPECT_EQ(preview_of("bidi.js"), (records::FilePreview{records::preview::Text{"x = \"\xE2\x80\xAE\"", true}}));
  // The two fetches are lies.txt and bidi.js. big.bin was refused on its stated size, before any
  // request.
  EXPECT_EQ(service.count("GET", "/blobs/"), 2u);
  (void)preview_of("bidi.js");
  EXPECT_EQ(service.count("GET", "/blobs/"), 2u) << "a preview is fetched once";
}

}  // namespace
}  // namespace korvel::ui::automations_window
