// Resolving a registry package for installation against a registry on
// loopback: the permission union over its dependencies, the required
// closure planned against the lock, conflicts, cycles, version floors and
// packages the registry cannot answer for.

#include "core/package_plan/install_closure.h"

#include <chrono>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/registry/package_api_client.h"
#include "support/fake_registry.h"

namespace korvel::package_plan {
namespace {

namespace asio = boost::asio;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::FakeVersion;
using OJson = nlohmann::ordered_json;
using script::package::Version;

// Runs one coroutine to its end on a private io_context and hands back its value, so tests can
// stay plain blocking code. An exception thrown inside the coroutine comes out of this call as if
// it had been thrown here.
template <class T>
T run(asio::awaitable<T> work) {
  asio::io_context io;
  std::optional<T> out;
  std::exception_ptr failed;
  // The handler writes to locals by reference. That holds because io.run() returns only after the
  // handler has run, while those locals are still in scope.
  asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T value) {
    failed = e;
    out = std::move(value);
  });
  io.run();
  // This has to come before out is used: when the coroutine throws, asio passes a default-made
  // value beside the exception, and that value means nothing.
  if (failed) std::rethrow_exception(failed);
  return std::move(*out);
}

// Stands for the version of the running program, which a manifest's min_korvel_version is compared
// with.
Version running() { return *Version::parse("1.0.0"); }

// A version whose manifest says what the test needs: requires, net hosts,
// capabilities, a floor, parameters.
FakeVersion release(std::string v, OJson manifest_extra = OJson::object(), OJson deps = OJson::array()) {
  FakeVersion out;
  out.version = v;
  out.modules = {{"index.js", "export {};\n", true, std::nullopt, std::nullopt}};
  out.manifest = OJson{{"version", v}};
  // The extra keys are laid over the manifest after the version is set, so an extra "version"
  // would replace it.
  for (auto& [k, val] : manifest_extra.items()) out.manifest[k] = val;
  // Dependencies travel beside the manifest and already name an exact version, while "requires"
  // sits inside the manifest as ranges that still have to be planned.
  out.dependencies = std::move(deps);
  return out;
}

// Gives an object with the single key "requires", ready to be passed to release() as its extra
// manifest keys. Tests that need permissions, parameters or a floor as well add them to the
// returned object.
OJson requires_list(std::initializer_list<const char*> texts) {
  OJson out = OJson::array();
  for (const char* t : texts) out.push_back(t);
  return {{"requires", out}};
}

OJson dep(std::string owner, std::string name, std::string range, std::string resolved) {
  return {{"owner_nickname", owner}, {"name", name}, {"range", range}, {"resolved_version", resolved}};
}

// Leaves the entry's mode at its default; a test that needs a pinned entry sets the mode on the
// result.
LockedPackage locked(std::string specifier, std::optional<std::string> last, bool enabled = true) {
  LockedPackage e;
  e.specifier = std::move(specifier);
  e.last_resolved_version = std::move(last);
  e.enabled = enabled;
  return e;
}

// Members are built in the order they are declared, so registry must stay above client, whose base
// URL comes from it. Each test gets its own fixture, hence an empty registry and a request count
// that starts at zero.
class InstallResolutionTest : public ::testing::Test {
 protected:
  test::FakeRegistry registry;
  cloud::registry::PackageApiClient client{registry.base_url(), cloud::api::CredentialSource{}};

  // Conflicts, refusals and unresolved packages come back as fields of a successful result, so an
  // error here fails the test. An empty resolution is then returned, which lets the caller's
  // checks go on without reading a missing value.
  InstallResolution resolve(std::string owner, std::string name, std::vector<LockedPackage> lock = {}) {
    auto result = run(resolve_install_closure(install_registry(client), owner, name, std::move(lock), running()));
    EXPECT_TRUE(result) << (result ? "" : result.error().display());
    return result ? *result : InstallResolution{};
  }
  std::size_t requests() { return registry.server().requests().size(); }
};

// The two kinds of link are treated differently. The dependency dana/net-lib gets no entry of its
// own, but its host joins pack's permissions. The required bob/base becomes a separate planned
// package.
TEST_F(InstallResolutionTest, DependenciesJoinThePermissionsAndRequiredPackagesArePlannedBeside) {
  registry.add_package("dana", "net-lib", {release("2.0.0", {{"permissions", {{"net", {"api.example.org"}}}}})});
  registry.add_package("bob", "base", {release("1.0.0"), release("1.3.0", {{"permissions", {{"korvel", {{"session", {"echo"}}}}}}}),
                                       release("1.4.0")});
  OJson p_manifest = requires_list({"korvel://bob/base@^1.2"});
  p_manifest["permissions"] = {{"korvel", {{"interop", {"read"}}}}};
  p_manifest["params"] = OJson::array({{{"key", "token"}, {"type", "string"}, {"secret", true}, {"required", true}}});
  registry.add_package("pat", "pack", {release("0.9.0", p_manifest, OJson::array({dep("dana", "net-lib", "^2", "2.0.0")}))});

  const InstallResolution r = resolve("pat", "pack");
  EXPECT_EQ(r.specifier, "korvel://pat/pack");
  EXPECT_EQ(r.version, "0.9.0");
  EXPECT_THAT(r.permissions.net, ElementsAre("api.example.org"));
  EXPECT_TRUE(r.permissions.korvel.interop_read);
  ASSERT_EQ(r.params.size(), 1u);
  ASSERT_EQ(r.required.size(), 1u);
  EXPECT_EQ(r.required[0].specifier, "korvel://bob/base");
  // The range ^1.2 shuts out 1.0.0 and admits 1.3.0 and 1.4.0, of which the highest is taken.
  EXPECT_EQ(r.required[0].version, "1.4.0");
  // The lock is empty here, so base is neither installed already nor an upgrade.
  EXPECT_FALSE(r.required[0].already_installed);
  EXPECT_FALSE(r.required[0].upgrade);
  EXPECT_TRUE(r.installable());
  EXPECT_THAT(r.notes, IsEmpty());
}

TEST_F(InstallResolutionTest, AnInstalledRequirersRangeAgainstTheNewOneGivesTheConflictText) {
  registry.add_package("ann", "a", {release("1.0.0", requires_list({"korvel://bob/b@^1"}))});
  registry.add_package("bob", "b", {release("1.2.0"), release("2.1.0")});
  registry.add_package("pat", "p", {release("1.0.0", requires_list({"korvel://bob/b@^2"}))});
  const InstallResolution r =
      resolve("pat", "p", {locked("korvel://ann/a", "1.0.0"), locked("korvel://bob/b", "1.2.0")});
  EXPECT_EQ(r.conflict, "a needs b ^1 but p needs b ^2");
  EXPECT_THAT(r.required, IsEmpty());
  EXPECT_FALSE(r.installable());
}

// Updating P, whose installed version asked for b ^1, to one that asks for
// b ^2: the old version's range is the one being replaced.
TEST_F(InstallResolutionTest, TheInstalledVersionOfThePackageItselfIsNoRequirer) {
  registry.add_package("bob", "b", {release("1.2.0"), release("2.1.0")});
  registry.add_package("pat", "p", {release("1.0.0", requires_list({"korvel://bob/b@^1"})),
                                    release("2.0.0", requires_list({"korvel://bob/b@^2"}))});
  const InstallResolution r = resolve("pat", "p", {[] {
                                        auto e = locked("korvel://pat/p", "1.0.0");
                                        e.mode = UpdatePinned{"1.0.0"};
                                        return e;
                                      }(),
                                                   locked("korvel://bob/b", "1.2.0")});
  // Had the ^1 of the installed 1.0.0 counted beside the ^2 of 2.0.0, no version of b would have
  // fitted and the conflict would be set, as in the test above.
  EXPECT_FALSE(r.conflict) << *r.conflict;
  ASSERT_EQ(r.required.size(), 1u);
  // This also shows that p itself resolved to 2.0.0 despite the pin on its lock entry, because
  // 1.0.0 asks for ^1 and could not have led to b 2.1.0.
  EXPECT_EQ(r.required[0].version, "2.1.0");
  EXPECT_TRUE(r.required[0].upgrade);
}

TEST_F(InstallResolutionTest, AnInstalledVersionThatFitsIsKeptAndOneThatDoesNotIsUpgraded) {
  // The yanked 2.1.0 is the highest version that ^2.0 admits, and 2.0.5 is listed after it, so
  // neither taking the highest number nor taking the first match gives the right answer by luck.
  registry.add_package("dee", "d", {release("1.4.0"), release("2.0.0"), [] {
                                      auto v = release("2.1.0");
                                      v.yanked = true;
                                      return v;
                                    }(),
                                    release("2.0.5")});
  registry.add_package("pat", "fits", {release("1.0.0", requires_list({"korvel://dee/d@^1.2"}))});
  registry.add_package("pat", "moves", {release("1.0.0", requires_list({"korvel://dee/d@^2.0"}))});
  const std::vector<LockedPackage> lock = {locked("korvel://dee/d", "1.4.0")};

  const InstallResolution kept = resolve("pat", "fits", lock);
  ASSERT_EQ(kept.required.size(), 1u);
  EXPECT_EQ(kept.required[0].version, "1.4.0");
  // The locked 1.4.0 meets ^1.2, so it stays in the plan but is marked as already there.
  EXPECT_TRUE(kept.required[0].already_installed);

  const InstallResolution moved = resolve("pat", "moves", lock);
  ASSERT_EQ(moved.required.size(), 1u);
  // The locked 1.4.0 fails ^2.0. Of the published versions that meet it, 2.1.0 is passed over as
  // yanked, which leaves 2.0.5 above 2.0.0.
  EXPECT_EQ(moved.required[0].version, "2.0.5");
  EXPECT_TRUE(moved.required[0].upgrade);
}

TEST_F(InstallResolutionTest, ASharedRequirementIsPlannedOnceWithACycleNote) {
  registry.add_package("o", "a", {release("1.0.0", requires_list({"korvel://o/b", "korvel://o/c"}))});
  registry.add_package("o", "b", {release("1.0.0", requires_list({"korvel://o/d"}))});
  registry.add_package("o", "c", {release("1.0.0", requires_list({"korvel://o/d", "korvel://o/a"}))});
  registry.add_package("o", "d", {release("1.0.0")});
  // The walk goes like this: a asks for b and c, and c is taken first. Of c's own requirements a
  // comes first, is already in the set and gives the first note, then d is planned. Last comes b,
  // whose wish for d gives the second note.
  const InstallResolution r = resolve("o", "a");
  std::vector<std::string> planned;
  for (const auto& root : r.required) planned.push_back(root.name);
  // Last-listed first: c and what it requires before b.
  EXPECT_THAT(planned, ElementsAre("c", "d", "b"));
  // The same wording covers a true cycle, c back to a, and a package that is merely shared, d
  // under b.
  EXPECT_THAT(r.notes, ElementsAre("c requires a — a requires cycle (already in the set; not re-walked)",
                                   "b requires d — a requires cycle (already in the set; not re-walked)"));
}

TEST_F(InstallResolutionTest, WhatCannotBeResolvedRefusesTheInstallByName) {
  // The name ghost is never added to the registry. It is reached once as a dependency, once as a
  // requirement, and once through a required package's dependency.
  registry.add_package("o", "uses-ghost",
                       {release("1.0.0", OJson::object(), OJson::array({dep("o", "ghost", "^1", "1.0.0")}))});
  registry.add_package("o", "needs-ghost", {release("1.0.0", requires_list({"korvel://o/ghost"}))});
  registry.add_package("o", "needs-user", {release("1.0.0", requires_list({"korvel://o/uses-ghost"}))});

  // A dependency is reported as "used by" and a requirement as "required by", so the text tells
  // which kind of link failed.
  EXPECT_EQ(resolve("o", "uses-ghost").unresolved, "ghost (used by uses-ghost) could not be resolved — permissions unknown");
  EXPECT_EQ(resolve("o", "needs-ghost").unresolved,
            "ghost (required by needs-ghost) could not be resolved — permissions unknown");
  const InstallResolution nested = resolve("o", "needs-user");
  // The text names uses-ghost, the package that directly needs ghost, and not needs-user, which is
  // the one being installed.
  EXPECT_EQ(nested.unresolved, "ghost (used by uses-ghost) could not be resolved — permissions unknown");
  EXPECT_FALSE(nested.installable());
}

TEST_F(InstallResolutionTest, AVersionFloorAboveThisProgramRefusesBeforeAnyRequireIsFetched) {
  registry.add_package("o", "new", {release("1.0.0", [] {
                                      auto m = requires_list({"korvel://o/other"});
                                      m["min_korvel_version"] = "99.0.0";
                                      return m;
                                    }())});
  // The locked o/x is there on purpose: as an installed package it could be looked up for its own
  // requirements. The floor has to be checked before that happens too.
  const InstallResolution r = resolve("o", "new", {locked("korvel://o/x", "1.0.0")});
  EXPECT_EQ(r.refusal, "new requires korvel 99.0.0 or newer — this korvel is 1.0.0; update korvel to use it");
  EXPECT_THAT(r.required, IsEmpty());
  // The single request is the lookup of o/new itself; neither o/other nor the installed o/x was
  // asked for.
  EXPECT_EQ(requests(), 1u);
}

TEST(InstallRanges, RangesAreReadAsTheInstallRulesSay) {
  struct Row {
    const char* version;
    std::optional<std::string> range;
    bool met;
    const char* why;
  };
  // Caret ranges stop at the next major version: "1.2" read as ^1.2 takes 1.9.0 but not 2.0.0. By
  // plain ordering 1.2.0-beta.1 lies above 1.0.0, yet ">=1.0.0" refuses it because that comparator
  // names no pre-release of 1.2.0.
  const Row rows[] = {
      {"1.9.0", "1.2", true, "a bare version means ^"},
      {"2.0.0", "1.2", false, "a bare version means ^"},
      {"1.2.0-beta.1", ">=1.0.0", false, "a pre-release needs a comparator on its own version"},
      {"1.2.0-beta.2", ">=1.2.0-beta.1", true, "same major.minor.patch with a pre-release"},
      {"1.0.0", "not a range", false, "an unreadable range is met by nothing"},
      {"1.0.0", "   ", true, "a blank range asks nothing"},
      {"1.0.0", std::nullopt, true, "no range asks nothing"},
      {"1.5.0", ">=1.2, <2", true, "comparators are all met"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(satisfies_all(*Version::parse(row.version), {{"x", row.range}}), row.met) << row.why;
  }
}

TEST(InstallRanges, ConflictTextsNameTheRequirersThatAskSomething) {
  EXPECT_EQ(conflict_text("b", {{"a", std::nullopt}}), "no published version of b satisfies every requirer");
  // A blank range asks for nothing, so a is left out and the text is the one for a single
  // requirer.
  EXPECT_EQ(conflict_text("b", {{"a", " "}, {"p", "^9"}}), "no published version of b satisfies ^9 (required by p)");
  // With several ranges the text names two requirers, here the first and the last in the list, and
  // leaves out m between them. The order of the list therefore decides who is blamed.
  EXPECT_EQ(conflict_text("b", {{"a", "^1"}, {"m", "^3"}, {"p", "^2"}}), "a needs b ^1 but p needs b ^2");
}

// The installed packages' answers arrive in reverse lock order; the conflict
// still names the first lock entry.
TEST(InstallResolutionOrder, InstalledRequirersMergeInLockOrderWhateverArrivesFirst) {
  auto answer = [](std::string owner, std::string name, std::string version, OJson manifest) {
    cloud::registry::ResolvedPackageWire w;
    w.owner_nickname = std::move(owner);
    w.name = std::move(name);
    w.version = std::move(version);
    w.manifest = std::move(manifest);
    return w;
  };
  // The number beside each answer is its delay in milliseconds. With 30 for x1 and 10 for x2, the
  // second lock entry answers before the first.
  std::map<std::string, std::pair<cloud::registry::ResolvedPackageWire, int>> table = {
      {"x1", {answer("o", "x1", "1.0.0", {{"version", "1.0.0"}, {"requires", {"korvel://o/b@^1"}}}), 30}},
      {"x2", {answer("o", "x2", "1.0.0", {{"version", "1.0.0"}, {"requires", {"korvel://o/b@^3"}}}), 10}},
      {"p", {answer("o", "p", "1.0.0", {{"version", "1.0.0"}, {"requires", {"korvel://o/b@^2"}}}), 0}},
      {"b", {answer("o", "b", "2.0.0", {{"version", "2.0.0"}}), 0}},
  };
  InstallRegistry fake;
  // The strings are taken by value so that they live in the coroutine's own frame across the wait.
  // The table is held by reference and must outlive run(), which it does as a local of this test.
  fake.resolve = [&table](std::string, std::string name,
                          std::optional<std::string>) -> asio::awaitable<cloud::api::CloudResult<cloud::registry::ResolvedPackageWire>> {
    // A name that is not in the table makes at() throw, and run() rethrows that, so an unexpected
    // lookup ends the test instead of passing unseen.
    auto& [wire, delay] = table.at(name);
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(delay));
    co_await timer.async_wait(asio::use_awaitable);
    co_return wire;
  };
  fake.list_versions = [](boost::uuids::uuid) -> asio::awaitable<cloud::api::CloudResult<std::vector<cloud::registry::VersionListItem>>> {
    // Version 2.0.0 is the one choice for b. It meets p's ^2 but neither ^1 nor ^3, so a conflict
    // is certain and only its wording is in question.
    co_return std::vector<cloud::registry::VersionListItem>{{"2.0.0", {}, false, false}};
  };
  auto r = run(resolve_install_closure(fake, "o", "p", {locked("korvel://o/x1", "1.0.0"), locked("korvel://o/x2", "1.0.0")},
                                       running()));
  ASSERT_TRUE(r);
  // Merging in order of arrival would put x2 first, and the text would then begin with "x2 needs b
  // ^3".
  EXPECT_EQ(r->conflict, "x1 needs b ^1 but p needs b ^2");
}

}  // namespace
}  // namespace korvel::package_plan
