/*
 * Pins how map scopes are stored, parsed and queried: the JSON text in map-scopes.json, the
 * parser's tolerance and exact error texts, the choice between Here, Elsewhere and Everywhere, and
 * the matching of host hints to host keys. The file tests go through load and save on a temporary
 * home, while the parse tests hand strings straight to the parser. The query tests build their
 * state mostly by applying ScopeDelta values, then read it through the accessors or compare the
 * written text. Sets and equality carry most checks, so the order of inputs rarely matters, but
 * the written text must match to the byte.
 */
#include "core/config/map_scopes.h"

#include <filesystem>
#include <string>

#include <boost/uuid/string_generator.hpp>
#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::config {
namespace {

namespace fs = std::filesystem;
using test::read_text_file;
using test::write_text_file;

// The generator throws on malformed text. The constants below call this during static
// initialization, so a typo in one of their literals ends the program before any test runs.
map::AtlasId atlas(std::string_view text) { return {boost::uuids::string_generator()(std::string(text))}; }
map::AreaId area(std::string_view text) { return {boost::uuids::string_generator()(std::string(text))}; }

// In both pairs the A id sorts before the B id (0b before 9f, 11 before a0). The expected JSON
// further down relies on that, because ids are written in sorted order.
const map::AtlasId kAtlasA = atlas("0b6f2c1e-5d4a-4c3b-9a8e-7f6d5c4b3a21");
const map::AtlasId kAtlasB = atlas("9f8e7d6c-5b4a-4938-a271-605f4e3d2c1b");
const map::AreaId kAreaA = area("11111111-2222-4333-8444-555555555555");
const map::AreaId kAreaB = area("a0b1c2d3-e4f5-4a6b-8c7d-8e9fa0b1c2d3");

class MapScopesFileTest : public test::TempHome {
 protected:
  fs::path file() const { return home() / "map-scopes.json"; }

  // Loads while capturing what went to stderr.
  MapScopes load(std::string* warning) {
    ::testing::internal::CaptureStderr();
    // Load returns a plain MapScopes, so a failure shows only as empty defaults plus text on
    // stderr. GoogleTest allows one stderr capture at a time, so this helper must not be called
    // while another capture is open.
    MapScopes scopes = MapScopes::load(korvel_home());
    *warning = ::testing::internal::GetCapturedStderr();
    return scopes;
  }
};

// The fixture has to be in the writer's own layout (sorted, indented by two spaces, no newline at
// the end), since the save must reproduce it exactly.
TEST_F(MapScopesFileTest, GoldenFileRoundTripsByteForByte) {
  const std::string golden = read_text_file(fs::path(KORVEL_FIXTURES_DIR) / "map_scopes" / "map-scopes.json");
  write_text_file(file(), golden);
  std::string warning;
  const MapScopes scopes = load(&warning);
  EXPECT_EQ(warning, "");
  EXPECT_EQ(scopes.atlas_entries(kAtlasA), (HostKeySet{"Aardwolf", "Dark Realms"}));
  EXPECT_EQ(scopes.area_entries(kAreaB), (HostKeySet{"Aardwolf", "achaea", "Ümlaut MUD"}));
  EXPECT_EQ(scopes.seen_atlases.size(), 2U);
  ASSERT_TRUE(scopes.save(korvel_home()));
  EXPECT_EQ(read_text_file(file()), golden);
}

TEST_F(MapScopesFileTest, MissingOrEmptyObjectLoadsSilently) {
  std::string warning;
  EXPECT_EQ(load(&warning), MapScopes{});
  EXPECT_EQ(warning, "");
  write_text_file(file(), " {} ");
  EXPECT_EQ(load(&warning), MapScopes{});
  EXPECT_EQ(warning, "");
  ASSERT_TRUE(MapScopes{}.save(korvel_home()));
  // The first three members are written even when empty, whereas an empty seen_areas is left out
  // altogether.
  EXPECT_EQ(read_text_file(file()), "{\n  \"atlases\": {},\n  \"areas\": {},\n  \"seen_atlases\": []\n}");
}

TEST_F(MapScopesFileTest, UnloadableFileWarnsAndIsKeptAsideAtTheNextSave) {
  // Unknown members are ignored, but their values must still be valid JSON. These 300 brackets are
  // never closed, so the whole file fails to load.
  const std::string kept = "{\"kept\": " + std::string(300, '[');
  struct Case {
    std::string text;
    std::string outer;
  };
  // The first four texts fail as JSON. The last holds a byte that is not valid UTF-8 and is
  // reported as a read failure with the path. The warning carries only this outer message, not the
  // parser's detail.
  const Case cases[] = {
      {"", "Failed to parse map-scopes.json"},
      {"null", "Failed to parse map-scopes.json"},
      {"{\"atlases\": {}} trailing", "Failed to parse map-scopes.json"},
      {kept, "Failed to parse map-scopes.json"},
      {"\"\xff\"", fmt::format("Failed to read map-scopes.json at {}", file().string())},
  };
  // Every unloadable file is kept, each under a name of its own.
  const auto kept_as = [&](std::size_t i) {
    // Five cases give .bad, then .bad.1 to .bad.4. The numbers advance only because the loop
    // leaves earlier copies in place, so the cases cannot be run in isolation or cleaned up
    // between rounds.
    return home() / (i == 0 ? std::string("map-scopes.json.bad") : fmt::format("map-scopes.json.bad.{}", i));
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.text);
    write_text_file(file(), c.text);
    std::string warning;
    MapScopes scopes = load(&warning);
    EXPECT_EQ(scopes, MapScopes{});
    EXPECT_EQ(warning, fmt::format("Warning: Failed to load map scopes, using empty defaults: {} (the unreadable "
                                   "file will be kept beside it as map-scopes.json.bad or a numbered copy at the "
                                   "next save)\n",
                                   c.outer));

    // A change made over the empty defaults does not wipe the user's file.
    scopes.apply({ScopeDelta::AtlasSeen{kAtlasA}});
    ::testing::internal::CaptureStderr();
    // This one save has two effects checked below: the old bytes turn up under the kept name, and
    // the new file loads silently with the one change in it.
    ASSERT_TRUE(scopes.save(korvel_home()));
    const std::string save_warning = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(save_warning, fmt::format("Warning: Kept the unreadable map scopes file as {}\n", kept_as(i).string()));
    EXPECT_EQ(read_text_file(kept_as(i)), c.text);
    EXPECT_EQ(load(&warning).seen_atlases, AtlasIdSet{kAtlasA});
    EXPECT_EQ(warning, "");
  }
  // A loadable file is simply replaced.
  ::testing::internal::CaptureStderr();
  // The file on disk is now the good one saved in the last round, so no sixth copy may appear and
  // nothing is printed.
  ASSERT_TRUE(MapScopes{}.save(korvel_home()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Checked again after all the saves, to show that no later copy overwrote an earlier one.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(read_text_file(kept_as(i)), cases[i].text);
}

// Reading is lenient the way record decoding is: missing members are empty,
// unknown ones ignored, array forms accepted, any UUID text form taken.
TEST(MapScopesParseTest, LenientForms) {
  const std::string a = "0b6f2c1e-5d4a-4c3b-9a8e-7f6d5c4b3a21";
  struct Case {
    std::string in;
    MapScopes expected;
  };
  MapScopes one_atlas;
  one_atlas.atlases[kAtlasA].entries = {"x", "y"};
  MapScopes seen_only;
  seen_only.seen_atlases = {kAtlasA};
  // An association without entries is not equal to having no association, although both read as
  // Everywhere. Parsing must therefore keep the id.
  MapScopes empty_assoc;
  empty_assoc.areas[kAreaA] = {};
  // Array forms go by position: atlases, areas, seen_atlases at the top, and entries as the first
  // element of an association. That is why [["x", "y"]] is nested twice. Repeats collapse: the two
  // seen ids are one UUID with and without hyphens.
  const Case cases[] = {
      {R"({"atlases": {"0b6f2c1e-5d4a-4c3b-9a8e-7f6d5c4b3a21": {"entries": ["y", "x", "y"]}}})", one_atlas},
      {R"({"future": [1, {"a": null}], "atlases": {"0B6F2C1E5D4A4C3B9A8E7F6D5C4B3A21": {"entries": ["x", "y"], "z": 1}}})",
       one_atlas},
      {R"({"atlases": {"{0b6f2c1e-5d4a-4c3b-9a8e-7f6d5c4b3a21}": [["x", "y"]]}})", one_atlas},
      {R"([{"urn:uuid:0b6f2c1e-5d4a-4c3b-9a8e-7f6d5c4b3a21": {"entries": ["x", "y"]}}])", one_atlas},
      {R"([{}, {}, ["0b6f2c1e-5d4a-4c3b-9a8e-7f6d5c4b3a21", "0b6f2c1e5d4a4c3b9a8e7f6d5c4b3a21"]])", seen_only},
      {R"({"areas": {"11111111-2222-4333-8444-555555555555": {}}})", empty_assoc},
      {R"({"areas": {"11111111-2222-4333-8444-555555555555": []}})", empty_assoc},
      {"[]", MapScopes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto parsed = parse_map_scopes(c.in);
    ASSERT_TRUE(parsed) << parsed.error().full();
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST(MapScopesParseTest, Errors) {
  struct Case {
    std::string_view in;
    std::string_view error;
  };
  // Columns count from 1. Errors about a key point at the colon after it: in the "1" case the key
  // ends at column 14 and the error says 15. Errors about a scalar value point at its last
  // character, so null ends at column 67. The four-element array is rejected at column 13, before
  // its fourth element is read.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"null", "invalid type: null, expected struct MapScopes at line 1 column 4"},
      {R"({"areas": {}, "areas": {}})", "duplicate field `areas` at line 1 column 22"},
      {R"({"areas": {"1": {}}})", "invalid value: string \"1\", expected a UUID at line 1 column 15"},
      {R"({"areas": {"11111111-2222-4333-8444-55555555555g": {}}})",
       "invalid value: string \"11111111-2222-4333-8444-55555555555g\", expected a UUID at line 1 column 50"},
      {R"({"seen_atlases": [1]})", "invalid type: integer `1`, expected a UUID at line 1 column 19"},
      {R"({"areas": {"11111111-2222-4333-8444-555555555555": {"entries": null}}})",
       "invalid type: null, expected a sequence at line 1 column 67"},
      {R"({"areas": {"11111111-2222-4333-8444-555555555555": {"entries": [], "entries": []}}})",
       "duplicate field `entries` at line 1 column 77"},
      {R"([{}, {}, [], {}])", "invalid length 4, expected struct MapScopes with 3 elements at line 1 column 13"},
      {R"({} {})", "trailing characters at line 1 column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto parsed = parse_map_scopes(c.in);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().full(), c.error);
  }
}

TEST(MapScopesTest, ScopesAndExclusions) {
  MapScopes s;
  s.apply({ScopeDelta::SetArea{kAreaA, {"Achaea", "Aardwolf"}}});
  s.apply({ScopeDelta::SetArea{kAreaB, {}}});
  s.apply({ScopeDelta::SetAtlas{kAtlasA, {"Aardwolf"}}});

  // Here means the key is listed, Elsewhere that the entries are non-empty but lack it.
  EXPECT_EQ(s.area_scope(kAreaA, "Achaea"), ScopeMatch::Here);
  EXPECT_EQ(s.area_scope(kAreaA, "achaea"), ScopeMatch::Elsewhere);  // byte for byte
  EXPECT_EQ(s.area_scope(kAreaB, "Achaea"), ScopeMatch::Everywhere);  // empty entries
  EXPECT_EQ(s.atlas_scope(kAtlasB, "Achaea"), ScopeMatch::Everywhere);  // no association
  EXPECT_EQ(s.atlas_scope(kAtlasA, "Achaea"), ScopeMatch::Elsewhere);

  // Only ids whose scope is Elsewhere are excluded. "Achaea" is listed for kAreaA and kAreaB has
  // no entries, so neither is; "Other" excludes kAreaA alone.
  EXPECT_EQ(s.excluded_areas("Achaea"), AreaIdSet{});
  EXPECT_EQ(s.excluded_areas("Other"), AreaIdSet{kAreaA});
  EXPECT_EQ(s.excluded_atlases("Achaea"), AtlasIdSet{kAtlasA});
  EXPECT_EQ(s.excluded_atlases("Aardwolf"), AtlasIdSet{});

  EXPECT_EQ(s.area_entries(kAreaA), (HostKeySet{"Aardwolf", "Achaea"}));
  EXPECT_EQ(s.area_entries(area("00000000-0000-0000-0000-000000000000")), HostKeySet{});

  // SetAtlas replaces the association whole.
  s.apply({ScopeDelta::SetAtlas{kAtlasA, {"Other"}}});
  EXPECT_EQ(s.atlas_entries(kAtlasA), HostKeySet{"Other"});

  // Copies are deep.
  MapScopes copy = s.clone();
  // The false flag removes the key, here from the copy only.
  copy.apply({ScopeDelta::AreaEntry{kAreaA, "Achaea", false}});
  EXPECT_EQ(s.area_entries(kAreaA), (HostKeySet{"Aardwolf", "Achaea"}));
  EXPECT_EQ(copy.area_entries(kAreaA), HostKeySet{"Aardwolf"});
}

TEST(MapScopesTest, EntryChangesAndSeenAtlases) {
  MapScopes s;
  // The result says whether the entry changed, so repeating an add or a removal returns false.
  EXPECT_TRUE(s.set_atlas_entry(kAtlasA, "Achaea", true));
  EXPECT_FALSE(s.set_atlas_entry(kAtlasA, "Achaea", true));
  EXPECT_TRUE(s.set_atlas_entry(kAtlasA, "Achaea", false));
  EXPECT_FALSE(s.set_atlas_entry(kAtlasA, "Achaea", false));

  // Removing from an unknown id leaves an empty association, which reads as
  // everywhere and is written with empty entries.
  EXPECT_FALSE(s.set_area_entry(kAreaB, "Achaea", false));
  // The call above returned false and still created the association, so false does not mean the
  // state is as it was.
  EXPECT_EQ(s.areas.count(kAreaB), 1U);
  EXPECT_EQ(s.area_scope(kAreaB, "x"), ScopeMatch::Everywhere);

  // Keys are added out of order, and kAreaB was touched before kAreaA, to show that the output is
  // sorted rather than in insertion order.
  s.apply({ScopeDelta::AreaEntry{kAreaA, "zeta", true}});
  s.apply({ScopeDelta::AreaEntry{kAreaA, "Alpha", true}});
  s.apply({ScopeDelta::AreaEntry{kAreaA, "beta", true}});
  s.apply({ScopeDelta::AtlasEntry{kAtlasB, "x", true}});
  s.apply({ScopeDelta::AtlasSeen{kAtlasB}});
  s.apply({ScopeDelta::AtlasSeen{kAtlasB}});
  EXPECT_EQ(s.seen_atlases, AtlasIdSet{kAtlasB});

  auto text = write_map_scopes(s);
  ASSERT_TRUE(text);
  // kAtlasA stays in the text with empty entries after its only key was removed.
  EXPECT_EQ(*text, R"({
  "atlases": {
    "0b6f2c1e-5d4a-4c3b-9a8e-7f6d5c4b3a21": {
      "entries": []
    },
    "9f8e7d6c-5b4a-4938-a271-605f4e3d2c1b": {
      "entries": [
        "x"
      ]
    }
  },
  "areas": {
    "11111111-2222-4333-8444-555555555555": {
      "entries": [
        "Alpha",
        "beta",
        "zeta"
      ]
    },
    "a0b1c2d3-e4f5-4a6b-8c7d-8e9fa0b1c2d3": {
      "entries": []
    }
  },
  "seen_atlases": [
    "9f8e7d6c-5b4a-4938-a271-605f4e3d2c1b"
  ]
})");
}

// Maps placed from their sharers' hints are marked so a server the user
// took off is not put back; files without marks keep their form.
TEST(MapScopesTest, SeenAreasAreKeptAndReadBack) {
  MapScopes s;
  s.apply({ScopeDelta::AreaSeen{kAreaB}});
  s.apply({ScopeDelta::AreaSeen{kAreaB}});
  EXPECT_EQ(s.seen_areas, AreaIdSet{kAreaB});
  auto text = write_map_scopes(s);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "atlases": {},
  "areas": {},
  "seen_atlases": [],
  "seen_areas": [
    "a0b1c2d3-e4f5-4a6b-8c7d-8e9fa0b1c2d3"
  ]
})");
  auto read = parse_map_scopes(*text);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, s);
  // Ids in seen_areas are validated too; one bad id fails the whole parse.
  auto bad = parse_map_scopes(R"({"seen_areas": ["nope"]})");
  EXPECT_FALSE(bad);
}

TEST(MapScopesTest, HostHints) {
  // The stored hosts vary in case, surrounding blanks and an embedded colon; the one with an empty
  // host must never be matched by a blank hint.
  const std::vector<HostEntry> hosts = {
      {"Aardwolf", "aardmud.org", 4000},
      {"Aardwolf TLS", "AARDMUD.org", 4010},
      {"Spaced", "  play.example.com\t", 23},
      {"Colon", "odd:host", 99},
      {"Empty", "", 1},
  };
  struct Case {
    std::vector<std::string> hints;
    HostKeySet keys;
  };
  // A hint is trimmed, then split at its last colon if a valid port follows. " aardmud.org:+04010
  // \n" becomes host aardmud.org and port 4010, so only the TLS entry fits. Without a port, every
  // entry with that host matches, ignoring case. In "odd:host" the tail is no port, so the whole
  // text is compared as the host.
  const Case cases[] = {
      {{"aardmud.org:4000"}, {"Aardwolf"}},
      {{"AardMUD.org"}, {"Aardwolf", "Aardwolf TLS"}},
      {{" aardmud.org:+04010 \n"}, {"Aardwolf TLS"}},
      {{"aardmud.org:4001"}, {}},
      {{"play.example.com:23", "play.example.com"}, {"Spaced"}},
      {{"aardmud.org:65536"}, {}},  // not a port: the whole hint is the host
      {{"aardmud.org:x"}, {}},
      {{"aardmud.org:"}, {}},
      {{"aardmud.org:-1"}, {}},
      {{"aardmud.org:+"}, {}},
      {{"odd:host"}, {"Colon"}},
      {{"odd:host:99"}, {"Colon"}},
      {{"aardmud.org :4000"}, {}},  // the host is not trimmed again
      {{"", "   "}, {}},
      {{"aardmud.org:4000", "AARDMUD.ORG:4000"}, {"Aardwolf"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hints.empty() ? "(none)" : c.hints.front());
    EXPECT_EQ(match_host_hints(c.hints, hosts), c.keys);
  }
}

}  // namespace
}  // namespace korvel::config
