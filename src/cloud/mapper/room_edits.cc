// Room edits: upserts (the only edits under the session-only cap), deletion,
// tags and properties. Each counts its pending writes before it publishes
// (see PendingWrites) and queues one operation per room named.

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "cloud/mapper/mapper.h"
#include "cloud/mapper/tags.h"

namespace korvel::mapper {

namespace {

RoomCache base_room(const RoomMap& rooms, RoomNumber number) {
  const auto it = rooms.find(number);
  return it == rooms.end() ? RoomCache::empty(number) : *it->second;
}

// The area with `change` applied to a copy of the room, or nothing when the
// room is not there.
template <class Change>
std::optional<AreaCache> change_room(const AreaCache& area, RoomNumber number, Change&& change) {
  const RoomPtr room = area.get_room(number);
  if (!room) return std::nullopt;
  RoomCache copy = *room;
  change(copy);
  return area.upsert_room_cache(number, std::make_shared<const RoomCache>(std::move(copy)));
}

// Clears the destination of every exit into `gone`; nothing when none led
// there.
std::optional<RoomCache> cut_exits_into(const RoomCache& room, const RoomKey& gone) {
  bool cut = false;
  RoomCache copy = room;
  for (ExitCache& e : copy.exits) {
    if (e.to_area_id == gone.area_id && e.to_room_number == gone.room_number) {
      e.to_area_id.reset();
      e.to_room_number.reset();
      e.to_direction.reset();
      cut = true;
    }
  }
  if (!cut) return std::nullopt;
  return copy;
}

std::optional<AreaCache> cut_area_exits_into(const AreaCache& area, const RoomKey& gone) {
  RoomMap rooms = area.rooms();
  std::unordered_set<RoomNumber> changed;
  for (const auto& [number, room] : area.rooms()) {
    if (auto cut = cut_exits_into(*room, gone)) {
      rooms.insert_or_assign(number, std::make_shared<const RoomCache>(std::move(*cut)));
      changed.insert(number);
    }
  }
  if (changed.empty()) return std::nullopt;
  std::vector<RoomPtr> list;
  list.reserve(area.room_list().size());
  for (const RoomPtr& r : area.room_list()) {
    if (!changed.contains(r->room_number)) list.push_back(r);
  }
  for (const RoomNumber n : changed) list.push_back(rooms.at(n));
  return area.rebuild_room_state(std::move(rooms), std::move(list), area.max_room_number());
}

AreaCache without_room(const AreaCache& area, RoomNumber number) {
  RoomMap rooms = area.rooms();
  rooms.erase(number);
  std::vector<RoomPtr> list;
  list.reserve(area.room_list().size());
  for (const RoomPtr& r : area.room_list()) {
    if (r->room_number != number) list.push_back(r);
  }
  RoomNumber highest = area.max_room_number();
  if (highest == number) {
    highest = 0;
    bool first = true;
    for (const RoomPtr& r : list) {
      highest = first ? r->room_number : std::max(highest, r->room_number);
      first = false;
    }
  }
  return area.rebuild_room_state(std::move(rooms), std::move(list), highest);
}

AtlasPtr delete_room_from(const AtlasPtr& snapshot, const RoomKey& key) {
  AreaMap replaced;
  if (const AreaPtr a = snapshot->get_area(key.area_id)) replaced[key.area_id] = share(without_room(*a, key.room_number));
  for (const auto& [id, slot] : snapshot->areas()) {
    const auto it = replaced.find(id);
    const AreaCache& area = it != replaced.end() ? *it->second : *slot.cache;
    if (auto cut = cut_area_exits_into(area, key)) replaced[id] = share(std::move(*cut));
  }
  if (replaced.empty()) return snapshot;
  AreaMap areas;
  areas.reserve(snapshot->areas().size());
  for (const auto& [id, slot] : snapshot->areas()) areas.emplace(id, slot.cache);
  for (auto& [id, area] : replaced) areas.insert_or_assign(id, std::move(area));
  return share(AtlasCache::new_with_exclusions(std::move(areas), snapshot->exclusions()));
}

}  // namespace

void Mapper::upsert_room(RoomKey room, map::RoomUpdates updates) const {
  Inner& in = *inner_;
  if (in.over_ephemeral_cap(room.area_id, {room.room_number})) return;
  in.pending_writes->add(room.area_id);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, room.area_id, [&](const AreaCache& area) -> std::optional<AreaCache> {
      RoomCache next = base_room(area.rooms(), room.room_number).apply_updates(updates);
      return area.upsert_room_cache(room.room_number, std::make_shared<const RoomCache>(std::move(next)));
    });
  });
  in.operations.send_counted(op::UpsertRoom{std::move(updates), room});
}

std::expected<RoomNumber, CreateRoomRefusal> Mapper::create_room(AreaId area_id, map::RoomUpdates updates) const {
  Inner& in = *inner_;
  const AreaPtr seen = in.atlas.load()->get_area(area_id);
  if (!seen) return std::unexpected(CreateRoomRefusal::AreaNotLoaded);
  // Past the top number there is nothing to give: wrapping would land on the
  // lowest number and overwrite whatever room holds it.
  constexpr RoomNumber kTop = std::numeric_limits<RoomNumber>::max();
  if (seen->max_room_number() == kTop) return std::unexpected(CreateRoomRefusal::NumbersExhausted);
  if (in.over_ephemeral_cap(area_id, {seen->max_room_number() + 1})) {
    return std::unexpected(CreateRoomRefusal::SessionMapFull);
  }
  in.pending_writes->add(area_id);
  RoomNumber number = seen->max_room_number() + 1;
  bool exhausted = false;
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, area_id, [&](const AreaCache& area) -> std::optional<AreaCache> {
      exhausted = area.max_room_number() == kTop;
      if (exhausted) return std::nullopt;
      number = area.max_room_number() + 1;
      RoomCache next = RoomCache::empty(number).apply_updates(updates);
      return area.upsert_room_cache(number, std::make_shared<const RoomCache>(std::move(next)));
    });
  });
  if (exhausted) {
    if (in.pending_writes->decrement(area_id)) in.sync_wake->notify();
    return std::unexpected(CreateRoomRefusal::NumbersExhausted);
  }
  in.operations.send_counted(op::UpsertRoom{std::move(updates), RoomKey{area_id, number}});
  return number;
}

void Mapper::upsert_rooms(AreaId area_id, std::vector<std::pair<RoomNumber, map::RoomUpdates>> entries) const {
  Inner& in = *inner_;
  std::vector<RoomNumber> numbers;
  numbers.reserve(entries.size());
  for (const auto& entry : entries) numbers.push_back(entry.first);
  if (in.over_ephemeral_cap(area_id, numbers)) return;
  in.pending_writes->add(area_id, entries.size());
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, area_id, [&](const AreaCache& area) -> std::optional<AreaCache> {
      RoomMap rooms = area.rooms();
      RoomNumber highest = area.max_room_number();
      std::unordered_set<RoomNumber> touched;
      for (const auto& [number, updates] : entries) {
        RoomCache next = base_room(rooms, number).apply_updates(updates);
        rooms.insert_or_assign(number, std::make_shared<const RoomCache>(std::move(next)));
        touched.insert(number);
        highest = std::max(highest, number);
      }
      std::vector<RoomPtr> list;
      list.reserve(area.room_list().size() + touched.size());
      for (const RoomPtr& r : area.room_list()) {
        if (!touched.contains(r->room_number)) list.push_back(r);
      }
      for (const RoomNumber n : touched) list.push_back(rooms.at(n));
      return area.rebuild_room_state(std::move(rooms), std::move(list), highest);
    });
  });
  for (auto& [number, updates] : entries) {
    in.operations.send_counted(op::UpsertRoom{std::move(updates), RoomKey{area_id, number}});
  }
}

void Mapper::delete_room(RoomKey room) const {
  Inner& in = *inner_;
  in.pending_writes->add(room.area_id);
  in.atlas.update([&](const AtlasPtr& current) { return delete_room_from(current, room); });
  in.operations.send_counted(op::DeleteRoom{room});
}

namespace {

// Tags are kept normalised; a tag that normalises to nothing is no tag.
template <class Operation, class Change>
void edit_room_tag(Inner& in, RoomKey room, std::string_view tag, Change&& change) {
  std::string normal = normalize_tag(tag);
  if (normal.empty()) return;
  in.pending_writes->add(room.area_id);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, room.area_id, [&](const AreaCache& area) {
      return change_room(area, room.room_number, [&](RoomCache& r) { change(r.tags, normal); });
    });
  });
  in.operations.send_counted(Operation{std::move(normal), room});
}

}  // namespace

void Mapper::add_room_tag(RoomKey room, std::string tag) const {
  edit_room_tag<op::AddRoomTag>(*inner_, room, tag, [](auto& tags, const std::string& t) { tags.insert(t); });
}

void Mapper::remove_room_tag(RoomKey room, std::string tag) const {
  edit_room_tag<op::RemoveRoomTag>(*inner_, room, tag, [](auto& tags, const std::string& t) { tags.erase(t); });
}

void Mapper::set_room_property(RoomKey room, std::string name, std::string value) const {
  Inner& in = *inner_;
  in.pending_writes->add(room.area_id);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, room.area_id, [&](const AreaCache& area) {
      return change_room(area, room.room_number, [&](RoomCache& r) {
        const auto it = r.properties.find(name);
        const bool secret = it != r.properties.end() && it->second.is_secret;
        r.properties.insert_or_assign(name, PropertyEntry{value, secret});
      });
    });
  });
  in.operations.send_counted(op::SetRoomProperty{std::move(name), std::move(value), room});
}

}  // namespace korvel::mapper
