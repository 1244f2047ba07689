#pragma once

// Which game servers each map belongs to. A user's atlases and areas are not
// tied to one server; an atlas or area with servers recorded is shown only in
// sessions of those servers, one with none everywhere. Kept in
// `<home>/map-scopes.json`.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "core/config/home.h"
#include "cloud/map/map_ids.h"

namespace korvel::json {
class PrettyWriter;
}

namespace korvel::config {

// Orders map ids by their bytes, which is also the order of their texts.
struct MapIdLess {
  template <class Id>
  bool operator()(const Id& a, const Id& b) const {
    return a.value < b.value;
  }
};

using AreaIdSet = std::set<map::AreaId, MapIdLess>;
using AtlasIdSet = std::set<map::AtlasId, MapIdLess>;
// Host keys are local server names, compared and sorted byte for byte.
using HostKeySet = std::set<std::string>;

struct ScopeAssociation {
  HostKeySet entries;
  friend bool operator==(const ScopeAssociation&, const ScopeAssociation&) = default;
};

enum class ScopeMatch {
  Here,        // the map's entries contain the host key
  Everywhere,  // no association, or one without entries
  Elsewhere,   // entries exist and do not contain the host key
};

// One local server for host-hint matching.
struct HostEntry {
  std::string key;
  std::string host;
  std::uint16_t port = 0;
};

// One change to the scopes.
struct ScopeDelta {
  // The atlas's association becomes exactly these entries.
  struct SetAtlas {
    map::AtlasId atlas;
    HostKeySet entries;
  };
  struct SetArea {
    map::AreaId area;
    HostKeySet entries;
  };
  // Adds the host key to, or removes it from, the atlas's entries.
  struct AtlasEntry {
    map::AtlasId atlas;
    std::string host_key;
    bool add = true;
  };
  struct AreaEntry {
    map::AreaId area;
    std::string host_key;
    bool add = true;
  };
  // The user has been told about the atlas.
  struct AtlasSeen {
    map::AtlasId atlas;
  };
  // A received map has been placed on servers once; it is not placed again.
  struct AreaSeen {
    map::AreaId area;
  };
  std::variant<SetAtlas, SetArea, AtlasEntry, AreaEntry, AtlasSeen, AreaSeen> value;
};

struct MapScopes {
  std::map<map::AtlasId, ScopeAssociation, MapIdLess> atlases;
  std::map<map::AreaId, ScopeAssociation, MapIdLess> areas;
  AtlasIdSet seen_atlases;
  AreaIdSet seen_areas;

  friend bool operator==(const MapScopes&, const MapScopes&) = default;

  // Reads map-scopes.json. Never fails: a missing file gives empty scopes
  // silently; any other failure gives empty scopes with a warning on stderr,
  // and the failure in `problem` when the caller wants to tell the user.
  static MapScopes load(const Home& home, std::optional<Error>* problem = nullptr);
  // Rewrites the whole file (atomically). A file that does not load is first
  // kept as map-scopes.json.bad, so a change made over empty defaults does
  // not silently wipe the user's scopes.
  [[nodiscard]] Status save(const Home& home) const;

  MapScopes clone() const { return *this; }
  void apply(const ScopeDelta& delta);

  ScopeMatch area_scope(const map::AreaId& area, std::string_view host_key) const;
  ScopeMatch atlas_scope(const map::AtlasId& atlas, std::string_view host_key) const;
  // A copy of the entries; empty without an association.
  HostKeySet area_entries(const map::AreaId& area) const;
  HostKeySet atlas_entries(const map::AtlasId& atlas) const;
  // Maps whose entries are not empty and do not contain the host key.
  AreaIdSet excluded_areas(std::string_view host_key) const;
  AtlasIdSet excluded_atlases(std::string_view host_key) const;
  // Adds or removes one host key; an id without an association first gets an
  // empty one. Returns whether the entries changed.
  bool set_area_entry(const map::AreaId& area, std::string_view host_key, bool add);
  bool set_atlas_entry(const map::AtlasId& atlas, std::string_view host_key, bool add);
};

// The host keys of the local servers that a shared map's host hints name
// ("host" or "host:port"; hosts compared ignoring ASCII case).
HostKeySet match_host_hints(const std::vector<std::string>& hints, const std::vector<HostEntry>& hosts);

// The file's text form, both ways.
[[nodiscard]] Result<MapScopes> parse_map_scopes(std::string_view text);
[[nodiscard]] Result<std::string> write_map_scopes(const MapScopes& scopes);
// An association as {"entries": [...]} with the entries in byte order.
void write_scope_association(json::PrettyWriter& writer, const ScopeAssociation& association);

}  // namespace korvel::config
