/*
 * Filters a request for secret marks down to what would change, applies marks to the cached atlas
 * and words the resulting counts. Cached areas and rooms are never changed in place: altered rooms
 * are copied, put into a new area, and that area into a new atlas, which replaces the current one.
 * The direction is passed separately as `mark`, so the same request can be applied and then
 * reversed. Reversal restores the earlier marks only for entries that really changed, which is
 * what the filtering provides when it is done first.
 */
#include "ui/windows/map_editor_window/inspector/secret_marks.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/mapper.h"
#include "cloud/mapper/mapper_inner.h"

namespace korvel::ui::map_editor_window::inspector {

namespace {

// Compares one by one, so the cost grows with the length of the list.
template <class T>
bool listed(const std::vector<T>& list, const T& value) {
  return std::ranges::find(list, value) != list.end();
}

// Searches every room's exits, since an exit is looked up by id without its room. The pointer
// refers into the cached room and is valid only while that room is alive; null means no room has
// the exit.
const mapper::ExitCache* find_exit(const mapper::AreaCache& area, const boost::uuids::uuid& id) {
  for (const auto& [number, room] : area.rooms()) {
    for (const mapper::ExitCache& e : room->exits) {
      if (e.id == id) return &e;
    }
  }
  return nullptr;
}

// Builds the area with the marks set, copying only the rooms the request touches. The request's
// own `secret` value is not read here.
mapper::AreaCache marked(const mapper::AreaCache& area, const SecretMarksRequest& r, bool mark) {
  std::vector<mapper::RoomChange> changes;
  // A request for labels, shapes or area properties alone skips the walk over the rooms.
  if (!r.rooms.empty() || !r.exits.empty() || !r.room_properties.empty()) {
    for (const auto& [number, room] : area.rooms()) {
      const bool room_listed = listed(r.rooms, number);
      const bool property_listed = std::ranges::any_of(r.room_properties, [&](const auto& p) {
        return p.room_number == number && room->properties.contains(p.name);
      });
      // An exit that already has the wanted mark is no reason to copy its room.
      const bool exit_listed = std::ranges::any_of(
          room->exits, [&](const mapper::ExitCache& e) { return e.is_secret != mark && listed(r.exits, e.id); });
      if (!room_listed && !property_listed && !exit_listed) continue;
      // Other snapshots may share this room, so the marks go on a copy and their holders keep
      // seeing the old values.
      auto copy = std::make_shared<mapper::RoomCache>(*room);
      if (room_listed) copy->is_secret = mark;
      for (const auto& [n, name] : r.room_properties) {
        if (n != number) continue;
        // Looking the name up with `find` keeps a missing property missing; indexing would create
        // it.
        if (const auto it = copy->properties.find(name); it != copy->properties.end()) it->second.is_secret = mark;
      }
      for (mapper::ExitCache& e : copy->exits) {
        if (listed(r.exits, e.id)) e.is_secret = mark;
      }
      changes.push_back({number, std::move(copy)});
    }
  }
  // Marks add no rooms, so the highest room number is passed on unchanged.
  mapper::AreaCache next = changes.empty() ? area : area.with_room_changes(changes, area.max_room_number());
  return next.with_element_marks(r.labels, r.shapes, r.area_properties, mark);
}

}  // namespace

bool marks_nothing(const SecretMarksRequest& r) {
  return r.rooms.empty() && r.exits.empty() && r.labels.empty() && r.shapes.empty() && r.room_properties.empty() &&
         r.area_properties.empty();
}

// With `secret` true, a listed room that is already secret is dropped and one that is not stays.
// Each list below follows the same pattern: an entry is erased only when it is found and its mark
// already matches.
SecretMarksRequest only_changing(const mapper::AreaCache* area, SecretMarksRequest r) {
  if (area == nullptr) return r;
  const bool to = r.secret;
  std::erase_if(r.rooms, [&](map::RoomNumber n) {
    const mapper::RoomPtr room = area->get_room(n);
    return room && room->is_secret == to;
  });
  std::erase_if(r.exits, [&](const boost::uuids::uuid& id) {
    const mapper::ExitCache* e = find_exit(*area, id);
    return e != nullptr && e->is_secret == to;
  });
  std::erase_if(r.labels, [&](const boost::uuids::uuid& id) {
    return std::ranges::any_of(area->labels(), [&](const map::Label& l) { return l.id == id && l.is_secret == to; });
  });
  std::erase_if(r.shapes, [&](const boost::uuids::uuid& id) {
    return std::ranges::any_of(area->shapes(), [&](const map::Shape& s) { return s.id == id && s.is_secret == to; });
  });
  std::erase_if(r.room_properties, [&](const auto& p) {
    const mapper::RoomPtr room = area->get_room(p.room_number);
    // A room that is not cached says nothing about the property's mark, so the entry is kept.
    if (!room) return false;
    const auto it = room->properties.find(p.name);
    return it != room->properties.end() && it->second.is_secret == to;
  });
  std::erase_if(r.area_properties, [&](const std::string& name) {
    const auto it = area->properties().find(name);
    return it != area->properties().end() && it->second.is_secret == to;
  });
  return r;
}

void apply_marks_locally(const mapper::Mapper& mapper, const map::AreaId& id, const SecretMarksRequest& request,
                         bool mark) {
  // The new atlas is built from the `current` handed to the callback, not from one read earlier.
  // If the area is not in it, the same atlas is returned and nothing changes.
  mapper.inner()->atlas.update([&](const mapper::AtlasPtr& current) -> mapper::AtlasPtr {
    const mapper::AreaPtr area = current->get_area(id);
    if (!area) return current;
    auto next = std::make_shared<const mapper::AreaCache>(marked(*area, request, mark));
    return std::make_shared<const mapper::AtlasCache>(current->insert_area(id, std::move(next)));
  });
}

// Two rooms and one exit give "2 rooms, 1 exit marked secret", or "2 rooms, 1 exit unmarked" when
// `mark` is false.
std::string format_marks_notice(const SecretMarksCounts& c, bool mark) {
  struct Kind {
    std::uint64_t count;
    const char* one;
    const char* many;
  };
  const Kind kinds[] = {
      {c.rooms, "room", "rooms"},
      {c.exits, "exit", "exits"},
      {c.labels, "label", "labels"},
      {c.shapes, "shape", "shapes"},
      {c.room_properties, "room property", "room properties"},
      {c.area_properties, "area property", "area properties"},
  };
  std::vector<std::string> parts;
  for (const Kind& k : kinds) {
    if (k.count != 0) parts.push_back(fmt::format("{} {}", k.count, k.count == 1 ? k.one : k.many));
  }
  // When every count is zero the text is the same for both directions.
  if (parts.empty()) return "Nothing changed";
  return fmt::format("{} {}", fmt::join(parts, ", "), mark ? "marked secret" : "unmarked");
}

}  // namespace korvel::ui::map_editor_window::inspector
