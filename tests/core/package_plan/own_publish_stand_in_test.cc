// An own package from its scaffold to a friend's machine, against the cloud
// stand-in: the manifest saved with the keys the editor does not hold, a
// rename that takes its lock entries and settings along, versions published
// with their dependencies locked and declarations added, the warning for a
// dropped interop handle, a yank, a grant to a friend, the friend's install
// and the friend's editable copy.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/map/uuid_text.h"
#include "cloud/registry/package_api_client.h"
#include "cloud/run_awaitable.h"
#include "core/package_plan/fork_package.h"
#include "core/package_plan/install_flow.h"
#include "core/package_plan/install_closure.h"
#include "core/package_plan/local_packages.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/manifest_draft.h"
#include "core/package_plan/own_package.h"
#include "core/package_plan/own_publish.h"
#include "core/package_plan/param_values.h"
#include "core/package_plan/version_floor.h"
#include "script/js_runtime/v8_platform.h"
#include "script/modules/package_text.h"
#include "script/modules/typescript_transpiler.h"
#include "support/cloud_map_service.h"
#include "support/stand_in_service.h"
#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using korvel::test::run_awaitable;
using Op = ManifestEdit::Op;

constexpr std::string_view kEntryV1 = R"(import { createEvent, createState } from "korvel:core";

export const vitals = createState<{ hp: number }>();
export const died = createEvent<{ by: string }>();
export function heal(by: number): number {
  return by * 2;
}
)";

constexpr std::string_view kEntryV2 = R"(import { createState } from "korvel:core";

export const vitals = createState<{ hp: number }>();
export function heal(by: number): number {
  return by * 2;
}
)";

// One person with their own home folder and signed-in clients, as one
// running korvel would be.
struct Person {
  std::string nickname;
  boost::uuids::uuid id{};
  cloud::api::CredentialSource credentials;
  std::unique_ptr<cloud::api::CloudApiClient> cloud;
  std::unique_ptr<cloud::registry::PackageApiClient> registry;
  std::unique_ptr<test::TempDir> dir = std::make_unique<test::TempDir>();
  config::Home home = config::Home::resolve(dir->path());

  fs::path server() const { return dir->path() / "srv"; }
  fs::path package(std::string_view name) const { return server() / "packages" / std::string(name); }
};

class OwnPublishStandIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { script::js_runtime::ensure_v8_platform(); }

  void sign_in(Person& p, const std::string& nickname) {
    p.nickname = nickname;
    const std::string email = nickname + "@example.com";
    p.cloud = std::make_unique<cloud::api::CloudApiClient>(service.base_url(), p.credentials);
    ASSERT_TRUE(run_awaitable(p.cloud->login(email)));
    auto session = run_awaitable(p.cloud->verify_email(email, service.mailed_code(email).value_or("")));
    ASSERT_TRUE(session) << session.error().display();
    p.credentials.set(cloud::api::Credential{cloud::api::CredentialKind::Session, session->session_token});
    p.id = session->user.id;
    ASSERT_TRUE(run_awaitable(p.cloud->set_nickname(nickname)));
    p.registry = std::make_unique<cloud::registry::PackageApiClient>(service.base_url(), p.credentials);
  }

  PublishTools tools(const Person& p) {
    PublishTools t;
    t.libraries = {{"korvel-core.d.ts",
                    "declare module \"korvel:core\" {\n"
                    "  export function createState<T>(name?: string): { get(): T };\n"
                    "  export function createEvent<T>(name?: string): { emit(v: T): void };\n"
                    "}\n"}};
    t.extract_interop_handles = [transpiler = transpiler](std::string_view url, std::string_view text) {
      return script::modules::extract_interop_handles(*transpiler, url, text);
    };
    t.nickname = p.nickname;
    return t;
  }

  Result<PublishSummary> publish(const Person& p, std::string name) {
    return run_awaitable(publish_local_package(p.server(), std::move(name), *p.registry, tools(p)));
  }

  // A plain JavaScript package of dev's at each version.
  void publish_lib(const std::string& version) {
    fs::create_directories(dev.package("lib"));
    test::write_text_file(dev.package("lib") / "korvel.package.json",
                          fmt::format(R"({{"version": "{}", "entry": "index.js"}})", version));
    test::write_text_file(dev.package("lib") / "index.js", fmt::format("export const v = \"{}\";\n", version));
    auto published = publish(dev, "lib");
    ASSERT_TRUE(published) << published.error().full();
    auto lib = run_awaitable(dev.registry->resolve_package("dev", "lib", std::nullopt));
    ASSERT_TRUE(lib);
    ASSERT_TRUE(run_awaitable(dev.registry->patch_package(lib->package_id, std::nullopt, true)));
  }

  void save_draft(const Person& p, std::string_view name, const std::vector<ManifestEdit>& edits) {
    auto package = load_local_package(p.server(), name);
    ASSERT_TRUE(package && *package);
    ManifestDraft draft = ManifestDraft::from_manifest((*package)->manifest);
    for (const auto& e : edits) apply_manifest_edit(draft, e);
    auto saved = save_manifest_draft(p.server(), name, draft);
    ASSERT_TRUE(saved) << saved.error().full();
  }

  std::shared_ptr<test::CloudMapService> maps = std::make_shared<test::CloudMapService>(
      "", korvel::map::parse_uuid_text("5a0d1e00-0000-4000-8000-00000000ffff").value());
  test::StandInService service{test::StandInService::Options{
      .folder = std::nullopt, .port = 0, .on_mail = nullptr, .groups = test::all_stand_in_groups(maps)}};
  test::TempDir caches;
  std::shared_ptr<script::modules::TypeScriptTranspiler> transpiler =
      std::make_shared<script::modules::TypeScriptTranspiler>(caches.path() / "typescript");
  Person ann;
  Person bob;
  Person dev;
};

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

TEST_F(OwnPublishStandIn, ADependencyThatCannotBeLockedLeavesNothingInTheRegistry) {
  sign_in(ann, "ann");
  ASSERT_TRUE(create_own_package(ann.server(), "tracker"));
  save_draft(ann, "tracker",
             {ManifestEdit{.op = Op::AddListEntry, .text = "korvel://nobody/ghost@^1", .field = ListField::Dependencies}});
  auto failed = publish(ann, "tracker");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(), ::testing::StartsWith("lock dependency nobody/ghost: "));
  auto mine = run_awaitable(ann.registry->list_my_packages());
  ASSERT_TRUE(mine) << mine.error().display();
  EXPECT_TRUE(mine->empty()) << "the package was created before its dependencies were locked";

  // A version the registry could never take is refused locally too.
  save_draft(ann, "tracker", {ManifestEdit{.op = Op::RemoveListRow, .field = ListField::Dependencies, .index = 0},
                              ManifestEdit{.op = Op::SetVersion, .text = "1.0.0+build.7"}});
  failed = publish(ann, "tracker");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(), HasSubstr("build metadata"));
  EXPECT_TRUE(run_awaitable(ann.registry->list_my_packages())->empty());
}

TEST_F(OwnPublishStandIn, ThePackagesOwnDeclarationsWinAndAFailedGenerationPublishesWithout) {
  sign_in(ann, "ann");
  ASSERT_TRUE(create_own_package(ann.server(), "typed"));
  test::write_text_file(ann.package("typed") / "index.d.ts", "export {}; // mine\n");
  test::write_text_file(ann.package("typed") / "extra.ts", "export const x = 1;\n");
  struct Row {
    const char* version;
    DeclarationGenerator generate;
    std::size_t count;
    std::vector<std::string> warnings;
  };
  const Row rows[] = {
      {"1.0.0",
       [](const script::dts::FileTexts& sources, const script::dts::FileTexts&) -> Result<script::dts::GeneratedDeclarations> {
         EXPECT_THAT(sources, ElementsAre(::testing::Key("extra.ts"), ::testing::Key("index.ts")));
         return script::dts::GeneratedDeclarations{{{"extra.d.ts", "export declare const x = 1;\n"},
                                                    {"index.d.ts", "export {}; // generated\n"}},
                                                   {"a diagnostic"}};
       },
       1, {"a diagnostic"}},
      {"1.1.0",
       [](const script::dts::FileTexts&, const script::dts::FileTexts&) -> Result<script::dts::GeneratedDeclarations> {
         return make_error("run dts driver", Error("boom"));
       },
       0, {"declaration generation failed — publishing without typings: run dts driver: boom"}},
      {"1.2.0",
       [](const script::dts::FileTexts&, const script::dts::FileTexts&) -> Result<script::dts::GeneratedDeclarations> {
         throw std::runtime_error("out of memory");
       },
       0, {"declaration generation panicked — publishing without typings: out of memory"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    save_draft(ann, "typed", {ManifestEdit{.op = Op::SetVersion, .text = row.version}});
    PublishTools t = tools(ann);
    t.generate = row.generate;
    auto published = run_awaitable(publish_local_package(ann.server(), "typed", *ann.registry, t));
    ASSERT_TRUE(published) << published.error().full();
    EXPECT_EQ(published->typings_count, row.count);
    EXPECT_EQ(published->typings_warnings, row.warnings);
  }
  auto first = run_awaitable(ann.registry->resolve_package("ann", "typed", std::string("1.0.0")));
  ASSERT_TRUE(first);
  for (const auto& m : first->modules) {
    if (m.subpath != "index.d.ts") continue;
    auto body = run_awaitable(ann.registry->fetch_module_body(m.content_url, m.content_hash));
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "export {}; // mine\n");
  }
}

}  // namespace
}  // namespace korvel::package_plan
