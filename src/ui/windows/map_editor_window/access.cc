/*
 * Answers what the user may do with a map, which maps are copies of one another, and what a
 * selection puts on the clipboard, without changing the snapshot it reads. Rights come from an
 * area's access record, and an area without one counts as the user's own. Copy families are built
 * in stages: the loaded sources first, then two-way links from those and the shared tokens, then a
 * walk over the links from one map. The selection copy checks rights before it reads any entity,
 * and entities the area no longer holds drop out.
 */
#include "ui/windows/map_editor_window/access.h"

#include <algorithm>
#include <unordered_set>

#include "cloud/api/cloud_error.h"
#include "cloud/backends/mapper_backend.h"
#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/mapper.h"
#include "ui/windows/map_editor_window/commands/edit_commands.h"

namespace korvel::ui::map_editor_window {

namespace {

constexpr map::AreaAccess kFullAccess{true, true, true, true, true, true};

}  // namespace

std::optional<map::AreaAccess> active_access(const mapper::AtlasCache& atlas, const std::optional<AreaId>& shown) {
  if (!shown) return std::nullopt;
  const mapper::AreaPtr area = atlas.get_area(*shown);
  if (!area) return std::nullopt;
  return area->meta().access.value_or(kFullAccess);
}

// An area the snapshot lacks is not owned, so this can guard an owner-only edit by itself. Admin
// rights alone do not pass here, unlike in may_manage_area.
bool area_owned(const mapper::AtlasCache& atlas, const AreaId& id) {
  const mapper::AreaPtr area = atlas.get_area(id);
  return area && (!area->meta().access || area->meta().access->is_owner);
}

bool held_by_service(const mapper::Mapper& map, const AreaId& id) {
  const mapper::AreaPtr area = map.get_current_atlas()->get_area(id);
  if (!area || !area->meta().access || map.is_ephemeral(id)) return false;
  return !map.backend()->local_area_ids().contains(id);
}

bool secrets_cleared(const mapper::AtlasCache& atlas, const std::optional<AreaId>& shown) {
  if (!shown) return false;
  const mapper::AreaPtr area = atlas.get_area(*shown);
  return area && commands::secrets_visible(*area);
}

std::string copy_error_message(const cloud::api::CloudError& error) {
  if (error.is<cloud::api::CloudError::NotFoundOrNoAccess>()) {
    return "Copying isn't available for this map.";
  }
  return error.display();
}

CopyEdges copied_from_edges(const mapper::AtlasCache& atlas) {
  CopyEdges edges;
  // Every id goes in before any source is looked up, so the order of the areas does not matter.
  // With A, B copied from A, and C copied from a map that is not loaded, the result is A: none, B:
  // A, C: none. In a single pass B would lose its link whenever it came before A.
  for (const auto& [id, slot] : atlas.areas()) edges.emplace(id, std::nullopt);
  for (const auto& [id, slot] : atlas.areas()) {
    const mapper::AreaPtr area = atlas.get_area(id);
    if (!area) continue;
    const auto& from = area->meta().copied_from_area_id;
    if (from && edges.contains(*from)) edges[id] = *from;
  }
  return edges;
}

FamilyLinks family_adjacency(const CopyEdges& edges, const std::unordered_map<AreaId, std::string>& family_tokens) {
  FamilyLinks links;
  for (const auto& [id, from] : edges) {
    if (!from) continue;
    links[id].push_back(*from);
    links[*from].push_back(id);
  }
  // The first map seen with a token becomes the hub for the others, which is enough to connect
  // them: three maps a, b and c with one token give a-b and a-c, not all three pairs. Ids known
  // only from the tokens take part too, whether or not their maps are loaded.
  std::unordered_map<std::string, AreaId> first;
  for (const auto& [id, token] : family_tokens) {
    const auto [it, inserted] = first.emplace(token, id);
    if (inserted || it->second == id) continue;
    links[id].push_back(it->second);
    links[it->second].push_back(id);
  }
  return links;
}

std::vector<AreaId> copy_family(const mapper::AtlasCache& atlas,
                                const std::unordered_map<AreaId, std::string>& family_tokens, const AreaId& area) {
  const FamilyLinks links = family_adjacency(copied_from_edges(atlas), family_tokens);
  std::vector<AreaId> stack{area};
  // Doubles as the result. A map is marked when it is pushed, not when it is popped, so the
  // two-way links cannot send the walk round in circles, and a map without links yields just
  // itself.
  std::unordered_set<AreaId> visited{area};
  while (!stack.empty()) {
    const AreaId at = stack.back();
    stack.pop_back();
    const auto it = links.find(at);
    if (it == links.end()) continue;
    for (const AreaId& next : it->second) {
      if (visited.insert(next).second) stack.push_back(next);
    }
  }
  std::vector<AreaId> family(visited.begin(), visited.end());
  // The set has no dependable order; sorting by id gives the same list for the same family.
  std::ranges::sort(family, [](const AreaId& a, const AreaId& b) { return a.value < b.value; });
  return family;
}

SelectionCopy copy_selection(const mapper::AtlasCache& atlas, const std::optional<AreaId>& shown,
                             const map_widget::Selection& selection) {
  SelectionCopy copy;
  if (!shown) return copy;
  const auto access = active_access(atlas, shown);
  const bool allowed = access && (access->is_owner || access->can_copy);
  if (!allowed) {
    // An empty selection is not a refusal, so the window has nothing to announce.
    copy.refused = !selection.empty();
    return copy;
  }
  const mapper::AreaPtr area = atlas.get_area(*shown);
  if (!area) return copy;
  const bool secrets = commands::secrets_visible(*area);
  using map_widget::MapEntity;
  commands::EntityClipboard clip;
  std::vector<map::RoomNumber> rooms;
  for (const MapEntity& e : selection.entities()) {
    if (e.kind == MapEntity::Kind::Room) rooms.push_back(e.room);
  }
  // Rooms go into the clip by number, whatever order they were selected in.
  std::ranges::sort(rooms);
  for (const map::RoomNumber number : rooms) {
    const mapper::RoomPtr r = area->get_room(number);
    if (!r) continue;
    commands::RoomClip room;
    room.room_number = number;
    room.title = r->title;
    room.description = r->description;
    room.color = r->color;
    room.level = r->level;
    room.x = r->x;
    room.y = r->y;
    // A viewer who may not see secrets gets the room unmarked, and the clip does not tell that a
    // mark was held back.
    room.is_secret = secrets && r->is_secret;
    room.external_id = r->external_id;
    for (const auto& [name, entry] : r->properties) room.properties.emplace_back(name, entry.value);
    std::ranges::sort(room.properties);
    for (const mapper::ExitCache& e : r->exits) {
      commands::ExitClip exit;
      exit.from_direction = e.from_direction;
      // The target is copied as it stands, even when that room is not part of the selection;
      // nothing is renumbered here.
      exit.to_area_id = e.to_area_id;
      exit.to_room_number = e.to_room_number;
      exit.to_direction = e.to_direction;
      exit.path = e.path;
      exit.command = e.command;
      exit.color = e.color;
      exit.is_hidden = e.is_hidden;
      exit.is_closed = e.is_closed;
      exit.is_locked = e.is_locked;
      exit.weight = e.weight;
      exit.style = e.style;
      exit.to_unknown = e.to_unknown;
      exit.is_secret = secrets && e.is_secret;
      room.exits.push_back(std::move(exit));
    }
    clip.rooms.push_back(std::move(room));
  }
  for (const MapEntity& e : selection.entities()) {
    if (e.kind == MapEntity::Kind::Label) {
      const auto it = std::ranges::find(area->labels(), e.id, &map::Label::id);
      if (it == area->labels().end()) continue;
      map::LabelArgs a = commands::label_args_of(*it, secrets);
      // Not marked where it was not: a paste marks nothing it need not.
      if (a.is_secret == false) a.is_secret.reset();
      clip.labels.push_back(std::move(a));
    } else if (e.kind == MapEntity::Kind::Shape) {
      const auto it = std::ranges::find(area->shapes(), e.id, &map::Shape::id);
      if (it == area->shapes().end()) continue;
      map::ShapeArgs a = commands::shape_args_of(*it, secrets);
      a.background_color = it->background_color.value_or("");
      a.stroke_color = it->stroke_color.value_or("");
      if (a.is_secret == false) a.is_secret.reset();
      clip.shapes.push_back(std::move(a));
    }
  }
  // Everything selected may have vanished from the area. The result then has no clipboard and no
  // refusal, and the earlier clipboard contents stay.
  if (clip.empty()) return copy;
  clip.source_area = *shown;
  copy.clipboard = std::move(clip);
  return copy;
}

}  // namespace korvel::ui::map_editor_window
