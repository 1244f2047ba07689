/*
 * Exercises loading, listing, updating and validating servers, where a server is a directory in
 * the home holding a server.json. Loading creates the missing subdirectories, listing creates
 * nothing, and updating requires the directory to exist. The parser and the validator are also
 * tested on their own, since some values parse but are then refused. Errors are checked at more
 * than one level, because the outer message gives the context and the cause gives the reason.
 * Listing reports bad entries only on stderr, so those tests capture it.
 */
#include "core/config/server.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Tests write server.json by hand rather than through the code under test, which lets them plant
// files that update_server would refuse.
class ServerTest : public test::TempHome {
 protected:
  // Makes no directory first, so it counts on write_text_file to create the server's directory.
  void write_server(const std::string& name, std::string_view json) {
    test::write_text_file(home() / name / "server.json", json);
  }
};

TEST_F(ServerTest, MinimalConfigLoadsWithDefaultsAndWritesBackTwoKeys) {
  // The keys stand in the opposite order from the one written later, and "extra" is unknown;
  // neither stops the load.
  write_server("aard", R"({"port": 4000, "host": "aardmud.org", "extra": {"x": 1}})");
  auto server = load_server(korvel_home(), "aard");
  ASSERT_TRUE(server) << server.error().full();
  EXPECT_EQ(server->name, "aard");
  EXPECT_EQ(server->directory, home() / "aard");
  EXPECT_EQ(server->config, (ServerConfig{"aardmud.org", 4000, {}, false}));
  // These directories did not exist before, so loading must have made them.
  for (auto sub : kServerSubdirs) EXPECT_TRUE(fs::is_directory(home() / "aard" / sub)) << sub;

  ASSERT_TRUE(update_server(korvel_home(), "aard", server->config));
  // Writing back puts host before port, leaves out the two trust settings while they hold their
  // defaults, and drops the unknown key.
  EXPECT_EQ(test::read_text_file(home() / "aard" / "server.json"),
            "{\n  \"host\": \"aardmud.org\",\n  \"port\": 4000\n}");
}

TEST_F(ServerTest, TrustSettingsRoundTrip) {
  write_server("m", R"({"host": "h", "port": 1})");
  // The mixed-case host must come back as typed: matching ignores case, but storage does not
  // rewrite it.
  const ServerConfig config{"mud.example", 23, {"Example.COM", "wiki.example"}, true};
  auto updated = update_server(korvel_home(), "m", config);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->config, config);
  EXPECT_EQ(test::read_text_file(home() / "m" / "server.json"),
            "{\n  \"host\": \"mud.example\",\n  \"port\": 23,\n  \"trusted_link_hosts\": [\n    \"Example.COM\",\n    "
            "\"wiki.example\"\n  ],\n  \"trust_all_links\": true\n}");
  auto loaded = load_server(korvel_home(), "m");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->config, config);
}

// Parsing catches wrong types, missing or repeated keys and numbers outside the port's type;
// validation catches values that fit the type but make no sense. So port 70000 fails to parse,
// while port 0 parses and is then refused. Validation gathers its findings, joined by "; ",
// instead of stopping at the first.
TEST(ServerConfigTest, ParsingAndValidation) {
  struct Case {
    const char* text;
    const char* parse_error;     // substring, or nullptr when it parses
    const char* validate_error;  // whole message, or nullptr when valid
  } cases[] = {
      {R"({"host": "h", "port": 0})", nullptr, "port: Port must be between 1 and 65535"},
      {R"({"host": "", "port": 0})", nullptr, "host: Host cannot be empty; port: Port must be between 1 and 65535"},
      {R"({"host": " ", "port": 1})", nullptr, nullptr},
      {R"({"host": "h", "port": 70000})", "70000", nullptr},
      {R"({"host": "h", "port": -1})", "-1", nullptr},
      {R"({"host": "h"})", "missing field `port`", nullptr},
      {R"({"port": 1})", "missing field `host`", nullptr},
      {R"({"host": "h", "port": 1, "port": 2})", "duplicate field `port`", nullptr},
      {R"({"host": "h", "port": "23"})", "port", nullptr},
      {R"({"host": "h", "port": 1, "trust_all_links": "yes"})", "trust_all_links", nullptr},
      {R"(["h", 1])", "expected struct ServerConfig", nullptr},
      {R"({"host": "h", "port": 1} x)", "syntax error", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_server_config(c.text);
    if (c.parse_error != nullptr) {
      ASSERT_FALSE(parsed);
      EXPECT_THAT(parsed.error().message(), HasSubstr(c.parse_error));
      // A text that did not parse leaves no config to validate.
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error().message();
    auto valid = parsed->validate();
    if (c.validate_error == nullptr) {
      EXPECT_TRUE(valid);
    } else {
      ASSERT_FALSE(valid);
      EXPECT_EQ(valid.error().message(), c.validate_error);
    }
  }
}

// A link host is trusted when it equals a listed host, ignoring ASCII case. There is no matching
// of subdomains, no stripping of a port and no trimming.
TEST(ServerConfigTest, LinkTrust) {
  ServerConfig c{"h", 1, {"Wiki.Example.com"}, false};
  EXPECT_TRUE(c.allows_server_link("wiki.example.com"));
  EXPECT_TRUE(c.allows_server_link("WIKI.EXAMPLE.COM"));
  EXPECT_FALSE(c.allows_server_link("sub.wiki.example.com"));
  EXPECT_FALSE(c.allows_server_link("wiki.example.com:8080"));
  EXPECT_FALSE(c.allows_server_link(" wiki.example.com"));
  // A link without a host can match no entry, so it is allowed only when trust_all_links is set,
  // as shown below.
  EXPECT_FALSE(c.allows_server_link(std::nullopt));
  EXPECT_FALSE(ServerConfig{}.allows_server_link("x"));
  // The flag overrides the list, both for hosts that are not on it and for links that have none.
  c.trust_all_links = true;
  EXPECT_TRUE(c.allows_server_link(std::nullopt));
  EXPECT_TRUE(c.allows_server_link("anything.example"));
}

TEST_F(ServerTest, LoadFailuresCarryTheirContext) {
  auto missing = load_server(korvel_home(), "ghost");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), fmt::format("Looked in directory: {}", (home() / "ghost").string()));
  // Fatal, because the next line follows the pointer.
  ASSERT_NE(missing.error().cause(), nullptr);
  EXPECT_EQ(missing.error().cause()->message(), "Server 'ghost' not found");

  // A file with the server's name gets its own message rather than "not found".
  test::write_text_file(home() / "plain", "x");
  auto file = load_server(korvel_home(), "plain");
  ASSERT_FALSE(file);
  EXPECT_THAT(file.error().message(), HasSubstr("Path for server 'plain' exists but is not a directory: "));

  // The directory exists but has no server.json, so the outer message names the server and the
  // read failure sits further down the chain.
  fs::create_directories(home() / "noconfig");
  auto noconfig = load_server(korvel_home(), "noconfig");
  ASSERT_FALSE(noconfig);
  EXPECT_EQ(noconfig.error().message(), "Failed to load config for server 'noconfig'");
  EXPECT_THAT(noconfig.error().full(), HasSubstr("Failed to read server config file: "));

  // The file parses, so this shows that loading also validates.
  write_server("bad", R"({"host": "", "port": 0})");
  auto bad = load_server(korvel_home(), "bad");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().full(), HasSubstr("Server config validation failed: "));
  EXPECT_THAT(bad.error().full(), HasSubstr("Host cannot be empty"));
}

TEST_F(ServerTest, NamesThatAreNotOnePathComponentAreRefused) {
  write_server("real", R"({"host": "h", "port": 1})");
  // Joined to the home, "." is the home itself, ".." its parent, and the last two reach through a
  // separator. The config passed to update_server is valid, so a refusal cannot come from
  // validation.
  for (const char* name : {"", ".", "..", "../real", "real/profiles"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(load_server(korvel_home(), name));
    EXPECT_FALSE(update_server(korvel_home(), name, ServerConfig{"h", 1, {}, false}));
  }
}

TEST_F(ServerTest, ListSkipsBadEntriesWithWarnings) {
  write_server("good", R"({"host": "g", "port": 1})");
  write_server("broken", R"({"host": "g"})");
  // A directory without server.json is taken for a broken server and warned about, unlike the
  // program's own folders below.
  fs::create_directories(home() / "stray");
  // The program's own folders are not servers and are passed over quietly.
  for (const char* own : {"maps", "caches", "cache"}) fs::create_directories(home() / own / "sub");
  // A plain file in the home is not a candidate server and causes no warning.
  test::write_text_file(home() / "settings.json", "{}");
  ::testing::internal::CaptureStderr();
  auto servers = list_servers(korvel_home());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(servers);
  ASSERT_EQ(servers->size(), 1u);
  EXPECT_EQ(servers->front().name, "good");
  // load_server would have created logs here; listing must leave the directory as it found it.
  EXPECT_FALSE(fs::exists(home() / "good" / "logs")) << "listing creates nothing";
  // The two warnings differ in their reason: "broken" was read but lacks a port, while "stray" had
  // nothing to read.
  EXPECT_THAT(err, HasSubstr("Warning: Skipping server 'broken'. Failed to load config: Failed to parse server config file: "));
  EXPECT_THAT(err, HasSubstr("Warning: Skipping server 'stray'. Failed to load config: Failed to read server config file: "));
  EXPECT_THAT(err, ::testing::Not(HasSubstr("'maps'")));
  EXPECT_THAT(err, ::testing::Not(HasSubstr("'caches'")));
  EXPECT_THAT(err, ::testing::Not(HasSubstr("'cache'")));
  EXPECT_THAT(err, ::testing::Not(HasSubstr("settings.json")));
}

// However a server fails to load, it is skipped with a warning naming it,
// and every other server is still listed.
TEST_F(ServerTest, OneUnloadableServerHidesNoOther) {
  // Bad entries stand between two good names, so a listing that stopped at a failure would be
  // likely to lose one of them.
  write_server("a-good", R"({"host": "a", "port": 1})");
  write_server("z-good", R"({"host": "z", "port": 2})");
  fs::create_directories(home() / "config-is-a-directory" / "server.json");
  write_server("not-json", "{");
  // The byte 0xFF never occurs in valid UTF-8, so the text is refused even though its JSON
  // structure is complete.
  write_server("bad-utf8", "{\"host\": \"\xff\", \"port\": 1}");
  fs::create_directories(home() / "unreadable");
  test::write_text_file(home() / "unreadable" / "server.json", R"({"host": "u", "port": 1})");
  fs::permissions(home() / "unreadable" / "server.json", fs::perms::none);
  // One link points at nothing and the other at itself, so resolving either gives a file system
  // error. Neither may end the listing.
  fs::create_directory_symlink(home() / "nowhere", home() / "dangling");
  fs::create_directory_symlink(home() / "loop", home() / "loop");

  ::testing::internal::CaptureStderr();
  auto servers = list_servers(korvel_home());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(servers) << servers.error().full();
  std::vector<std::string> names;
  for (const auto& s : *servers) names.push_back(s.name);
  // Directories are read in no fixed order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  if (::geteuid() == 0) {
    // Permissions do not stop root.
    EXPECT_EQ(names, (std::vector<std::string>{"a-good", "unreadable", "z-good"}));
  } else {
    EXPECT_EQ(names, (std::vector<std::string>{"a-good", "z-good"}));
    EXPECT_THAT(err, HasSubstr("Warning: Skipping server 'unreadable'."));
  }
  // The two broken links are left out on purpose: the test requires only that they are not listed,
  // not that they are warned about.
  for (const char* bad : {"config-is-a-directory", "not-json", "bad-utf8"}) {
    EXPECT_THAT(err, HasSubstr(fmt::format("Warning: Skipping server '{}'.", bad)));
  }
}

TEST_F(ServerTest, UpdateValidatesFirstAndNeedsAnExistingDirectory) {
  write_server("m", R"({"host": "h", "port": 1})");
  // Port 0 is refused by validation before anything is written.
  auto invalid = update_server(korvel_home(), "m", ServerConfig{"h", 0, {}, false});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "Invalid new configuration provided for server 'm'");
  // The planted text is on one line while update_server writes indented text, so any rewrite, even
  // with the same values, would show here.
  EXPECT_EQ(test::read_text_file(home() / "m" / "server.json"), R"({"host": "h", "port": 1})");

  // Updating does not create a server: without its directory it fails, and the cause names the
  // server.
  auto missing = update_server(korvel_home(), "gone", ServerConfig{"h", 1, {}, false});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), HasSubstr("Looked for directory: "));
  EXPECT_EQ(missing.error().cause()->message(), "Server 'gone' not found for update");
}

TEST_F(ServerTest, LoadRecreatesMissingSubdirectories) {
  write_server("m", R"({"host": "h", "port": 1})");
  // The first load creates the subdirectories; removing two and loading again shows that they are
  // checked on each load, not only on the first.
  ASSERT_TRUE(load_server(korvel_home(), "m"));
  fs::remove_all(home() / "m" / "logs");
  fs::remove_all(home() / "m" / "modules");
  ASSERT_TRUE(load_server(korvel_home(), "m"));
  EXPECT_TRUE(fs::is_directory(home() / "m" / "logs"));
  EXPECT_TRUE(fs::is_directory(home() / "m" / "modules"));

  fs::remove_all(home() / "m" / "maps");
  // A file named "maps" blocks the directory of that name. The whole load fails, and the error
  // must name maps although logs is missing too.
  test::write_text_file(home() / "m" / "maps", "in the way");
  fs::remove_all(home() / "m" / "logs");
  auto blocked = load_server(korvel_home(), "m");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "Failed to ensure subdirectories for server 'm'");
  EXPECT_THAT(blocked.error().full(), HasSubstr("Failed to create subdirectory 'maps' in "));
}

}  // namespace
}  // namespace korvel::config
