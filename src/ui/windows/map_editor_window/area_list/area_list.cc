/*
 * Turns the window's model into the flat list of entries that the view draws from top to bottom.
 * One pass over the snapshot first sorts every loaded map into own folders, groups by sharer, or
 * session maps, and sorts each by name. One of three layouts then writes these groups out through
 * a shared builder, which adds headers, open rows and rename fields and leaves out the rows of
 * collapsed folders. Where a server is known, each folder or loose shared map is also classed as
 * belonging to it, unassigned, or belonging elsewhere. Session maps follow whichever layout ran.
 */
#include "ui/windows/map_editor_window/area_list/area_list.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include <boost/uuid/uuid.hpp>
#include <fmt/format.h>

#include <QString>

#include "cloud/backends/mapper_backend.h"
#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/access.h"

namespace korvel::ui::map_editor_window::area_list {

namespace {

using config::ScopeMatch;

// Spelling breaks a tie between names that differ only in case: "Cave" and "cave" share the key
// "cave", and "Cave" comes first because its capital has the lower byte value.
bool name_less(const std::string& a, const std::string& b) {
  const std::string ka = name_key(a);
  const std::string kb = name_key(b);
  if (ka != kb) return ka < kb;
  return a < b;
}

void sort_rows(std::vector<AreaSummary>& rows) {
  std::ranges::stable_sort(rows, name_less, &AreaSummary::name);
}

// The result is an array index in partition and all_atlases and also the order of the headings
// there, so the numbers must stay 0 to 2 and in step with `headings`. The return after the switch
// files a value outside the enum under unassigned.
int scope_class(ScopeMatch m) {
  switch (m) {
    case ScopeMatch::Here:
      return 0;
    case ScopeMatch::Everywhere:
      return 1;
    case ScopeMatch::Elsewhere:
      return 2;
  }
  return 1;
}

// The part of one sharer's maps that is listed in one place: the whole group as collected, or the
// share of it that falls into one scope class.
struct SharedFrag {
  std::string name;
  std::vector<Folder> folders;
  std::vector<AreaSummary> areas;
  [[nodiscard]] bool empty() const { return folders.empty() && areas.empty(); }
};

struct Builder {
  explicit Builder(const Model& model) : m(model) {}
  // Must stay the first member: the initializers below read it, and members are initialized in the
  // order they are declared. The builder only refers to the model, which has to outlive it, but it
  // holds the snapshot itself, so all entries come from the same one.
  const Model& m;
  mapper::AtlasPtr atlas = m.mapper.get_current_atlas();
  backends::AreaIdSet session_ids = m.mapper.backend()->ephemeral_area_ids();
  backends::AreaIdSet local_ids = m.mapper.backend()->local_area_ids();
  std::optional<map::AreaId> open = m.editor.area;
  std::vector<Entry> out;

  [[nodiscard]] bool collapsed(const GroupKey& k) const { return m.collapsed.contains(k); }

  void label(std::string text) { out.emplace_back(entry::GroupLabel{std::move(text)}); }

  void row(const AreaSummary& a, bool offer_move) {
    // With no area open, `open` is empty and equals no id, so no row is marked.
    entry::Row r{a, open == a.id, offer_move, std::nullopt};
    if (m.renaming_area && m.renaming_area->first == a.id) r.renaming = m.renaming_area->second;
    out.emplace_back(std::move(r));
  }

  void folder(const Folder& f) {
    // The header keeps the rows too: it counts them, shown or not.
    entry::FolderHeader h{f, collapsed(f.key), std::nullopt};
    if (f.key.kind == GroupKey::Kind::Atlas && m.renaming_atlas && m.renaming_atlas->first == f.key.atlas) {
      h.renaming = m.renaming_atlas->second;
    }
    out.emplace_back(std::move(h));
    if (collapsed(f.key)) return;
    for (const AreaSummary& a : f.rows) row(a, true);
  }

  void frags(const std::vector<SharedFrag>& list) {
    for (const SharedFrag& frag : list) {
      label(frag.name);
      for (const Folder& f : frag.folders) folder(f);
      for (const AreaSummary& a : frag.areas) row(a, false);
    }
  }
};

struct Groups {
  std::vector<Folder> own;
  std::vector<SharedFrag> shared;  // whole groups
  std::vector<AreaSummary> session;
  bool own_flat = false;  // no folders listed: the own maps show without a header
};

// The rights are filled in only from an access record. An area without one keeps the defaults of
// AreaSummary, which allow editing and administration.
AreaSummary summary_of(const Builder& b, const mapper::AreaCache& area, const std::unordered_set<map::AreaId>& copies) {
  AreaSummary s;
  s.name = area.name();
  s.id = area.id();
  s.has_secrets = area.has_secrets();
  s.active = b.m.mapper.is_area_enabled(area.id());
  s.is_copy = copies.contains(area.id());
  s.local = b.local_ids.contains(area.id());
  if (const auto& access = area.meta().access) {
    s.in_cloud = true;
    s.can_edit = access->can_edit;
    s.can_admin = access->can_admin;
  }
  return s;
}

Groups collect(Builder& b) {
  Groups g;
  const auto& atlas = *b.atlas;
  std::unordered_set<map::AreaId> copies;
  // Links run both ways, so the source of a copy is marked as well as the copy, and so are maps
  // joined only by a family token.
  for (const auto& [id, links] : family_adjacency(copied_from_edges(atlas), b.m.family_tokens)) {
    if (!links.empty()) copies.insert(id);
  }
  // The user's own folders; a folder shared with them is listed under its
  // sharer, by the name the listing gives it.
  std::unordered_set<map::AtlasId> listed;
  std::unordered_map<map::AtlasId, const map::AtlasListItem*> shared_folders;
  for (const map::AtlasListItem& a : b.m.atlases) {
    if (a.is_owner) {
      listed.insert(a.id);
    } else {
      shared_folders.emplace(a.id, &a);
    }
  }
  // Reads meta.atlas_id without checking it, so it may be called only for a map that lies in a
  // folder. The name in the map's own record wins over the one in the listing.
  const auto shared_folder_name = [&](const mapper::AreaMeta& meta) -> std::string {
    if (meta.atlas_name && !meta.atlas_name->empty()) return *meta.atlas_name;
    if (const auto it = shared_folders.find(*meta.atlas_id); it != shared_folders.end() && !it->second->name.empty()) {
      return it->second->name;
    }
    return "Shared folder";
  };

  std::unordered_map<map::AtlasId, std::vector<AreaSummary>> buckets;
  std::vector<AreaSummary> loose;
  // Shared groups keyed by the sharer, in order of first arrival.
  struct Accum {
    std::string name;
    std::vector<map::AtlasId> folder_order;
    std::unordered_map<map::AtlasId, Folder> folders;
    std::vector<AreaSummary> loose;
  };
  std::vector<boost::uuids::uuid> group_order;
  std::map<boost::uuids::uuid, Accum> groups;

  for (const auto& [id, slot] : atlas.areas()) {
    if (!slot.cache) continue;
    const mapper::AreaCache& area = *slot.cache;
    const auto& meta = area.meta();
    // Checked before ownership, since a session map would otherwise pass for an ordinary own map
    // and land in a folder or among the loose ones.
    if (b.session_ids.contains(id)) {
      AreaSummary s = summary_of(b, area, copies);
      s.mine = true;
      s.session = true;
      s.can_edit = s.can_admin = true;
      s.has_secrets = s.is_copy = s.in_cloud = false;
      g.session.push_back(std::move(s));
      continue;
    }
    AreaSummary s = summary_of(b, area, copies);
    if (!meta.access || meta.access->is_owner) {
      s.mine = true;
      const bool in_listed = meta.atlas_id && listed.contains(*meta.atlas_id);
      // A map inside a listed folder follows the folder's servers and gets no choice of its own; a
      // map kept on this device gets none either.
      if (!in_listed && !s.local) s.scope_target = ScopeTarget{id};
      if (in_listed) {
        buckets[*meta.atlas_id].push_back(std::move(s));
      } else {
        loose.push_back(std::move(s));
      }
      continue;
    }
    if (!meta.atlas_id) s.scope_target = ScopeTarget{id};
    // Grouped by who shared the map; without the received grants, by its
    // owner.
    boost::uuids::uuid key = meta.user_id.value_or(boost::uuids::uuid{});
    std::string sharer = meta.owner_nickname.value_or("a friend");
    // The received grants override the owner as the grouping key. If Ann owns a map and Bob passed
    // it on, the row goes under Bob and names Ann as owner; if Ann shared it herself, `owner`
    // stays empty.
    if (const std::optional<Sharer> by = b.m.sharers ? b.m.sharers->sharer_for(id, meta.atlas_id) : std::nullopt) {
      key = by->grantor_id;
      sharer = by->grantor_nickname.value_or("a friend");
      // Re-shared by someone who is not its owner.
      if (meta.user_id && *meta.user_id != by->grantor_id) {
        s.owner = meta.owner_nickname.value_or(by->owner_nickname.value_or("a friend"));
      }
    }
    s.sharer = sharer;
    auto [it, fresh] = groups.try_emplace(key);
    if (fresh) {
      it->second.name = sharer;
      group_order.push_back(key);
    }
    Accum& acc = it->second;
    if (meta.atlas_id) {
      auto [f, made] = acc.folders.try_emplace(*meta.atlas_id);
      if (made) {
        acc.folder_order.push_back(*meta.atlas_id);
        f->second.name = shared_folder_name(meta);
        f->second.key = GroupKey::of_atlas(*meta.atlas_id);
      }
      f->second.rows.push_back(std::move(s));
    } else {
      acc.loose.push_back(std::move(s));
    }
  }

  // A shared folder none of whose maps is loaded yet still shows, empty,
  // under the one who shared it, when the received grants name them.
  for (const auto& [atlas_id, item] : shared_folders) {
    if (!b.m.sharers) break;
    const auto known = b.m.sharers->by_atlas.find(atlas_id);
    if (known == b.m.sharers->by_atlas.end()) continue;
    const Sharer* by = &known->second;
    auto [it, fresh] = groups.try_emplace(by->grantor_id);
    if (fresh) {
      it->second.name = by->grantor_nickname.value_or("a friend");
      group_order.push_back(by->grantor_id);
    }
    auto [f, made] = it->second.folders.try_emplace(atlas_id);
    // The folder is already there when one of its maps was loaded, and then it keeps its rows and
    // name.
    if (!made) continue;
    it->second.folder_order.push_back(atlas_id);
    f->second.name = item->name.empty() ? std::string("Shared folder") : item->name;
    f->second.key = GroupKey::of_atlas(atlas_id);
  }

  std::vector<map::AtlasListItem> own_atlases;
  std::ranges::copy_if(b.m.atlases, std::back_inserter(own_atlases), [](const auto& a) { return a.is_owner; });
  std::ranges::stable_sort(own_atlases, name_less, &map::AtlasListItem::name);
  for (const map::AtlasListItem& a : own_atlases) {
    Folder f{a.name, {}, may_manage_atlas(a), GroupKey::of_atlas(a.id), b.m.local_atlas_ids.contains(a.id)};
    // Every bucket has its folder here, because only maps of listed own folders were put in
    // buckets. The rows are moved out, so a bucket can be used once.
    if (auto it = buckets.find(a.id); it != buckets.end()) f.rows = std::move(it->second);
    sort_rows(f.rows);
    g.own.push_back(std::move(f));
  }
  g.own_flat = own_atlases.empty();
  if (!loose.empty()) {
    sort_rows(loose);
    g.own.push_back(Folder{"Loose maps", std::move(loose), true, GroupKey::loose(), false});
  }

  for (const auto& key : group_order) {
    Accum& acc = groups.at(key);
    SharedFrag frag{fmt::format("Shared by {}", acc.name), {}, std::move(acc.loose)};
    for (const map::AtlasId& id : acc.folder_order) {
      Folder f = std::move(acc.folders.at(id));
      sort_rows(f.rows);
      frag.folders.push_back(std::move(f));
    }
    std::ranges::stable_sort(frag.folders, name_less, &Folder::name);
    sort_rows(frag.areas);
    g.shared.push_back(std::move(frag));
  }
  std::ranges::stable_sort(g.shared, name_less, &SharedFrag::name);
  sort_rows(g.session);
  return g;
}

// The loose maps and folders on this device have no server scope and count as class 0, so they
// show on every server.
int folder_class(const Model& m, const Folder& f, const std::string& server) {
  if (f.key.kind != GroupKey::Kind::Atlas || m.local_atlas_ids.contains(f.key.atlas)) return 0;
  return scope_class(m.scopes.atlas_scope(f.key.atlas, server));
}

// Splits a group by class and keeps the sharer's name on each part. A group with one folder for
// this server and one unassigned loose map gives parts 0 and 1 with content and an empty part 2,
// which callers must skip or its label would stand alone.
std::array<SharedFrag, 3> partition(const Model& m, const SharedFrag& group, const std::string& server) {
  std::array<SharedFrag, 3> out{SharedFrag{group.name, {}, {}}, SharedFrag{group.name, {}, {}},
                                SharedFrag{group.name, {}, {}}};
  for (const Folder& f : group.folders) out[folder_class(m, f, server)].folders.push_back(f);
  for (const AreaSummary& a : group.areas) out[scope_class(m.scopes.area_scope(a.id, server))].areas.push_back(a);
  return out;
}

void without_server(Builder& b, const Groups& g) {
  b.label("My maps");
  // Without own folders the only possible entry in `own` is the loose one, and its rows come
  // straight under the label.
  if (g.own_flat) {
    for (const Folder& f : g.own) {
      for (const AreaSummary& a : f.rows) b.row(a, false);
    }
  } else {
    for (const Folder& f : g.own) b.folder(f);
  }
  b.frags(g.shared);
}

void all_atlases(Builder& b, const Groups& g, const std::string& server) {
  std::array<std::vector<const Folder*>, 3> folders;
  std::array<std::vector<SharedFrag>, 3> frags;
  for (const Folder& f : g.own) folders[folder_class(b.m, f, server)].push_back(&f);
  for (const SharedFrag& group : g.shared) {
    auto parts = partition(b.m, group, server);
    for (int c = 0; c < 3; ++c) {
      if (!parts[c].empty()) frags[c].push_back(std::move(parts[c]));
    }
  }
  const std::array<std::string, 3> headings{fmt::format("On {}", server), "Unassigned", "Other servers"};
  for (int c = 0; c < 3; ++c) {
    if (folders[c].empty() && frags[c].empty()) continue;
    b.out.emplace_back(entry::ClassHeading{headings[c]});
    for (const Folder* f : folders[c]) b.folder(*f);
    b.frags(frags[c]);
  }
}

// Class 2 is left out altogether here; only the all-atlases layout lists what belongs to other
// servers.
void this_server(Builder& b, const Groups& g, const std::string& server) {
  std::vector<const Folder*> kept;
  std::vector<const Folder*> unassigned;
  for (const Folder& f : g.own) {
    switch (folder_class(b.m, f, server)) {
      case 0:
        kept.push_back(&f);
        break;
      case 1:
        unassigned.push_back(&f);
        break;
      default:
        break;
    }
  }
  std::vector<SharedFrag> kept_frags;
  std::vector<SharedFrag> unassigned_frags;
  for (const SharedFrag& group : g.shared) {
    auto parts = partition(b.m, group, server);
    if (!parts[0].empty()) kept_frags.push_back(std::move(parts[0]));
    if (!parts[1].empty()) unassigned_frags.push_back(std::move(parts[1]));
  }
  if (!kept.empty()) {
    b.label("My maps");
    for (const Folder* f : kept) b.folder(*f);
  }
  b.frags(kept_frags);
  // Counts folders and loose shared maps, not the maps inside folders: two own folders, one shared
  // folder with five maps and three loose shared maps make 2 + 1 + 3 = 6.
  std::size_t count = unassigned.size();
  for (const SharedFrag& f : unassigned_frags) count += f.folders.size() + f.areas.size();
  if (count == 0) return;
  const bool hidden = b.collapsed(GroupKey::unassigned());
  b.out.emplace_back(entry::UnassignedHeader{count, hidden});
  if (hidden) return;
  for (const Folder* f : unassigned) b.folder(*f);
  b.frags(unassigned_frags);
}

}  // namespace

std::string name_key(const std::string& name) {
  return QString::fromStdString(name).toLower().toStdString();
}

std::vector<Entry> build(const Model& m) {
  Builder b(m);
  const Groups g = collect(b);
  if (!m.server_name) {
    without_server(b, g);
  } else if (m.show_all_atlases) {
    all_atlases(b, g, *m.server_name);
  } else {
    this_server(b, g, *m.server_name);
  }
  if (!g.session.empty()) {
    b.label("Session maps");
    for (const AreaSummary& a : g.session) b.row(a, false);
  }
  // The explicit move is needed: `out` is a member of a local object, so a plain return would copy
  // the whole list.
  return std::move(b.out);
}

std::optional<map::AreaId> first_area_id(const mapper::AtlasCache& atlas, const backends::AreaIdSet& excluded) {
  std::vector<std::pair<std::string, map::AreaId>> own;
  std::vector<std::pair<std::string, map::AreaId>> shared;
  for (const auto& [id, slot] : atlas.areas()) {
    if (!slot.cache || excluded.contains(id)) continue;
    const auto& access = slot.cache->meta().access;
    auto& list = !access || access->is_owner ? own : shared;
    list.emplace_back(name_key(slot.cache->name()), id);
  }
  // Compares keys only, so names that differ just in case keep the order in which the atlas yields
  // them.
  const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::ranges::stable_sort(own, by_key);
  std::ranges::stable_sort(shared, by_key);
  if (!own.empty()) return own.front().second;
  if (!shared.empty()) return shared.front().second;
  return std::nullopt;
}

}  // namespace korvel::ui::map_editor_window::area_list
