// Room edits: upserts (the only edits under the session-only cap), deletion,
// tags and properties. Each counts its pending writes before it publishes
// (see PendingWrites) and queues one operation per room named.

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "cloud/mapper/mapper.h"
#include "cloud/mapper/mapper_inner.h"
#include "cloud/mapper/tags.h"

namespace korvel::mapper {

namespace {

RoomCache base_room(const RoomMap& rooms, RoomNumber number) {
  const auto it = rooms.find(number);
  return it == rooms.end() ? RoomCache::empty(number) : *it->second;
}

// The area with each (number, updates) entry applied on top of the room as
// it stands, repeats of a number on top of each other, in order.
template <class Entries>
AreaCache with_upserts(const AreaCache& area, const Entries& entries) {
  std::unordered_map<RoomNumber, RoomPtr> latest;
  std::vector<RoomChange> changes;
  changes.reserve(entries.size());
  RoomNumber highest = area.max_room_number();
  for (const auto& [number, updates] : entries) {
    const auto it = latest.find(number);
    const RoomCache base = it != latest.end() ? *it->second : base_room(area.rooms(), number);
    auto next = std::make_shared<const RoomCache>(base.apply_updates(updates));
    latest.insert_or_assign(number, next);
    changes.push_back(RoomChange{number, std::move(next)});
    highest = std::max(highest, number);
  }
  return area.with_room_changes(changes, highest);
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
  const auto into = [&](const ExitCache& e) {
    return e.to_area_id == gone.area_id && e.to_room_number == gone.room_number;
  };
  // Most rooms of the atlas have no such exit: look before copying.
  if (std::ranges::none_of(room.exits, into)) return std::nullopt;
  RoomCache copy = room;
  for (ExitCache& e : copy.exits) {
    if (into(e)) {
      e.to_area_id.reset();
      e.to_room_number.reset();
      e.to_direction.reset();
    }
  }
  return copy;
}

std::optional<AreaCache> cut_area_exits_into(const AreaCache& area, const RoomKey& gone) {
  std::vector<RoomChange> changes;
  for (const RoomPtr& room : area.room_list()) {
    if (area.get_room(room->room_number) != room) continue;  // an earlier entry of a repeated number
    if (auto cut = cut_exits_into(*room, gone)) {
      changes.push_back(RoomChange{room->room_number, std::make_shared<const RoomCache>(std::move(*cut))});
    }
  }
  if (changes.empty()) return std::nullopt;
  return area.with_room_changes(changes, area.max_room_number());
}

AreaCache without_room(const AreaCache& area, RoomNumber number) {
  RoomNumber highest = area.max_room_number();
  if (highest == number) {
    highest = 0;
    bool first = true;
    for (const RoomPtr& r : area.room_list()) {
      if (r->room_number == number) continue;
      highest = first ? r->room_number : std::max(highest, r->room_number);
      first = false;
    }
  }
  return area.with_room_changes({RoomChange{number, nullptr}}, highest);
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
  // Area by area, so the atlas indexes move only the rooms that changed.
  AtlasCache next = *snapshot;
  for (auto& [id, area] : replaced) next = next.insert_area(id, std::move(area));
  return share(std::move(next));
}

}  // namespace

// The snapshot patch leaves the caller's thread: the cell puts the upsert in
// before anyone reads or writes the snapshot after it, or the operation task
// does as it takes the upsert's storage call, with whatever else waits by
// then.
void Mapper::upsert_room(RoomKey room, map::RoomUpdates updates) const {
  Inner& in = *inner_;
  if (in.over_ephemeral_cap(room.area_id, {room.room_number})) return;
  in.pending_writes->add(room.area_id);
  in.atlas.defer(WaitingUpsert{room, updates});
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
    return replace_area(current, area_id, [&](const AreaCache& area) {
      return std::optional(with_upserts(area, entries));
    });
  });
  for (auto& [number, updates] : entries) {
    in.operations.send_counted(op::UpsertRoom{std::move(updates), RoomKey{area_id, number}});
  }
}

AtlasPtr with_room_upserts(const AtlasPtr& snapshot, const std::vector<WaitingUpsert>& upserts) {
  std::vector<AreaId> areas;
  for (const WaitingUpsert& u : upserts) {
    if (std::ranges::find(areas, u.room.area_id) == areas.end()) areas.push_back(u.room.area_id);
  }
  AtlasPtr next = snapshot;
  for (const AreaId& id : areas) {
    std::vector<std::pair<RoomNumber, const map::RoomUpdates&>> entries;
    for (const WaitingUpsert& u : upserts) {
      if (u.room.area_id == id) entries.emplace_back(u.room.room_number, u.updates);
    }
    next = replace_area(next, id, [&](const AreaCache& area) {
      return std::optional(with_upserts(area, entries));
    });
  }
  return next;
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

void Mapper::delete_room_property(RoomKey room, std::string name) const {
  Inner& in = *inner_;
  in.pending_writes->add(room.area_id);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, room.area_id, [&](const AreaCache& area) {
      return change_room(area, room.room_number, [&](RoomCache& r) {
        if (const auto it = r.properties.find(name); it != r.properties.end()) r.properties.erase(it);
      });
    });
  });
  in.operations.send_counted(op::DeleteRoomProperty{std::move(name), room});
}

}  // namespace korvel::mapper
