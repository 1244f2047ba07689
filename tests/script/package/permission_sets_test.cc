/*
 * Checks the operations on sets of package permissions: splitting host entries, normalising paths,
 * deciding whether a list of grants covers an entry, and merging, subtracting and comparing whole
 * sets. Hand-written tables fix the single rules first. The last test then draws random pairs of
 * sets and holds the operations against one another, so a rule changed in one of them but not in
 * its counterpart shows up there.
 */
#include <random>

#include <gtest/gtest.h>

#include "base/json/json_strict.h"
#include "script/package/permissions.h"

namespace korvel::script::package {
namespace {

PackagePermissions net(std::vector<std::string> hosts) {
  PackagePermissions p;
  p.net = std::move(hosts);
  return p;
}

TEST(PackagePermissions, SplitsHostAndPortAtTheLastColon) {
  struct Row {
    const char* entry;
    const char* host;
    std::optional<std::uint16_t> port;
  };
  // Blanks are trimmed, letters lowered and leading zeros accepted, so " Example.COM:0443 " gives
  // example.com and 443. If what follows the last colon is no port number, as in "a:8x" or the too
  // large "a:65536", the whole entry is the host and there is no port. Brackets keep the colons of
  // an IPv6 address apart from the port; without them the last group of fe80::1 is read as port 1.
  const Row rows[] = {
      {" Example.COM:0443 ", "example.com", 443}, {"a:+80", "a", 80},        {"a:", "a:", std::nullopt},
      {"a:+", "a:+", std::nullopt},               {"a:-1", "a:-1", std::nullopt}, {"a:65536", "a:65536", std::nullopt},
      {"[::1]:8080", "[::1]", 8080},               {"fe80::1", "fe80:", 1},     {"a:8x", "a:8x", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto [host, port] = split_host_port(row.entry);
    EXPECT_EQ(host, row.host) << row.entry;
    EXPECT_EQ(port, row.port) << row.entry;
  }
}

TEST(PackagePermissions, NormalisesPathKeys) {
  // A ".." takes away the segment before it. In "a/../../b" the first one cancels a and the second
  // has nothing left to cancel, so it stays and gives "../b". A rooted path cannot climb above its
  // root, hence "/../x" becomes "/x". Backslashes turn into slashes, and "~" is kept unexpanded.
  const std::pair<const char*, const char*> rows[] = {{"/", "/"},         {".", ""},           {"./", ""},
                                                      {"/a/./b/", "/a/b"}, {"a/../../b", "../b"}, {"/../x", "/x"},
                                                      {"C:\\Data\\x", "C:/Data/x"}, {" ~/x ", "~/x"}};
  for (const auto& [entry, key] : rows) EXPECT_EQ(normalize_path_key(entry), key) << entry;
}

// A host grant without a port covers any port of that host, while one with a port covers that port
// alone and not the bare host. The "*" is no wildcard: "*.example.com" does not cover
// a.example.com. "A:99999" has no valid port, so it is compared as a whole, with case ignored.
TEST(PackagePermissions, CoversEntriesByKind) {
  struct Row {
    EntryKind kind;
    std::vector<std::string> grants;
    const char* entry;
    bool covered;
  };
  // Paths are compared by whole segments after normalising: a/b covers a/b/c but not a/bc, and
  // "a/./b/../b/c" is a/b/c. A relative entry is never under a rooted grant here, nor the reverse,
  // so "/" does not cover "etc".
  const Row rows[] = {
      {EntryKind::Host, {"example.com"}, "example.com:8080", true},
      {EntryKind::Host, {"example.com"}, " EXAMPLE.com ", true},
      {EntryKind::Host, {"example.com:80"}, "example.com:81", false},
      {EntryKind::Host, {"example.com:80"}, "example.com", false},
      {EntryKind::Host, {"*.example.com"}, "a.example.com", false},
      {EntryKind::Host, {"A:99999"}, "a:99999", true},
      {EntryKind::Host, {}, "a", false},
      {EntryKind::Path, {"/"}, "/etc/passwd", true},
      {EntryKind::Path, {"/"}, "etc", false},
      {EntryKind::Path, {"a/b"}, "a/b/c", true},
      {EntryKind::Path, {"a/b"}, "a/bc", false},
      {EntryKind::Path, {"a\\b"}, "a/./b/../b/c", true},
      {EntryKind::Path, {"."}, "", true},
      {EntryKind::Path, {"."}, "/x", false},
      {EntryKind::Path, {}, "$DATA/../x", true},
      {EntryKind::Path, {"$DATA/../x"}, "x", false},
      {EntryKind::Path, {"$DATA"}, "$DATA/maps", true},
      {EntryKind::Path, {"$DATA"}, "/tmp", false},
      {EntryKind::Env, {"home"}, "HOME", false},
      {EntryKind::Env, {" HOME"}, "HOME ", true},
  };
  // Environment names, unlike hosts, keep their case: "home" does not cover HOME. Blanks around a
  // name are still ignored.
  for (const auto& row : rows) {
    EXPECT_EQ(covered_by(row.kind, row.grants, row.entry), row.covered)
        << static_cast<int>(row.kind) << " " << row.entry;
  }
}

TEST(PackagePermissions, MergesAsAUnion) {
  PackagePermissions self = net({"a", "a", "B"});
  self.import_policy = ImportPolicy::Registries;
  self.korvel.session_send = true;
  PackagePermissions other = net({"b", "a", "c", "c"});
  other.env = {"HOME"};
  other.import_policy = ImportPolicy::Any;
  other.korvel.gmcp_send = true;

  PackagePermissions same = self;
  // Merging an equal set changes nothing, and the doubled "a" that was already there is not
  // collapsed either.
  same.merge(self);
  EXPECT_EQ(same, self);

  self.merge(other);
  // Entries are compared by their exact text when merging. The "a" of the other set is skipped,
  // "b" is added although "B" is present, and the doubled "c" goes in once.
  EXPECT_EQ(self.net, (std::vector<std::string>{"a", "a", "B", "b", "c"}));
  EXPECT_EQ(self.env, std::vector<std::string>{"HOME"});
  EXPECT_EQ(self.import_policy, ImportPolicy::Any);
  EXPECT_TRUE(self.korvel.session_send && self.korvel.gmcp_send);
}

TEST(PackagePermissions, AddedSinceKeepsWhatIsNew) {
  PackagePermissions now = net({"Host.example", "host.EXAMPLE", "old:1"});
  now.read = {"/a/b", "/c"};
  now.write = {"/a/b"};
  now.import_policy = ImportPolicy::Registries;
  now.korvel.session_send = true;
  now.korvel.session_echo = true;
  PackagePermissions before = net({"old"});
  before.read = {"/a"};
  before.import_policy = ImportPolicy::Any;
  before.korvel.session_echo = true;

  const PackagePermissions added = now.added_since(before);
  // Both spellings fold to one host, so just the first is kept. "old:1" is no news, because the
  // earlier "old" without a port already covers it.
  EXPECT_EQ(added.net, std::vector<std::string>{"Host.example"});
  EXPECT_EQ(added.read, std::vector<std::string>{"/c"});
  EXPECT_EQ(added.write, std::vector<std::string>{"/a/b"});  // read grants never cover writes
  // Registries is narrower than the Any held before, so nothing is new and the field falls back to
  // None.
  EXPECT_EQ(added.import_policy, ImportPolicy::None);
  EXPECT_TRUE(added.korvel.session_send);
  EXPECT_FALSE(added.korvel.session_echo);

  // With the two policies swapped the step from Registries to Any is a widening and must be
  // reported.
  now.import_policy = ImportPolicy::Any;
  before.import_policy = ImportPolicy::Registries;
  EXPECT_EQ(now.added_since(before).import_policy, ImportPolicy::Any);
}

// Random sets drawn from a small pool of entries that cover each other in
// every way the rules allow, so both answers come up often.
PackagePermissions random_set(std::mt19937& rng) {
  static const std::vector<std::string> kHosts = {"a", "A:80", "a:80", "a:81", " b ", "b:65536", "[::1]:1", "c"};
  static const std::vector<std::string> kPaths = {"/",   "/a",  "/a/b", "a",   "a/b/..", ".",
                                                  " ",   "$DATA", "$DATA/x", "$DATA/../y", "\\a\\b", "/ab"};
  static const std::vector<std::string> kEnv = {"HOME", "home", " HOME", "PATH"};
  const auto pick = [&](const std::vector<std::string>& pool) {
    std::vector<std::string> out;
    // Lists of zero to two entries are drawn with repetition, so empty lists and duplicates both
    // occur. Plain remainders of the generator are used instead of a standard distribution, whose
    // results may differ between libraries.
    const int n = static_cast<int>(rng() % 3);
    for (int i = 0; i < n; ++i) out.push_back(pool[rng() % pool.size()]);
    return out;
  };
  PackagePermissions p;
  p.net = pick(kHosts);
  p.read = pick(kPaths);
  p.write = pick(kPaths);
  p.env = pick(kEnv);
  // The remainder is 0 to 2, so this reaches the policies only while they are numbered from 0
  // without gaps.
  p.import_policy = static_cast<ImportPolicy>(rng() % 3);
  p.korvel.session_send = rng() % 4 == 0;
  p.korvel.mapper_write = rng() % 4 == 0;
  p.korvel.gmcp_send = rng() % 4 == 0;
  return p;
}

TEST(PackagePermissions, IsWithinExactlyWhenNothingIsAdded) {
  // A fixed seed gives the same 20000 pairs on each run, so the count compared with 200 at the end
  // does not vary.
  std::mt19937 rng(47);
  int within = 0;
  for (int i = 0; i < 20000; ++i) {
    const PackagePermissions a = random_set(rng);
    const PackagePermissions b = random_set(rng);
    const bool is_within = a.is_within(b);
    within += is_within;
    // Two separately asked questions must have one answer. The first pair that disagrees stops the
    // test and is printed as JSON, ready to be turned into a table row.
    ASSERT_EQ(is_within, a.added_since(b).is_empty())
        << "a: " << dump_json(permissions_to_json(a)) << "\nb: " << dump_json(permissions_to_json(b));
    // A union always holds both sides.
    PackagePermissions both = a;
    both.merge(b);
    ASSERT_TRUE(a.is_within(both) && b.is_within(both));
  }
  EXPECT_GT(within, 200);  // the pool really exercises the "within" side
}

}  // namespace
}  // namespace korvel::script::package
