// An own package from its scaffold to a friend's machine, against the cloud
// stand-in: the manifest saved with the keys the editor does not hold, a
// rename that takes its lock entries and settings along, versions published
// with their dependencies locked and declarations added, the warning for a
// dropped interop handle, a yank, a grant to a friend, the friend's install
// and the friend's editable copy.

#include "own_publish_fixture.h"

namespace korvel::package_plan {
namespace {

using namespace own_publish_testing;  // NOLINT: the fixture's names

TEST_F(OwnPublishStandIn, APackageGoesFromItsScaffoldToAFriendsCopy) {
  sign_in(ann, "ann");
  sign_in(bob, "bob");
  sign_in(dev, "dev");
  ASSERT_TRUE(run_awaitable(ann.cloud->send_friend_request(bob.id)));
  ASSERT_TRUE(run_awaitable(bob.cloud->accept_friend_request(ann.id)));
  for (const char* v : {"1.2.0", "1.3.0", "2.0.0"}) publish_lib(v);

  // The scaffold, then the manifest saved through the editor's draft: the
  // key the editor does not hold stays, byte for byte.
  ASSERT_TRUE(create_own_package(ann.server(), "tracker"));
  test::write_text_file(ann.package("tracker") / "korvel.package.json",
                        "{\"$schema\": \"https://example.test/m.json\", \"version\": \"0.1.0\", \"entry\": \"index.ts\"}");
  test::write_text_file(ann.package("tracker") / "index.ts", kEntryV1);
  save_draft(ann, "tracker",
             {ManifestEdit{.op = Op::SetVersion, .text = "1.0.0"},
              ManifestEdit{.op = Op::SetDescription, .text = "Tracks vitals"},
              ManifestEdit{.op = Op::AddListEntry, .text = "korvel://dev/lib@^1.2", .field = ListField::Dependencies}});
  EXPECT_EQ(test::read_text_file(ann.package("tracker") / "korvel.package.json"), R"({
  "version": "1.0.0",
  "description": "Tracks vitals",
  "entry": "index.ts",
  "dependencies": [
    "korvel://dev/lib@^1.2"
  ],
  "$schema": "https://example.test/m.json"
}
)");

  // A rename takes the lock entry and the settings along.
  ASSERT_TRUE(install_package(ann.server(), "korvel://ann/tracker", UpdateAuto{}, true));
  ASSERT_TRUE(set_param_value(ann.home, "srv", "korvel://ann/tracker", "channel", Json("ooc")));
  auto renamed = rename_own_package(ann.home, "srv", "tracker", "vitals", std::string("ann"));
  ASSERT_TRUE(renamed) << renamed.error().full();
  EXPECT_TRUE(renamed->lock_changed);
  EXPECT_EQ(load_lock(ann.server())->packages.at(0).specifier, "korvel://ann/vitals");
  EXPECT_EQ(get_param_value(ann.home, "srv", "korvel://ann/vitals", "channel"), Json("ooc"));

  // 1.0.0: the range pinned to the newest 1.x, the excluded 2.0.0 named,
  // declarations generated beside the source.
  auto first = publish(ann, "vitals");
  ASSERT_TRUE(first) << first.error().full();
  EXPECT_EQ(first->version, "1.0.0");
  EXPECT_THAT(first->locked_dependencies, ElementsAre(std::pair<std::string, std::string>("korvel://dev/lib", "1.3.0")));
  EXPECT_THAT(first->dependency_warnings,
              ElementsAre("dependency dev/lib: locked v1.3.0, but v2.0.0 is published and your range \"^1.2\" "
                          "excludes it — widen the range or re-publish to pick it up"));
  EXPECT_EQ(first->typings_count, 1u);
  EXPECT_TRUE(first->interop_warnings.empty());
  EXPECT_THAT(publish_status_text(*first), ::testing::StartsWith("Published v1.0.0 · 1 typings · deps: dev/lib@1.3.0 · ⚠ "));
  auto published = run_awaitable(ann.registry->resolve_package("ann", "vitals", std::nullopt));
  ASSERT_TRUE(published) << published.error().display();
  std::vector<std::string> subpaths;
  for (const auto& m : published->modules) subpaths.push_back(m.subpath);
  EXPECT_THAT(subpaths, ElementsAre("index.ts", "index.d.ts"));
  ASSERT_EQ(published->dependencies.size(), 1u);
  EXPECT_EQ(published->dependencies[0].resolved_version, "1.3.0");

  // A version taken is refused before anything is sent; 1.1.0 drops the
  // event handle and is told so.
  auto versions = run_awaitable(ann.registry->list_versions(published->package_id));
  ASSERT_TRUE(versions);
  EXPECT_EQ(publish_version_problem("1.0.0", *versions), "Version 1.0.0 is already published; choose a new one.");
  test::write_text_file(ann.package("vitals") / "index.ts", kEntryV2);
  save_draft(ann, "vitals", {ManifestEdit{.op = Op::SetVersion, .text = "1.1.0"}});
  EXPECT_EQ(publish_version_problem("1.1.0", *versions), std::nullopt);
  auto second = publish(ann, "vitals");
  ASSERT_TRUE(second) << second.error().full();
  EXPECT_EQ(second->version, "1.1.0");
  ASSERT_EQ(second->interop_warnings.size(), 1u);
  EXPECT_EQ(second->interop_warnings[0],
            "v1.0.0 published the event handle \"died\", which this version drops — consumers importing it will "
            "break. If this is a rename, keep the identity by passing the old name explicitly (e.g. "
            "create…(\"died\", …))");

  // Yanked, the version still counts as published.
  auto yanked = run_awaitable(ann.registry->set_version_yanked(published->package_id, "1.0.0", true));
  ASSERT_TRUE(yanked) << yanked.error().display();
  EXPECT_EQ(publish_version_problem("1.0.0", *yanked), "Version 1.0.0 is already published (yanked); choose a new one.");

  // Private until shared: bob sees nothing, then the package.
  EXPECT_FALSE(run_awaitable(bob.registry->resolve_package("ann", "vitals", std::nullopt)));
  auto grants = run_awaitable(ann.registry->share_with_friend(published->package_id, bob.id, {}));
  ASSERT_TRUE(grants) << grants.error().display();
  ASSERT_EQ(grants->size(), 1u);
  EXPECT_EQ((*grants)[0].grantee_id, bob.id);

  // Bob's korvel installs it, as the consent prompt's grant does.
  InstallFlow flow;
  const auto generation = begin_install(flow);
  install_resolved(flow, generation,
                   run_awaitable(resolve_install_closure(install_registry(*bob.registry), "ann", "vitals", {},
                                                         running_korvel_release())));
  ASSERT_TRUE(flow.consent) << flow.error.value_or("no prompt");
  auto installed = consent_grant(flow, bob.home, "srv", true);
  ASSERT_TRUE(installed);
  auto bob_lock = load_lock(bob.server());
  ASSERT_TRUE(bob_lock);
  ASSERT_NE(bob_lock->find("korvel://ann/vitals"), nullptr);
  EXPECT_TRUE(bob_lock->find("korvel://ann/vitals")->enabled);

  // ...and copies it into a package of his own, which runs in its place.
  auto resolution = run_awaitable(bob.registry->resolve_package("ann", "vitals", std::nullopt));
  ASSERT_TRUE(resolution);
  ForkRequest fork;
  fork.server_dir = bob.server();
  fork.installed_spec = "korvel://ann/vitals";
  fork.name = fork_name(fork.installed_spec, {});
  fork.copy_spec = local_own_spec(fork.name, bob.nickname);
  fork.resolution = std::move(*resolution);
  fork.installed_entry = *bob_lock->find("korvel://ann/vitals");
  auto forked = run_awaitable(fork_installed_package(fork, *bob.registry));
  ASSERT_TRUE(forked) << forked.error().full();
  EXPECT_EQ(*forked, ForkOutcome::InstalledRemoved);
  EXPECT_EQ(test::read_text_file(bob.package("vitals") / "index.ts"), kEntryV2);
  EXPECT_FALSE(fs::exists(bob.package("vitals") / "index.d.ts"));
  EXPECT_EQ(test::read_text_file(bob.package("vitals") / "tsconfig.json"), R"({ "extends": "../../tsconfig.json" })");
  auto copy = load_local_package(bob.server(), "vitals");
  ASSERT_TRUE(copy && *copy);
  EXPECT_EQ((*copy)->manifest.version, "1.1.0");
  EXPECT_EQ((*copy)->manifest.dependencies, std::vector<std::string>{"korvel://dev/lib@^1.2"});
  bob_lock = load_lock(bob.server());
  EXPECT_EQ(bob_lock->find("korvel://ann/vitals"), nullptr);
  ASSERT_NE(bob_lock->find("korvel://bob/vitals"), nullptr);
  EXPECT_TRUE(bob_lock->find("korvel://bob/vitals")->enabled);
}

}  // namespace
}  // namespace korvel::package_plan
