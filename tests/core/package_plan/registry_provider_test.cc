// The session's package provider against a package registry on loopback
// and a package cache in a temporary home: resolution from the registry,
// the cache and the lock, the digest checks on every body, the lock records
// and their writes, closure solving and version capping.

#include "core/package_plan/registry_provider.h"

#include <chrono>
#include <filesystem>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "support/fake_registry.h"
#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

// The defaults describe a package that is listed but was never resolved: updated automatically,
// with no version and no integrity recorded.
LockedPackage locked(std::string specifier, std::optional<std::string> last = std::nullopt,
                     std::optional<std::string> integrity = std::nullopt, UpdateMode mode = UpdateAuto{}) {
  LockedPackage e;
  e.specifier = std::move(specifier);
  e.mode = std::move(mode);
  e.last_resolved_version = std::move(last);
  e.integrity = std::move(integrity);
  return e;
}

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::FakeModule;
using test::FakeVersion;
using OJson = nlohmann::ordered_json;

// Leaves the optional fields unset. The integrity test fills in content_hash afterwards, to
// announce a digest that differs from the body's.
FakeModule mod(std::string subpath, std::string bytes, bool entry = false) {
  return {std::move(subpath), std::move(bytes), entry, std::nullopt, std::nullopt};
}

// Extra keys are copied after the version, so an extra "version" would replace the one passed in.
OJson manifest(const std::string& version, OJson extra = OJson::object()) {
  OJson m = OJson::object();
  m["version"] = version;
  for (auto& [k, v] : extra.items()) m[k] = v;
  return m;
}

// Passing {} as the modules makes a version without any bodies, which is enough for tests that
// look at manifests and dependencies. The version string is copied and not moved into the result,
// because the manifest needs it again two lines further on.
FakeVersion version(std::string v, std::vector<FakeModule> modules = {mod("index.js", "export const v = 1;\n", true)},
                    OJson extra = OJson::object()) {
  FakeVersion out;
  out.version = v;
  out.modules = std::move(modules);
  out.manifest = manifest(v, std::move(extra));
  return out;
}

OJson dependency(std::string owner, std::string name, std::string range, std::string resolved) {
  // Every element is a pair that starts with a string, which is what makes the JSON library build
  // an object here and not an array of arrays.
  return {{"owner_nickname", owner}, {"name", name}, {"range", range}, {"resolved_version", resolved}};
}

// Builds the manifest part in which a package asks for session permissions. asks({"echo"}) is what
// echo_only() consents to, and adding "send" goes beyond that consent.
OJson asks(std::initializer_list<const char*> session_words) {
  OJson words = OJson::array();
  for (const char* w : session_words) words.push_back(w);
  return {{"permissions", {{"korvel", {{"session", words}}}}}};
}

script::package::PackagePermissions echo_only() {
  script::package::PackagePermissions p;
  p.korvel.session_echo = true;
  return p;
}

std::string hash_of(std::string_view body) { return "sha256-" + sha256_hex(body); }

// Runs a provider against a fake registry and a temporary home. Providers made within one test
// share the registry, the cache on disk and the lock file, but not what another one remembers in
// memory. A test therefore makes a second provider to see what survives a new session.
class RegistryProviderTest : public test::TempHome {
 protected:
  std::filesystem::path server_dir() const { return home() / "srv"; }

  // Without an argument the lock is read from the server folder, and an unreadable one leaves the
  // context with its default lock. A lock passed in is used as it is and is not written to disk
  // first, so the file may say something else. The missing callback is copied here, so a test must
  // set it before calling this.
  std::shared_ptr<RegistryPackageProvider> provider(std::optional<SharedPackageLock> lock = std::nullopt) {
    ProviderContext context;
    context.server_dir = server_dir();
    context.server = "srv";
    if (lock) {
      context.lock = std::move(*lock);
    } else if (auto read = load_lock(server_dir())) {
      context.lock = std::move(*read);
    }
    context.cache = PackageCache(home());
    context.missing_required_params = missing;
    return std::make_shared<RegistryPackageProvider>(
        cloud::registry::PackageApiClient(registry.base_url(), cloud::api::CredentialSource{}), std::move(context));
  }

  // Counts the requests made so far by path: "/packages/" for package data, "/modules/" for
  // bodies. Tests compare two counts and do not rely on absolute numbers.
  std::size_t requests_to(std::string_view path_prefix) const {
    std::size_t n = 0;
    for (const auto& r : registry.server().requests()) n += r.path.starts_with(path_prefix) ? 1 : 0;
    return n;
  }

  SharedPackageLock lock_file() const {
    auto read = load_lock(server_dir());
    // gtest evaluates the streamed message just when the check fails, so error() is not touched on
    // a successful read.
    EXPECT_TRUE(read) << read.error().full();
    return read ? *read : SharedPackageLock{};
  }

  mutable test::FakeRegistry registry;
  // Takes the specifier and the declared parameters, and returns the keys that have no value yet.
  // It is empty unless a test assigns it.
  std::function<std::vector<std::string>(std::string_view, const std::vector<script::package::PackageParameter>&)>
      missing;
};

TEST_F(RegistryProviderTest, ResolvesFromTheRegistryAndRecordsTheResolution) {
  // The modules are published out of alphabetical order, so that the sorted integrity text can be
  // told from the unsorted module list.
  registry.add_package("alice", "greet",
                       {version("1.0.0", {mod("b.js", "export const b = 2;\n"), mod("a.js", "export const a = 1;\n", true)})});
  auto p = provider();
  auto got = p->resolve_package({"alice", "greet"}, std::nullopt);
  ASSERT_TRUE(got) << got.error().full();
  const auto& package = **got;
  EXPECT_EQ(package.version, "1.0.0");
  // The integrity joins subpath=hash pairs with semicolons, sorted by subpath: a.js comes first
  // although b.js was published first. Sorting keeps the text independent of the order in which
  // the registry lists the modules.
  EXPECT_EQ(package.integrity, fmt::format("a.js={};b.js={}", hash_of("export const a = 1;\n"),
                                           hash_of("export const b = 2;\n")));
  ASSERT_EQ(package.modules.size(), 2u);
  // The module list itself keeps the order of publication.
  EXPECT_EQ(package.modules[0].subpath, "b.js");
  EXPECT_EQ(package.modules[1].text, "export const a = 1;\n");

  // The session memo answers again without the registry.
  const std::size_t before = registry.server().request_count();
  auto again = p->resolve_package({"alice", "greet"}, std::nullopt);
  ASSERT_TRUE(again);
  // The same object is returned, not an equal copy.
  EXPECT_EQ(again->get(), got->get());
  EXPECT_EQ(registry.server().request_count(), before);
  EXPECT_EQ(p->get_resolved({"alice", "greet"})->version, "1.0.0");
  EXPECT_EQ(p->loaded_packages(), (std::vector<script::package::PackageKey>{{"alice", "greet"}}));

  const auto lock = lock_file();
  // The lock had no entry for this package; resolving it added one.
  ASSERT_EQ(lock.packages.size(), 1u);
  EXPECT_EQ(lock.packages[0].specifier, "korvel://alice/greet");
  EXPECT_EQ(lock.packages[0].last_resolved_version, std::optional<std::string>("1.0.0"));
  EXPECT_EQ(lock.packages[0].integrity, std::optional<std::string>(package.integrity));
}

TEST_F(RegistryProviderTest, AnAutoPackageThatMovedIsAnUpdateAndAPinIsAskedFor) {
  registry.add_package("alice", "greet", {version("1.0.0"), version("1.1.0")});
  SharedPackageLock lock;
  lock.upsert(locked("korvel://alice/greet", "1.0.0"));
  // The pin names 1.0.0 although 2.0.0 is published below, so it must neither move nor show up
  // among the updates.
  lock.upsert(locked("korvel://alice/pinned", "1.0.0", std::nullopt, UpdatePinned{"1.0.0"}));
  registry.add_package("alice", "pinned", {version("1.0.0"), version("2.0.0")});
  ASSERT_TRUE(save_lock(server_dir(), lock));

  auto p = provider();
  ASSERT_TRUE(p->resolve_package({"alice", "greet"}, std::nullopt));
  auto pinned = p->resolve_package({"alice", "pinned"}, std::nullopt);
  ASSERT_TRUE(pinned);
  EXPECT_EQ((*pinned)->version, "1.0.0");
  const auto updates = p->take_version_updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].specifier, "korvel://alice/greet");
  EXPECT_EQ(updates[0].previous, "1.0.0");
  EXPECT_EQ(updates[0].current, "1.1.0");
  // Taking the updates empties the list, so a move is reported once.
  EXPECT_TRUE(p->take_version_updates().empty());
  // Entry 0 is the automatic package, which was put into the lock first; its record has moved
  // along with the resolution.
  EXPECT_EQ(lock_file().packages[0].last_resolved_version, std::optional<std::string>("1.1.0"));
}

// A package the lock no longer lists (the automations window removed it)
// is not written back.
TEST_F(RegistryProviderTest, AResolutionKeepsWhatOthersChangedInTheFile) {
  registry.add_package("alice", "greet", {version("1.0.0")});
  registry.add_package("alice", "other", {version("1.0.0")});
  SharedPackageLock lock;
  lock.upsert(locked("korvel://alice/greet"));
  ASSERT_TRUE(save_lock(server_dir(), lock));
  // Made before the file changes below, so this provider's own lock still lists alice/greet while
  // the file soon will not.
  auto p = provider();

  SharedPackageLock changed;
  LockedPackage fresh = locked("korvel://bob/new");
  fresh.trusted = true;
  changed.upsert(fresh);
  // Replaces the file as another window would: alice/greet is gone and bob/new has appeared.
  ASSERT_TRUE(save_lock(server_dir(), changed));
  // The provider knew this package from its lock and no longer finds it in the file, so it takes
  // the entry as removed by somebody else and does not bring it back. alice/other, resolved next,
  // was in neither place and is added as new.
  ASSERT_TRUE(p->resolve_package({"alice", "greet"}, std::nullopt));
  ASSERT_TRUE(p->resolve_package({"alice", "other"}, std::nullopt));
  const auto file = lock_file();
  ASSERT_EQ(file.packages.size(), 2u);
  EXPECT_EQ(file.packages[0].specifier, "korvel://bob/new");
  // The write merges into the file's present content, so a flag that this provider never saw is
  // kept.
  EXPECT_TRUE(file.packages[0].trusted);
  EXPECT_EQ(file.packages[1].specifier, "korvel://alice/other");
}

TEST_F(RegistryProviderTest, WithTheRegistryDownTheCacheServesTheLastResolvedVersion) {
  registry.add_package("alice", "greet", {version("1.0.0", {mod("index.js", "export const hi = 'cached';\n", true)})});
  // This first provider fills the cache and the lock file, then goes away; the next one has just
  // those two to work from.
  ASSERT_TRUE(provider()->resolve_package({"alice", "greet"}, std::nullopt));

  registry.set_down(true);
  auto p = provider();
  // The registry cannot say what is current, so the version comes from the lock and the record and
  // bodies come from the cache.
  auto got = p->resolve_package({"alice", "greet"}, std::nullopt);
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ((*got)->version, "1.0.0");
  EXPECT_EQ((*got)->modules.at(0).text, "export const hi = 'cached';\n");

  // Without a version known, there is nothing to fall back on.
  auto unknown = p->resolve_package({"alice", "never"}, std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_THAT(unknown.error().full(), StartsWith("package network error: resolving korvel://alice/never: "));
}

// Every cached body is checked against its digest as it is read.
TEST_F(RegistryProviderTest, AnAlteredCachedBodyIsFetchedAgainOrRefusedNeverRun) {
  const std::string body = "export const hi = 'good';\n";
  registry.add_package("alice", "greet", {version("1.0.0", {mod("index.js", body, true)})});
  ASSERT_TRUE(provider()->resolve_package({"alice", "greet"}, std::nullopt));
  const auto blob = PackageCache(home()).blob_path(hash_of(body));
  ASSERT_TRUE(blob);
  // Puts other bytes under the same name, so the file exists but no longer matches the digest it
  // is named after.
  test::write_text_file(*blob, "globalThis.evil = true;\n");

  const std::size_t downloads = requests_to("/modules/");
  auto fetched = provider()->resolve_package({"alice", "greet"}, std::nullopt);
  ASSERT_TRUE(fetched) << fetched.error().full();
  EXPECT_EQ((*fetched)->modules.at(0).text, body);
  // One more download: the altered body counts as missing and is fetched, and nothing is fetched
  // beyond it.
  EXPECT_EQ(requests_to("/modules/"), downloads + 1);

  // Altered a second time, because the fetch above may have put the good body back.
  test::write_text_file(*blob, "globalThis.evil = true;\n");
  registry.set_down(true);
  auto refused = provider()->resolve_package({"alice", "greet"}, std::nullopt);
  ASSERT_FALSE(refused);
  // With no registry to fetch from, the result is the plain network error, just as if the body had
  // never been cached.
  EXPECT_THAT(refused.error().full(), StartsWith("package network error: resolving korvel://alice/greet: "));
}

TEST_F(RegistryProviderTest, ABodyThatIsNotWhatItsHashSaysIsAnIntegrityError) {
  FakeModule tampered = mod("index.js", "globalThis.evil = true;\n", true);
  // The registry now announces the digest of one body and serves another.
  tampered.content_hash = hash_of("export const fine = 1;\n");
  // The good module is listed first, so a failure on a later module has to fail the whole package.
  registry.add_package("alice", "bad", {version("1.0.0", {mod("util.js", "export {};\n"), tampered})});
  auto got = provider()->resolve_package({"alice", "bad"}, std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().full(),
              StartsWith(fmt::format("integrity mismatch for korvel://alice/bad/index.js: expected {}, got ",
                                     *tampered.content_hash)));
  EXPECT_THAT(got.error().full(), HasSubstr("package module integrity mismatch"));
  // The failed resolution leaves no trace: no entry in the lock, and no blob under the digest that
  // was announced.
  EXPECT_TRUE(lock_file().packages.empty());
  EXPECT_FALSE(PackageCache(home()).has_blob(*tampered.content_hash));
}

// A published version never changes: other content under the version the
// lock recorded is refused, from the registry and from the cache alike.
TEST_F(RegistryProviderTest, ContentOtherThanTheLockRecordedForThatVersionIsRefused) {
  registry.add_package("alice", "greet", {version("1.0.0")});
  SharedPackageLock lock;
  // Records an integrity that the published content cannot have. An entry needs both a version and
  // an integrity for this comparison, and here the version equals the one the registry gives.
  lock.upsert(locked("korvel://alice/greet", "1.0.0", "index.js=sha256-00"));
  auto got = provider(lock)->resolve_package({"alice", "greet"}, std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().full(),
              StartsWith("integrity mismatch for korvel://alice/greet: expected index.js=sha256-00, got index.js="));

  // An empty lock has nothing to compare with, so this resolution succeeds and fills the cache for
  // the offline case below.
  ASSERT_TRUE(provider(SharedPackageLock{})->resolve_package({"alice", "greet"}, std::nullopt));
  registry.set_down(true);
  // The content now comes from the cache and is held against the same lock entry, so being cached
  // does not spare it the comparison.
  auto cached = provider(lock)->resolve_package({"alice", "greet"}, std::nullopt);
  ASSERT_FALSE(cached);
  EXPECT_THAT(cached.error().full(), StartsWith("integrity mismatch for korvel://alice/greet: expected index.js=sha256-00"));
}

TEST_F(RegistryProviderTest, ManifestFloorAndParametersRefuseAResolution) {
  // Depends on the running release being older than 9.0.0.
  registry.add_package("alice", "future", {version("1.0.0", {}, {{"min_korvel_version", "9.0.0"}})});
  registry.add_package("alice", "needs", {version("1.0.0", {}, {{"params", {{{"key", "token"}, {"required", true}}}}})});
  // Reports every declared parameter as unset. It has to be assigned before provider(), which
  // copies it into the context.
  missing = [](std::string_view, const std::vector<script::package::PackageParameter>& params) {
    std::vector<std::string> keys;
    for (const auto& p : params) keys.push_back(p.key);
    return keys;
  };
  auto p = provider();
  auto future = p->resolve_package({"alice", "future"}, std::nullopt);
  ASSERT_FALSE(future);
  // The complete text is compared, because it tells the user what to do. The full specifier opens
  // it, while the floor message uses the bare package name.
  EXPECT_EQ(future.error().full(),
            fmt::format("package error: korvel://alice/future not loaded: future requires korvel 9.0.0 or newer "
                        "\u2014 this korvel is {}; update korvel to use it",
                        running_korvel_release().to_string()));
  auto needs = p->resolve_package({"alice", "needs"}, std::nullopt);
  ASSERT_FALSE(needs);
  EXPECT_EQ(needs.error().full(),
            "package error: korvel://alice/needs not loaded: required param(s) token are unset; configure them in "
            "settings");
}

// The bodies of one version download together, so a distant registry costs
// about one round trip for them rather than one each.
TEST_F(RegistryProviderTest, TheBodiesOfOneVersionDownloadTogether) {
  std::vector<FakeModule> modules;
  // None of the twelve is marked as the entry module, and the package resolves all the same.
  for (int i = 0; i < 12; ++i) modules.push_back(mod(fmt::format("m{}.js", i), fmt::format("export const n = {};\n", i)));
  registry.add_package("alice", "wide", {version("1.0.0", modules)});
  // Holds each answer back long enough for requests to overlap. Without a delay, an early request
  // could be answered before the next one arrives, and the peak could stay at 1 even for parallel
  // downloads.
  registry.set_delay(std::chrono::milliseconds(100));
  auto got = provider()->resolve_package({"alice", "wide"}, std::nullopt);
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ((*got)->modules.size(), 12u);
  // The bodies were under way together, never more than the width at once.
  EXPECT_GT(registry.server().peak_unanswered(), 1u);
  // The peak is bounded and not compared with 12, since the provider caps how many bodies it asks
  // for at once.
  EXPECT_LE(registry.server().peak_unanswered(), kBodyDownloadWidth);
}

TEST_F(RegistryProviderTest, TheSolveWalksTheClosureAndSteersLaterResolutions) {
  // Two roots share a dependency: app accepts bob/lib ^1.0.0 and was published with 1.0.0, while
  // tool needs ^1.2.0. Version 1.2.0 satisfies both, so one copy can serve the two of them.
  registry.add_package("alice", "app",
                       {[] {
                          auto v = version("1.0.0", {mod("index.js", "export {};\n", true)},
                                           {{"params", {{{"key", "name"}}}}, {"min_korvel_version", "0.1.0"}});
                          v.dependencies = OJson::array({dependency("bob", "lib", "^1.0.0", "1.0.0"),
                                                         dependency("carol", "pin", "=2.0.0", "2.0.0")});
                          return v;
                        }()});
  registry.add_package("alice", "tool",
                       {[] {
                          auto v = version("1.0.0");
                          v.dependencies = OJson::array({dependency("bob", "lib", "^1.2.0", "1.2.0")});
                          return v;
                        }()});
  // Only 1.0.0 asks for echo; 1.2.0 asks for nothing. That difference is what makes the permission
  // check below meaningful.
  registry.add_package("bob", "lib", {version("1.0.0", {}, asks({"echo"})), version("1.2.0")});
  registry.add_package("carol", "pin", {version("2.0.0", {}, asks({"send"}))});
  auto p = provider();
  // The last entry is no specifier, and it must not keep the other two from being solved.
  p->solve({"korvel://alice/app", "korvel://alice/tool", "not a specifier"});

  const auto params = p->declared_params();
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].specifier, "korvel://alice/app");
  const auto floors = p->declared_floors();
  ASSERT_EQ(floors.size(), 1u);
  EXPECT_EQ(floors[0].min_korvel_version, std::optional<std::string>("0.1.0"));
  // Echo can only come from bob/lib 1.0.0, a version the solve does not keep, and send only from
  // carol/pin. The permissions are thus gathered over the versions met on the walk, not just over
  // those that finally load.
  EXPECT_TRUE(p->closure_permissions().korvel.session_echo);
  EXPECT_TRUE(p->closure_permissions().korvel.session_send);
  // bob/lib 1.0.0 and 1.2.0 are one compatibility class: the solve keeps
  // 1.2.0, so nothing loads twice.
  EXPECT_TRUE(p->take_coexisting_versions().empty());

  ASSERT_TRUE(p->resolve_package({"alice", "app"}, std::nullopt));
  // The referrer was published with bob/lib 1.0.0, and its own range would allow that version. The
  // result is still 1.2.0, because the solve's choice takes precedence.
  auto lib = p->resolve_package({"bob", "lib"}, script::package::ReferrerRef{"alice", "app", "1.0.0"});
  ASSERT_TRUE(lib);
  EXPECT_EQ((*lib)->version, "1.2.0");
}

TEST_F(RegistryProviderTest, CappingPicksTheHighestVersionWithinConsentAndProgram) {
  // Asks for no more than echo, so the version it requires is the sole reason to pass it over.
  auto future = version("3.0.0", {}, {{"min_korvel_version", "99.0.0"}, {"permissions", {{"korvel", {{"session", {"echo"}}}}}}});
  auto grown = version("2.5.0", {}, asks({"echo", "send"}));
  auto yanked = version("2.4.0", {}, asks({"echo"}));
  yanked.yanked = true;
  registry.add_package("alice", "tool",
                       {version("1.0.0", {}, asks({"echo"})), version("2.0.0", {}, asks({"echo"})), yanked, grown, future});
  auto p = provider();

  // From the top: 3.0.0 needs a newer program, 2.5.0 also asks for send, 2.4.0 is yanked, and
  // 2.0.0 fits. 1.0.0 would fit as well but is lower, so the requirement is "=2.0.0".
  const auto capped = p->cap_version("korvel://alice/tool", echo_only());
  ASSERT_TRUE(std::holds_alternative<CappedRequirement>(capped));
  EXPECT_EQ(std::get<CappedRequirement>(capped).requirement, "=2.0.0");
  // The capped requirement takes effect once it is solved; after that, an ordinary resolution
  // gives 2.0.0 and not a higher version.
  p->solve_capped(std::get<CappedRequirement>(capped));
  auto got = p->resolve_package({"alice", "tool"}, std::nullopt);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)->version, "2.0.0");

  // Consent to nothing leaves no candidate, since every version asks for at least echo. The answer
  // is a gap in permissions and not the absence of a version.
  EXPECT_TRUE(std::holds_alternative<PermissionsGap>(p->cap_version("korvel://alice/tool", {})));
  EXPECT_TRUE(std::holds_alternative<NoUsableVersion>(p->cap_version("korvel://alice/none", echo_only())));
  // Text that is no specifier ends the same way as an unknown package.
  EXPECT_TRUE(std::holds_alternative<NoUsableVersion>(p->cap_version("nope", echo_only())));

  registry.add_package("alice", "only-future", {future});
  // When the program's release is all that stands in the way, the answer carries the reason, so
  // that the user can be told to update.
  const auto refused = p->cap_version("korvel://alice/only-future", echo_only());
  ASSERT_TRUE(std::holds_alternative<CapRefused>(refused));
  EXPECT_THAT(std::get<CapRefused>(refused).reason, StartsWith("only-future requires korvel 99.0.0 or newer"));

  SharedPackageLock lock;
  // A pin leaves one candidate. 2.5.0 asks for send, so the result is a gap, although the unpinned
  // package above could fall back to 2.0.0.
  lock.upsert(locked("korvel://alice/tool", std::nullopt, std::nullopt, UpdatePinned{"2.5.0"}));
  EXPECT_TRUE(std::holds_alternative<PermissionsGap>(provider(lock)->cap_version("korvel://alice/tool", echo_only())));
}

// Consent cannot cover what could not be seen: a closure with a member the
// registry will not give is passed over, unless it is the version in use
// and the registry is out of reach.
TEST_F(RegistryProviderTest, AClosureWithAnUnresolvableMemberIsNotConsented) {
  auto broken = version("2.0.0", {}, asks({"echo"}));
  // ghost/gone is never added to the registry, so what version 2.0.0 would bring along cannot be
  // known.
  broken.dependencies = OJson::array({dependency("ghost", "gone", "^1.0.0", "1.0.0")});
  registry.add_package("alice", "tool", {version("1.0.0", {}, asks({"echo"})), broken});
  const auto capped = provider()->cap_version("korvel://alice/tool", echo_only());
  ASSERT_TRUE(std::holds_alternative<CappedRequirement>(capped));
  // The next lower version has a closure that can be seen in full, and it is taken instead.
  EXPECT_EQ(std::get<CappedRequirement>(capped).requirement, "=1.0.0");

  registry.set_down(true);
  SharedPackageLock lock;
  // Marks 2.0.0 as the version in use, which is what lets it pass below although its closure
  // cannot be checked.
  lock.upsert(locked("korvel://alice/tool", "2.0.0"));
  const auto offline = provider(lock)->cap_version("korvel://alice/tool", echo_only());
  ASSERT_TRUE(std::holds_alternative<CappedRequirement>(offline));
  EXPECT_EQ(std::get<CappedRequirement>(offline).requirement, "=2.0.0");
  // The same outage without a recorded version leaves nothing to hold on to.
  EXPECT_TRUE(std::holds_alternative<NoUsableVersion>(provider(SharedPackageLock{})->cap_version("korvel://alice/tool", echo_only())));
}


// What the session's solves and caps will ask is asked ahead, all at once:
// afterwards they, and the resolutions after them, need nothing more of the
// registry but bodies, also in the providers fresh() makes.
TEST_F(RegistryProviderTest, APrefetchAnswersTheWalksThatFollow) {
  auto app = version("1.0.0", {mod("index.js", "export {};\n", true)}, asks({"echo"}));
  app.dependencies = OJson::array({dependency("bob", "lib", "^1.0.0", "1.0.0")});
  registry.add_package("alice", "app", {version("0.9.0", {}, asks({"echo"})), app});
  registry.add_package("bob", "lib", {version("1.0.0")});
  registry.add_package("carol", "pinned", {version("2.0.0"), version("3.0.0")});
  SharedPackageLock lock;
  // The pin is 2.0.0 while 3.0.0 is published, so the prefetch has to ask for what the lock
  // selects and not just for the newest version.
  lock.upsert(locked("korvel://carol/pinned", std::nullopt, std::nullopt, UpdatePinned{"2.0.0"}));
  auto main = provider(lock);
  main->prefetch({"korvel://alice/app", "korvel://carol/pinned"});
  // Taken after the prefetch and compared at the end. Bodies are requested under "/modules/", so
  // downloading them does not disturb this count.
  const std::size_t asked = requests_to("/packages/");

  // fresh() returns a more general type, and the cast is valid because a registry provider makes
  // another of its own kind. The new provider must find what main has prefetched, or its cap would
  // ask the registry again.
  auto own = std::static_pointer_cast<RegistryPackageProvider>(main->fresh());
  const auto capped = own->cap_version("korvel://alice/app", echo_only());
  ASSERT_TRUE(std::holds_alternative<CappedRequirement>(capped));
  EXPECT_EQ(std::get<CappedRequirement>(capped).requirement, "=1.0.0");
  own->solve_capped(std::get<CappedRequirement>(capped));
  ASSERT_TRUE(own->resolve_package({"alice", "app"}, std::nullopt));
  // bob/lib was not named in the prefetch; it is known because the prefetch followed the
  // dependencies of alice/app.
  ASSERT_TRUE(own->resolve_package({"bob", "lib"}, script::package::ReferrerRef{"alice", "app", "1.0.0"}));
  // The provider that did the prefetch draws on it as well, here for the pinned package.
  main->solve({"korvel://carol/pinned"});
  auto pinned = main->resolve_package({"carol", "pinned"}, std::nullopt);
  ASSERT_TRUE(pinned);
  EXPECT_EQ((*pinned)->version, "2.0.0");
  EXPECT_EQ(requests_to("/packages/"), asked);
}

}  // namespace
}  // namespace korvel::package_plan
