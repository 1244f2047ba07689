/*
 * Reads, changes, queries and saves the record of which servers each atlas and area belongs to.
 * Loading goes from the file's text through parse_map_scopes, which walks the JSON as a stream and
 * fills a MapScopes member by member; saving goes back through write_map_scopes and replaces the
 * file. Atlases and areas follow the same rules, so the work sits in templates over the id type
 * and the public methods only choose the map to use. An association without entries counts the
 * same as no association when a scope is looked up. match_host_hints stands apart from the file
 * and turns host hints into the host keys used as entries.
 */
#include "core/config/map_scopes.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/fs.h"
#include "base/hex.h"
#include "core/config/config_text.h"
#include "core/config/home.h"
#include "core/config/names.h"
#include "base/json/json_reader.h"
#include "base/json/pretty_writer.h"
#include "base/debug_quote.h"

namespace korvel::config {
namespace {

namespace fs = std::filesystem;
using json::JsonReader;

constexpr std::string_view kFile = "map-scopes.json";
// Used here only in the warning text of load; save hands just the original path to
// keep_unloadable_config.
constexpr std::string_view kBadFile = "map-scopes.json.bad";

void warn(std::string_view text) { std::fputs(fmt::format("Warning: {}\n", text).c_str(), stderr); }

// The usual UUID text forms: hyphenated, 32 plain hex digits, either in
// braces, or hyphenated behind "urn:uuid:"; hex digits in either case.
std::optional<boost::uuids::uuid> parse_uuid(std::string_view text) {
  if (text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
  } else if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, text.size() - 2);
  }
  // The length alone picks the form: 36 characters must have hyphens at 8, 13, 18 and 23, and 32
  // must be hex digits throughout. Either way exactly 32 digits remain, which fill the 16 bytes
  // without running past them.
  const bool hyphenated = text.size() == 36;
  if (!hyphenated && text.size() != 32) return std::nullopt;
  boost::uuids::uuid out{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int v = hex_value(text[i]);
    if (v < 0) return std::nullopt;
    // Two digits make one byte, high half first: for "a7" the first digit stores 0xa0 and the
    // second ORs in 7, giving 0xa7.
    auto& byte = out.data[nibble / 2];
    byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? v << 4 : byte | v);
    ++nibble;
  }
  return out;
}

// Wraps parse_uuid so that a bad id is reported through the reader, with the offending text
// quoted.
Result<boost::uuids::uuid> uuid_from(JsonReader& reader, const std::string& text) {
  if (auto id = parse_uuid(text)) return *id;
  return std::unexpected(reader.error(fmt::format("invalid value: string {}, expected a UUID", text::debug_quote(text))));
}

// Reads an array of host keys. Repeated keys collapse into one because the result is a set, and an
// empty array gives an empty set.
Result<HostKeySet> read_entries(JsonReader& reader) {
  HostKeySet out;
  if (auto st = reader.begin_array("a sequence"); !st) return std::unexpected(st.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return out;
    auto key = reader.read_string();
    if (!key) return std::unexpected(key.error());
    out.insert(std::move(*key));
  }
}

// {"entries": [...]}, or the sequence form [[...]]; "entries" may be missing.
Result<ScopeAssociation> read_association(JsonReader& reader) {
  constexpr std::string_view kExpected = "struct ScopeAssociation";
  ScopeAssociation out;
  auto kind = reader.peek();
  // The kind is peeked before anything is consumed, since the two accepted forms need different
  // begin calls. A value that is neither goes to begin_object, which is given the expected type
  // name for its error.
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonReader::Kind::Array) {
    if (auto st = reader.begin_array(kExpected); !st) return std::unexpected(st.error());
    std::size_t count = 0;
    for (;;) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) return out;
      // The count is checked before the second element is read, so [["a"], ["b"]] fails here,
      // while [] passes and leaves the entries empty.
      if (++count > 1) return std::unexpected(reader.error("invalid length 2, expected struct ScopeAssociation with 1 element"));
      auto entries = read_entries(reader);
      if (!entries) return std::unexpected(entries.error());
      out.entries = std::move(*entries);
    }
  }
  if (auto st = reader.begin_object(kExpected); !st) return std::unexpected(st.error());
  bool seen = false;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return out;
    if (**key != "entries") {
      // The value of an unknown key has to be consumed before the next key can be asked for.
      if (auto st = reader.skip_value(); !st) return std::unexpected(st.error());
      continue;
    }
    // A repeated "entries" is refused rather than letting the later list replace the earlier one.
    if (seen) return std::unexpected(reader.error("duplicate field `entries`"));
    seen = true;
    auto entries = read_entries(reader);
    if (!entries) return std::unexpected(entries.error());
    out.entries = std::move(*entries);
  }
}

// Reads an object whose keys are UUID texts and whose values are associations. The first bad key
// or value fails the whole map, so no partial result gets out.
template <class Id>
Result<std::map<Id, ScopeAssociation, MapIdLess>> read_id_map(JsonReader& reader) {
  std::map<Id, ScopeAssociation, MapIdLess> out;
  if (auto st = reader.begin_object("a map"); !st) return std::unexpected(st.error());
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return out;
    auto id = uuid_from(reader, **key);
    if (!id) return std::unexpected(id.error());
    auto association = read_association(reader);
    if (!association) return std::unexpected(association.error());
    // Ids are compared after parsing, so two spellings of one UUID, such as upper and lower case,
    // meet in the same entry and the later one wins.
    out.insert_or_assign(Id{*id}, std::move(*association));
  }
}

// Reads an array of UUID texts into a set; duplicates are harmless, but one malformed id fails the
// whole list.
template <class Id>
Result<std::set<Id, MapIdLess>> read_seen(JsonReader& reader) {
  std::set<Id, MapIdLess> out;
  if (auto st = reader.begin_array("a sequence"); !st) return std::unexpected(st.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return out;
    auto text = reader.read_string("a UUID");
    if (!text) return std::unexpected(text.error());
    auto id = uuid_from(reader, *text);
    if (!id) return std::unexpected(id.error());
    out.insert(Id{*id});
  }
}

// Reads member `index` (0 atlases, 1 areas, 2 seen atlases, 3 seen areas)
// into `scopes`.
Status read_member(JsonReader& reader, std::size_t index, MapScopes& scopes) {
  // Each branch parses into a local value and assigns it only on success, so a failed member
  // leaves its part of `scopes` as it was.
  if (index == 0) {
    auto v = read_id_map<map::AtlasId>(reader);
    if (!v) return std::unexpected(v.error());
    scopes.atlases = std::move(*v);
  } else if (index == 1) {
    auto v = read_id_map<map::AreaId>(reader);
    if (!v) return std::unexpected(v.error());
    scopes.areas = std::move(*v);
  } else if (index == 2) {
    auto v = read_seen<map::AtlasId>(reader);
    if (!v) return std::unexpected(v.error());
    scopes.seen_atlases = std::move(*v);
  } else {
    auto v = read_seen<map::AreaId>(reader);
    if (!v) return std::unexpected(v.error());
    scopes.seen_areas = std::move(*v);
  }
  return {};
}

// The scopes in the file, nothing when there is no file, or the error that
// keeps it from loading.
Result<std::optional<MapScopes>> read_scopes_file(const fs::path& path) {
  // There are two layers to tell apart: the outer result says whether reading worked, the inner
  // optional whether the file exists. A missing file therefore comes back as success without
  // scopes, which load treats differently from an error.
  auto text = read_file_if_exists(path);
  const auto read_error = [&] { return fmt::format("Failed to read map-scopes.json at {}", display_path(path)); };
  if (!text) return make_error(read_error(), text.error());
  if (!*text) return std::optional<MapScopes>{};
  // Encoding is checked on the whole text before parsing, so invalid bytes are reported as a read
  // failure rather than as a JSON error.
  if (!text::is_valid_utf8(**text)) return make_error(read_error(), Error("stream did not contain valid UTF-8"));
  auto scopes = parse_map_scopes(**text);
  if (!scopes) return make_error("Failed to parse map-scopes.json", scopes.error());
  return std::optional<MapScopes>(std::move(*scopes));
}

// Classifies one map for one server. The empty-entries test must come first: without it, a map
// whose last server was removed would be Elsewhere for every server instead of Everywhere.
template <class Map, class Id>
ScopeMatch scope_of(const Map& associations, const Id& id, std::string_view host_key) {
  const auto it = associations.find(id);
  if (it == associations.end() || it->second.entries.empty()) return ScopeMatch::Everywhere;
  return it->second.entries.contains(std::string(host_key)) ? ScopeMatch::Here : ScopeMatch::Elsewhere;
}

// Returns a copy, so the caller's set stays unaffected by later changes to the associations.
template <class Map, class Id>
HostKeySet entries_of(const Map& associations, const Id& id) {
  const auto it = associations.find(id);
  return it == associations.end() ? HostKeySet{} : it->second.entries;
}

// Collects the ids for which scope_of would answer Elsewhere. With entries {a}, {} and {b}, the
// key "a" excludes only the third map. The two conditions must stay in step with scope_of.
template <class Set, class Map>
Set excluded(const Map& associations, std::string_view host_key) {
  Set out;
  const std::string key(host_key);
  for (const auto& [id, association] : associations) {
    if (!association.entries.empty() && !association.entries.contains(key)) out.insert(id);
  }
  return out;
}

template <class Map, class Id>
bool set_entry(Map& associations, const Id& id, std::string_view host_key, bool add) {
  // operator[] creates the association when the id is new, even for a removal. The return value
  // covers the entries alone, so removing from an unknown id returns false although the map has
  // gained an empty association.
  HostKeySet& entries = associations[id].entries;
  if (add) return entries.insert(std::string(host_key)).second;
  return entries.erase(std::string(host_key)) > 0;
}

// Writes one member of the file, an object from id text to association. Iteration follows
// MapIdLess, so equal scopes give the same text.
template <class Map>
void write_id_map(json::PrettyWriter& w, std::string_view name, const Map& associations) {
  w.key(name);
  w.begin_object();
  for (const auto& [id, association] : associations) {
    w.key(id.to_string());
    write_scope_association(w, association);
  }
  w.end_object();
}

// An optional '+' and decimal digits (leading zeros allowed) up to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // This comes after the sign is dropped, so a lone "+" is refused as well as an empty text.
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit also prevents overflow: the value is at most 65535 before a step,
    // so the next is at most 655359, which fits 32 bits. "+0080" gives 80 and "65536" gives
    // nothing.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

// Accepts an object with named members or an array with the values in order. Absent members stay
// empty in both forms, and the first error discards everything read so far.
Result<MapScopes> parse_map_scopes(std::string_view text) {
  constexpr std::string_view kExpected = "struct MapScopes";
  // The positions here are the indexes read_member expects, and also the order of the array form,
  // so reordering the names would send values to the wrong members.
  static constexpr std::string_view kMembers[] = {"atlases", "areas", "seen_atlases", "seen_areas"};
  JsonReader reader(text);
  MapScopes scopes;
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonReader::Kind::Array) {
    if (auto st = reader.begin_array(kExpected); !st) return std::unexpected(st.error());
    for (std::size_t index = 0;; ++index) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      // The array form ends after the seen atlases; seen areas can be read only from the object
      // form.
      if (index >= 3) {
        return std::unexpected(reader.error("invalid length 4, expected struct MapScopes with 3 elements"));
      }
      if (auto st = read_member(reader, index, scopes); !st) return std::unexpected(st.error());
    }
  } else {
    if (auto st = reader.begin_object(kExpected); !st) return std::unexpected(st.error());
    bool seen[4] = {false, false, false, false};
    for (;;) {
      auto key = reader.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      std::size_t index = 0;
      while (index < 4 && kMembers[index] != **key) ++index;
      // An index of 4 means that no name matched, so the member is skipped. This also keeps the
      // access to `seen` below within its four elements.
      if (index == 4) {
        if (auto st = reader.skip_value(); !st) return std::unexpected(st.error());
        continue;
      }
      if (seen[index]) return std::unexpected(reader.error(fmt::format("duplicate field `{}`", **key)));
      seen[index] = true;
      if (auto st = read_member(reader, index, scopes); !st) return std::unexpected(st.error());
    }
  }
  // The reader is finished only after the top-level value has been read, and its error still fails
  // the parse even though `scopes` is already filled.
  if (auto st = reader.finish(); !st) return std::unexpected(st.error());
  return scopes;
}

// Always writes the object form, with an empty array when there are no entries, which
// read_association accepts back.
void write_scope_association(json::PrettyWriter& w, const ScopeAssociation& association) {
  w.begin_object();
  w.key("entries");
  w.begin_array();
  for (const auto& key : association.entries) w.string(key);
  w.end_array();
  w.end_object();
}

Result<std::string> write_map_scopes(const MapScopes& scopes) {
  json::PrettyWriter w;
  w.begin_object();
  write_id_map(w, "atlases", scopes.atlases);
  write_id_map(w, "areas", scopes.areas);
  w.key("seen_atlases");
  w.begin_array();
  for (const auto& id : scopes.seen_atlases) w.string(id.to_string());
  w.end_array();
  // Left out while empty, so files from before areas were marked read and
  // write unchanged.
  if (!scopes.seen_areas.empty()) {
    w.key("seen_areas");
    w.begin_array();
    for (const auto& id : scopes.seen_areas) w.string(id.to_string());
    w.end_array();
  }
  w.end_object();
  return std::move(w).finish();
}

// Both failure paths warn, fill `problem` if one was given, and return empty scopes. On success
// `problem` is not touched, so a caller that reuses the variable must clear it first.
MapScopes MapScopes::load(const Home& home, std::optional<Error>* problem) {
  auto root = home.dir();
  if (!root) {
    warn(fmt::format("Failed to load map scopes, using empty defaults: {}", root.error().message()));
    if (problem != nullptr) *problem = root.error();
    return {};
  }
  auto loaded = read_scopes_file(*root / kFile);
  if (!loaded) {
    warn(fmt::format("Failed to load map scopes, using empty defaults: {} (the unreadable file will be kept beside it "
                     "as {} or a numbered copy at the next save)",
                     loaded.error().message(), kBadFile));
    if (problem != nullptr) *problem = loaded.error();
    return {};
  }
  return *loaded ? std::move(**loaded) : MapScopes{};
}

Status MapScopes::save(const Home& home) const {
  auto root = home.dir();
  if (!root) return std::unexpected(root.error());
  // The text is built before the disk is changed, so a serialization failure leaves the existing
  // file alone.
  auto text = write_map_scopes(*this);
  if (!text) return make_error("Failed to serialize map scopes", text.error());
  const fs::path path = *root / kFile;

  // A file that does not load would be lost to this save; keep it aside so
  // the user can recover what was in it.
  auto keep = keep_unloadable_config(path, "map scopes file",
                                     [](std::string_view t) { return parse_map_scopes(t).has_value(); });
  // If the old file cannot be kept aside, the save stops here, because going on would overwrite
  // the only copy.
  if (!keep) return keep;

  if (auto st = write_file_atomic(path, *text); !st) {
    return make_error(fmt::format("Failed to write map-scopes.json at {}", display_path(path)), st.error());
  }
  return {};
}

// Carries out one change in memory; nothing is written until save is called. The Set variants
// replace a whole association, the Entry variants change one host key, and the Seen variants only
// add. Whether anything really changed is not reported.
void MapScopes::apply(const ScopeDelta& delta) {
  std::visit(
      [this](const auto& d) {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, ScopeDelta::SetAtlas>) {
          atlases[d.atlas] = ScopeAssociation{d.entries};
        } else if constexpr (std::is_same_v<D, ScopeDelta::SetArea>) {
          areas[d.area] = ScopeAssociation{d.entries};
        } else if constexpr (std::is_same_v<D, ScopeDelta::AtlasEntry>) {
          set_atlas_entry(d.atlas, d.host_key, d.add);
        } else if constexpr (std::is_same_v<D, ScopeDelta::AreaEntry>) {
          set_area_entry(d.area, d.host_key, d.add);
        } else if constexpr (std::is_same_v<D, ScopeDelta::AtlasSeen>) {
          seen_atlases.insert(d.atlas);
        } else {
          // The last branch stands for AreaSeen without naming it, so a new alternative in the
          // variant needs its own branch before this one.
          seen_areas.insert(d.area);
        }
      },
      delta.value);
}

ScopeMatch MapScopes::area_scope(const map::AreaId& area, std::string_view host_key) const {
  return scope_of(areas, area, host_key);
}
ScopeMatch MapScopes::atlas_scope(const map::AtlasId& atlas, std::string_view host_key) const {
  return scope_of(atlases, atlas, host_key);
}
HostKeySet MapScopes::area_entries(const map::AreaId& area) const { return entries_of(areas, area); }
HostKeySet MapScopes::atlas_entries(const map::AtlasId& atlas) const { return entries_of(atlases, atlas); }
AreaIdSet MapScopes::excluded_areas(std::string_view host_key) const { return excluded<AreaIdSet>(areas, host_key); }
AtlasIdSet MapScopes::excluded_atlases(std::string_view host_key) const {
  return excluded<AtlasIdSet>(atlases, host_key);
}
bool MapScopes::set_area_entry(const map::AreaId& area, std::string_view host_key, bool add) {
  return set_entry(areas, area, host_key, add);
}
bool MapScopes::set_atlas_entry(const map::AtlasId& atlas, std::string_view host_key, bool add) {
  return set_entry(atlases, atlas, host_key, add);
}

// Collects the key of each host that matches at least one hint. A hint without a port matches
// every entry with that host name, so one hint can give several keys, and an entry matched by
// several hints appears once.
HostKeySet match_host_hints(const std::vector<std::string>& hints, const std::vector<HostEntry>& hosts) {
  HostKeySet out;
  for (const std::string& raw : hints) {
    const std::string_view hint = trim_unicode(raw);
    // A blank hint is dropped, as it would otherwise match entries whose host is blank.
    if (hint.empty()) continue;
    std::string_view host = hint;
    std::optional<std::uint16_t> port;
    if (const auto colon = hint.rfind(':'); colon != std::string_view::npos) {
      // The hint is split only if the text after the last colon is a valid port. "host:4000"
      // becomes host "host" and port 4000, while "host:abc" is compared whole as a host name.
      if (auto p = parse_port(hint.substr(colon + 1))) {
        host = hint.substr(0, colon);
        port = p;
      }
    }
    for (const HostEntry& entry : hosts) {
      if (!ascii_iequals(trim_unicode(entry.host), host)) continue;
      // The port narrows the match only when the hint gave one; "host:4000" passes over an entry
      // for the same host on port 23.
      if (port && entry.port != *port) continue;
      out.insert(entry.key);
    }
  }
  return out;
}

}  // namespace korvel::config
