/*
 * Checks how the plan for a session's scripts and packages is worked out from a server folder, and
 * what planning changes on disk. Most tests write a lock file, cached packages or old mirror
 * folders under a temporary home, call build_isolate_plan, then compare both the returned plan and
 * the folders left behind. The lock and the cache must be in place before that call, because one
 * call reads them, refreshes the mirror and removes stale mirror folders. The remaining tests feed
 * tables to the helpers that choose entry files and block packages with unset parameters, and run
 * two sessions on one folder at once.
 */
#include "core/package_plan/isolate_plan.h"

#include <algorithm>
#include <sys/stat.h>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "core/package_plan/sandbox.h"
#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text_file;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

struct Module {
  std::string subpath;
  std::string body;
};

class IsolatePlanTest : public ::testing::Test {
 protected:
  // The folder name has to match the server name that request() passes, or the plan would look at
  // a different folder from the one the tests fill.
  fs::path server() const { return home_.path() / "mud"; }
  // The path holds no version, so a package has one mirror folder, which is brought up to date in
  // place when the version changes.
  fs::path mirror(std::string_view owner, std::string_view name) const {
    return server() / ".korvel" / "packages" / std::string(owner) / std::string(name);
  }
  PlanRequest request() const { return {home_.path(), "mud", std::nullopt}; }

  // The entries are pasted as they are between the brackets of the packages array, so callers
  // write whole JSON objects separated by commas. That also lets a test write entries the program
  // would refuse.
  void write_lock(std::string_view entries) const {
    write_text_file(server() / "korvel.lock.json", std::string(R"({"packages": [)") + std::string(entries) + "]}");
  }

  // Caches a registry package version; bodies left empty stay out of the blob store.
  void cache_package(const PackageKey& key, std::string version, std::optional<std::string> entry,
                     const std::vector<Module>& modules) const {
    const PackageCache cache(home_.path());
    CachedResolution record;
    record.version = version;
    record.integrity = "sha256-0";
    record.manifest.version = version;
    // Without an entry the plan has to fall back on the package's index file.
    record.manifest.entry = std::move(entry);
    for (const auto& m : modules) {
      // A module without a body is hashed by its subpath, so each missing module has a hash of its
      // own instead of all of them sharing the hash of empty text.
      const std::string hash = "sha256-" + sha256_hex(m.body.empty() ? m.subpath : m.body);
      if (!m.body.empty()) {
        // A failed ASSERT here leaves only this helper; the test that called it carries on with
        // the package half cached.
        ASSERT_TRUE(cache.write_blob(hash, m.body));
      }
      record.modules.push_back({m.subpath, hash});
    }
    // The record is written as a registry answer could name it, unchecked paths included.
    auto path = cache.meta_path(key, version);
    ASSERT_TRUE(path);
    write_text_file(*path, serialize_cached_resolution(record));
  }

  TempDir home_;
};

TEST_F(IsolatePlanTest, MainModulesAreTheScriptFilesOfTheModulesFolder) {
  // A server without a modules folder is an ordinary case and gives an empty list.
  EXPECT_TRUE(build_isolate_plan(request()).main_modules.empty());

  // Three of these must be left out: b.txt is no script, B.TS has its extension in capitals, and
  // notes/x.ts lies in a subfolder, which is not searched. A declaration file such as types.d.ts
  // does count.
  for (const char* name : {"a.ts", "b.txt", "c.jsx", "types.d.ts", "B.TS", "notes/x.ts", "with space.js"}) {
    write_text_file(server() / "modules" / name, "");
  }
  fs::create_symlink(server() / "modules" / "a.ts", server() / "modules" / "link.ts");
  const std::string base = "file://" + (server() / "modules").string() + "/";
  const auto plan = build_isolate_plan(request());
  // A directory listing has no set order, so the match ignores it. The entries are URLs, which is
  // why the space in the last name comes out as %20.
  EXPECT_THAT(plan.main_modules,
              UnorderedElementsAre(base + "a.ts", base + "c.jsx", base + "types.d.ts", base + "with%20space.js"));
  // The link is left out, and not in silence.
  EXPECT_THAT(plan.skipped_modules,
              ElementsAre("Module link.ts was not loaded: it is a symbolic link, and the modules folder loads only "
                          "the files kept in it"));
}

TEST_F(IsolatePlanTest, ListsEnabledPackagesByTrust) {
  // Covers the cases that decide the list: trust stated, trust left out, a disabled entry, one
  // package in two spellings, and text that is no specifier.
  write_lock(R"({"specifier": "korvel://acme/trusted", "trusted": true},
                {"specifier": "korvel://acme/boxed"},
                {"specifier": "korvel://acme/off", "enabled": false},
                {"specifier": "korvel://Acme/Tools"},
                {"specifier": "korvel://acme/tools", "trusted": true},
                {"specifier": "not-a-specifier"})");
  const auto plan = build_isolate_plan(request());
  EXPECT_THAT(plan.trusted_specifiers, ElementsAre("korvel://acme/trusted", "korvel://acme/tools"));
  // An entry without "trusted" is sandboxed, and so is one that cannot be read as a specifier. The
  // disabled package is in neither list, and both lists keep the lock's order and spelling.
  EXPECT_THAT(plan.sandboxed_specifiers, ElementsAre("korvel://acme/boxed", "korvel://Acme/Tools", "not-a-specifier"));
  // Keys are lower-cased, so Acme/Tools and acme/tools share one key, and the value held is that
  // of the trusted entry, the later of the two. The entry not-a-specifier has no key and is
  // missing here, though the list above holds it.
  EXPECT_EQ(plan.sandboxed_by_key,
            (std::map<PackageKey, bool>{
                {{"acme", "boxed"}, true}, {{"acme", "tools"}, false}, {{"acme", "trusted"}, false}}));
}

TEST_F(IsolatePlanTest, MirrorsTheEntryAndOtherDeclarationsOfCachedPackages) {
  write_lock(R"({"specifier": "korvel://acme/weather", "last_resolved_version": "1.2.0"})");
  // Each module has a different fate: the entry is mirrored, its own main.d.ts is not because the
  // source already serves for types, the unrelated declaration is mirrored, and the plain source
  // other.ts is not.
  cache_package({"acme", "weather"}, "1.2.0", "src/main.ts",
                {{"src/main.ts", "export const w = 1;\n"},
                 {"src/main.d.ts", "export declare const w: number;\n"},
                 {"types/extra.d.ts", "export type X = 1;\n"},
                 {"src/other.ts", "export {};\n"}});
  std::vector<std::string> urls;
  PlanServices services;
  services.extract_interop_handles = [&](std::string_view url, std::string_view) -> Result<script::package::InteropExtraction> {
    urls.emplace_back(url);
    script::package::InteropExtraction found;
    script::package::InteropHandle handle;
    handle.name = "weather";
    found.handles.push_back(handle);
    return found;
  };
  std::vector<InstalledPackageTypes> written_types;
  // This service must receive the same records the plan returns, for the server folder and not for
  // the mirror; both are checked here and below.
  services.ensure_script_tsconfig_in = [&](const fs::path& dir, const std::vector<InstalledPackageTypes>& types) {
    EXPECT_EQ(dir, server());
    written_types = types;
    return Status{};
  };

  const auto plan = build_isolate_plan(request(), services);
  ASSERT_EQ(plan.package_types.size(), 1u);
  const auto& types = plan.package_types[0];
  EXPECT_EQ(types.owner, "acme");
  EXPECT_EQ(types.name, "weather");
  EXPECT_EQ(types.types_subpath, "src/main.ts");
  ASSERT_EQ(types.handles.size(), 1u);
  EXPECT_EQ(types.handles[0].name, "weather");
  EXPECT_FALSE(types.local);
  EXPECT_EQ(written_types, plan.package_types);
  // Handles are read from the entry alone, once for the package. The URL carries 0.0.0 although
  // version 1.2.0 is cached, so it cannot be used to tell which version was read.
  EXPECT_THAT(urls, ElementsAre("korvel-pkg:///acme/weather/0.0.0/src/main.ts"));

  EXPECT_EQ(test::read_text_file(mirror("acme", "weather") / "src/main.ts"), "export const w = 1;\n");
  EXPECT_TRUE(fs::exists(mirror("acme", "weather") / "types/extra.d.ts"));
  EXPECT_FALSE(fs::exists(mirror("acme", "weather") / "src/main.d.ts"));
  EXPECT_FALSE(fs::exists(mirror("acme", "weather") / "src/other.ts"));
  struct stat st {};
  ASSERT_EQ(::stat((mirror("acme", "weather") / "src").c_str(), &st), 0);
  // Folders made for the mirror are open to their owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A mirror that is up to date is left alone; a damaged file is replaced.
  ASSERT_EQ(::stat((mirror("acme", "weather") / "src/main.ts").c_str(), &st), 0);
  // A file replaced through a rename gets a new inode number, so an unchanged number after the
  // second plan shows that the intact file was not replaced.
  const ino_t inode = st.st_ino;
  // Only the content differs from the cached module and the file is still there, so a check for
  // existence would miss the damage.
  write_text_file(mirror("acme", "weather") / "types/extra.d.ts", "export type X = 2;\n");
  EXPECT_EQ(build_isolate_plan(request(), services).package_types, plan.package_types);
  ASSERT_EQ(::stat((mirror("acme", "weather") / "src/main.ts").c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(test::read_text_file(mirror("acme", "weather") / "types/extra.d.ts"), "export type X = 1;\n");
}

TEST_F(IsolatePlanTest, DropsMirrorFoldersOfPackagesNoLongerMirrored) {
  write_lock(R"({"specifier": "korvel://acme/weather", "last_resolved_version": "1.0.0"},
                {"specifier": "korvel://acme/empty", "last_resolved_version": "1.0.0"})");
  cache_package({"acme", "weather"}, "1.0.0", std::nullopt, {{"index.ts", "export {};\n"}});
  cache_package({"acme", "empty"}, "1.0.0", std::nullopt, {{"index.ts", ""}});  // body not in the blob store
  write_text_file(mirror("acme", "empty") / "index.ts", "old");
  write_text_file(mirror("acme", "gone") / "index.ts", "old");
  write_text_file(server() / ".korvel" / "packages" / "acme" / "file.txt", "files stay");

  auto plan = build_isolate_plan(request());
  // The lock lists two packages but only weather can be mirrored. With its one module missing from
  // the store, acme/empty gets no record, and its old mirror is then removed like that of
  // acme/gone, which the lock does not list.
  ASSERT_EQ(plan.package_types.size(), 1u);
  EXPECT_EQ(plan.package_types[0].types_subpath, "index.ts");
  EXPECT_TRUE(fs::exists(mirror("acme", "weather") / "index.ts"));
  EXPECT_FALSE(fs::exists(mirror("acme", "empty")));
  EXPECT_FALSE(fs::exists(mirror("acme", "gone")));
  // The clean-up removes package folders; a loose file beside them in the owner folder is not a
  // package and stays.
  EXPECT_TRUE(fs::exists(server() / ".korvel" / "packages" / "acme" / "file.txt"));

  // Disabling the last package empties its folder; the owner folder stays.
  write_lock(R"({"specifier": "korvel://acme/weather", "last_resolved_version": "1.0.0", "enabled": false})");
  plan = build_isolate_plan(request());
  EXPECT_TRUE(plan.package_types.empty());
  EXPECT_FALSE(fs::exists(mirror("acme", "weather")));
  EXPECT_TRUE(fs::is_directory(server() / ".korvel" / "packages" / "acme"));
}

TEST_F(IsolatePlanTest, KeepsTheMirrorWhenTheLockCannotBeRead) {
  write_text_file(mirror("acme", "weather") / "index.ts", "kept");
  // This is valid JSON, but "trusted" holds a number where a boolean is expected, and that one
  // field makes the whole lock unreadable.
  write_text_file(server() / "korvel.lock.json", R"({"packages": [{"specifier": "korvel://a/b", "trusted": 1}]})");
  // To a caller, an unreadable lock gives the same empty lists as a lock without packages. The
  // mirror is where the two differ: cleaning up after a failed read would delete the folder of
  // every installed package, so it is left alone.
  const auto plan = build_isolate_plan(request());
  EXPECT_TRUE(plan.package_types.empty());
  EXPECT_TRUE(plan.trusted_specifiers.empty() && plan.sandboxed_specifiers.empty() && plan.sandboxed_by_key.empty());
  EXPECT_TRUE(fs::exists(mirror("acme", "weather") / "index.ts"));
}

TEST_F(IsolatePlanTest, MirrorWritesStayInsideThePackageFolder) {
  // A second temporary folder, outside the home, that shows whether anything was written through
  // the planted link.
  TempDir outside;
  write_lock(R"({"specifier": "korvel://acme/evil", "last_resolved_version": "1.0.0"})");
  cache_package({"acme", "evil"}, "1.0.0", "index.ts",
                {{"index.ts", "export {};\n"},
                 {"../../../../escape.d.ts", "x"},
                 {"/tmp/abs.d.ts", "y"},
                 {"lib/../../up.d.ts", "z"},
                 {"link/inner.d.ts", "w"}});
  // A link planted where a folder of the package should be is not followed.
  fs::create_directories(mirror("acme", "evil"));
  // The link must exist before the plan is built, so that "link/inner.d.ts" would land in the
  // outside folder if it were followed.
  fs::create_directory_symlink(outside.path(), mirror("acme", "evil") / "link");

  const auto plan = build_isolate_plan(request());
  // The refused paths do not cost the package its place: the record is made and index.ts is still
  // mirrored.
  ASSERT_EQ(plan.package_types.size(), 1u);
  EXPECT_TRUE(fs::exists(mirror("acme", "evil") / "index.ts"));
  EXPECT_FALSE(fs::exists(server() / ".korvel" / "escape.d.ts"));
  EXPECT_FALSE(fs::exists(home_.path() / "escape.d.ts"));
  // Seen from the evil folder, "lib/../../up.d.ts" goes into lib, back out and up once more, which
  // ends at acme/up.d.ts, the path spelled here.
  EXPECT_FALSE(fs::exists(mirror("acme", "up.d.ts")));
  EXPECT_FALSE(fs::exists(outside.path() / "inner.d.ts"));
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(IsolatePlanTest, LocalPackagesGiveRecordsWithoutAMirror) {
  write_lock(R"({"specifier": "korvel://local/tools"}, {"specifier": "korvel://me/kit"},
                {"specifier": "korvel://local/missing", "last_resolved_version": "1.0.0"})");
  cache_package({"local", "missing"}, "1.0.0", std::nullopt, {{"index.d.ts", "declare const x: 1;\n"}});
  PlanServices services;
  // The loader has two ways to give no package: an error, or a successful result holding nothing.
  // The second means "not there" and sends the plan on to the cache.
  services.load_local_package = [](std::string_view name) -> Result<std::optional<LocalPackage>> {
    if (name == "missing") return std::optional<LocalPackage>{};
    LocalPackage pkg;
    pkg.name = std::string(name);
    pkg.manifest.version = "0.1.0";
    if (name == "tools") {
      // The manifest names no entry and there is no index.ts, so index.js is chosen; mod.ts is not
      // a name the fallback looks for, although it is listed first.
      pkg.modules = {{"mod.ts", "export {};"}, {"index.js", "export {};"}};
    } else {
      // The entry main.ts is not among the modules, but its declaration main.d.ts is, so the
      // declaration serves for the types.
      pkg.manifest.entry = "main.ts";
      pkg.modules = {{"main.d.ts", "declare const k: 1;"}};
    }
    return std::optional<LocalPackage>(std::move(pkg));
  };
  PlanRequest req = request();
  req.nickname = "me";
  const auto plan = build_isolate_plan(req, services);
  ASSERT_EQ(plan.package_types.size(), 3u);
  // The final true marks the record as local. The third record below has false because it came
  // from the cache.
  EXPECT_EQ(plan.package_types[0], (InstalledPackageTypes{"local", "tools", "index.js", {}, true}));
  EXPECT_EQ(plan.package_types[1], (InstalledPackageTypes{"me", "kit", "main.d.ts", {}, true}));
  // A local package that is not there is looked up in the cache like any other.
  EXPECT_EQ(plan.package_types[2], (InstalledPackageTypes{"local", "missing", "index.d.ts", {}, false}));
  EXPECT_FALSE(fs::exists(mirror("local", "tools")));
}

TEST(IsolatePlanEntries, ChooseSourceAndDeclarationSubpaths) {
  struct SourceRow {
    const char* entry;
    std::vector<std::string> subpaths;
    const char* source;  // nullptr: none
  };
  // An entry counts when it is in the list and is not a declaration file; otherwise an index file
  // is tried. The order is fixed and not that of the list: index.js wins over index.jsx, and
  // index.ts over index.tsx, though each is listed second. With no index file, as with lib.ts
  // alone, there is no source.
  const SourceRow sources[] = {
      {"index.ts", {"mod.ts", "index.js"}, "index.js"},
      {"src/main.ts", {"src/main.ts", "src/main.d.ts"}, "src/main.ts"},
      {"main.ts", {}, nullptr},
      {"types.d.ts", {}, nullptr},
      {"types.d.ts", {"types.d.ts", "index.jsx", "index.js"}, "index.js"},
      {"missing.ts", {"index.tsx", "index.ts"}, "index.ts"},
      {"missing.ts", {"lib.ts"}, nullptr},
  };
  for (const auto& row : sources) {
    EXPECT_EQ(entry_source_subpath(row.entry, row.subpaths),
              row.source ? std::optional<std::string>(row.source) : std::nullopt)
        << row.entry;
  }
  struct DtsRow {
    const char* entry;
    const char* dts;
  };
  // Just the last extension is replaced, so "a.b.c" gives "a.b.d.ts". A leading dot does not start
  // an extension, which keeps ".hidden" whole, and backslashes come out as forward slashes.
  const DtsRow dts[] = {{"src/main.ts", "src/main.d.ts"}, {"index.tsx", "index.d.ts"},
                        {"lib.js", "lib.d.ts"},           {".hidden", ".hidden.d.ts"},
                        {"noext", "noext.d.ts"},          {"a.b.c", "a.b.d.ts"},
                        {"a\\b/c.ts", "a/b/c.d.ts"},      {"", ".d.ts"},
                        {"x/..", "x/x/...d.ts"}};
  for (const auto& row : dts) EXPECT_EQ(entry_dts_subpath(row.entry), row.dts) << row.entry;
  struct IsDtsRow {
    const char* subpath;
    bool dts;
  };
  // The ending is matched without regard to case and needs a name in front of it, so neither
  // "d.ts" nor ".d.ts" alone counts.
  const IsDtsRow is_dts[] = {{"a.d.ts", true}, {"types/x.D.TS", true}, {"x.ts", false},
                             {"d.ts", false},  {".d.ts", false},       {"a.d.tsx", false}};
  for (const auto& row : is_dts) EXPECT_EQ(is_dts_subpath(row.subpath), row.dts) << row.subpath;
}

TEST(IsolatePlanParams, BlocksPackagesWithUnsetRequiredParameters) {
  script::package::PackageParameter token;
  token.key = "token";
  token.required = true;
  const std::vector<std::pair<std::string, std::vector<script::package::PackageParameter>>> declared = {
      {"korvel://acme/weather", {token}}, {"korvel://acme/ok", {token}}, {"garbage", {token}}};
  std::vector<std::string> notices;
  const auto blocked = blocked_by_required_params(
      declared,
      [](std::string_view specifier, const std::vector<script::package::PackageParameter>&) -> std::vector<std::string> {
        // The callback answers with the keys that are still unset; an empty answer, as for
        // acme/ok, lets the package load.
        if (specifier == "korvel://acme/ok") return {};
        // The key region is not among the declared parameters, so finding it in the notice shows
        // that the text repeats the callback's answer and not the declarations.
        return {"token", "region"};
      },
      [&](std::string text) { notices.push_back(std::move(text)); });
  // The callback reports unset keys for "garbage" too, but that text gives no package key, so it
  // is neither blocked nor mentioned in a notice.
  EXPECT_EQ(blocked, (std::set<PackageKey>{{"acme", "weather"}}));
  EXPECT_THAT(notices, ElementsAre("[package] weather not loaded: required param(s) token, region are unset — "
                                   "configure them in settings"));
}

// Two sessions of one server plan and prune at the same time, each running
// a package that the lock does not list (installed since the other started):
// neither may delete the other's data or mirror.
TEST_F(IsolatePlanTest, ConcurrentSessionsOfOneServerLoseNoPackageData) {
  write_lock(R"({"specifier": "korvel://acme/shared", "last_resolved_version": "1.0.0"})");
  cache_package({"acme", "shared"}, "1.0.0", std::nullopt, {{"index.ts", "export {};\n"}, {"x.d.ts", "x"}});

  // One session's work, repeated: hold a lease, create data, plan, prune, then check that its own
  // folders survived. A failed ASSERT ends only the thread it happens in, since it returns from
  // this lambda.
  const auto session = [&](std::string extra, int rounds) {
    const std::vector<RunningIsolate> running = {{"acme", "shared", "1.0.0"}, {"acme", extra, "1.0.0"}};
    for (int i = 0; i < rounds; ++i) {
      // The lease must be taken before the folders are made and last until the checks are done. It
      // tells the other session's pruning that these packages are in use; the lock does not list
      // alpha or beta, so nothing else there would protect them.
      auto lease = LiveSandboxes::process().hold(server(), running);
      for (const auto& r : running) {
        auto data = create_sandbox_data_dir(server(), r.owner, r.name);
        ASSERT_TRUE(data) << data.error().full();
        write_text_file(*data / fmt::format("round-{}.txt", i), "saved");
        fs::create_directories(isolate_dir(server(), r.owner, r.name, r.version));
      }
      // Both threads build the mirror of acme/shared at the same time, so each must cope with
      // files the other is just writing.
      const auto plan = build_isolate_plan(request());
      ASSERT_EQ(plan.package_types.size(), 1u);
      // The other session's extra package is in neither the running list nor the lock passed here,
      // which makes it look like a leftover. Only the lease held in the same process says
      // otherwise.
      prune_sandbox_folders(server(), running, load_lock(server()));
      for (const auto& r : running) {
        // Only the file of this round is checked. Between two rounds this session holds no lease,
        // so the other one may prune the data saved earlier.
        ASSERT_TRUE(
            fs::exists(sandbox_storage_root(server(), r.owner, r.name) / "data" / fmt::format("round-{}.txt", i)))
            << r.name << " round " << i;
        ASSERT_TRUE(fs::exists(isolate_dir(server(), r.owner, r.name, r.version))) << r.name << " round " << i;
      }
      ASSERT_TRUE(fs::exists(mirror("acme", "shared") / "index.ts"));
    }
  };
  // The two sessions differ in their extra package and share the rest. Forty rounds each give the
  // plan and prune steps many chances to overlap.
  std::thread a(session, "alpha", 40);
  std::thread b(session, "beta", 40);
  // Both threads use the fixture and the lambda's captured references, so they must end before
  // this test returns.
  a.join();
  b.join();
}

}  // namespace
}  // namespace korvel::package_plan
