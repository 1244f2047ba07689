/*
 * Turns the service's flat list of secret entities into headed groups of labelled rows, and one
 * entity into the request that unmarks it. The labels come from the cached area, which may be
 * absent or lack the entity, so each lookup has a plainer text to fall back on. Each row keeps its
 * entity beside the label, since the label alone could not say what to jump to or unmark.
 */
#include "ui/windows/map_editor_window/modals/secrets_review.h"

#include <array>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "base/utf8.h"
#include "cloud/map/variants.h"
#include "cloud/mapper/atlas_cache.h"

namespace korvel::ui::map_editor_window::modals {

namespace {

using cloud::api::SecretEntityKind;

constexpr std::size_t kLabelShown = 24;

// The first `n` scalar values of `text`, and "…" when there were more.
std::string cut(const std::string& text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t shown = 0; at < text.size() && shown < n; ++shown) {
    // The decode sets len to the bytes taken by the character at this place, so the cut falls
    // between characters and not inside one.
    std::size_t len = 1;
    (void)decode_utf8_at(text, at, len);
    at += len;
  }
  // Text that fits exactly gets no ellipsis: with n = 24, 24 letters come back unchanged and 30
  // come back as the first 24 and "…".
  if (at >= text.size()) return text;
  return text.substr(0, at) + "…";
}

std::string room_label(const mapper::AreaCache* area, map::RoomNumber n) {
  if (area != nullptr) {
    // A room that is cached but has no title gets the bare number too.
    if (const mapper::RoomPtr room = area->get_room(n); room && !room->title.empty()) {
      return fmt::format("Room {} — {}", n, room->title);
    }
  }
  return fmt::format("Room {}", n);
}

std::string exit_label(const mapper::AreaCache* area, const std::optional<boost::uuids::uuid>& id) {
  if (!id) return "Exit";
  if (area != nullptr) {
    // An exit is found by going through the exits of every room, and the room that holds it gives
    // the label its number.
    for (const mapper::RoomPtr& room : area->room_list()) {
      for (const mapper::ExitCache& exit : room->exits) {
        if (exit.id == *id) {
          return fmt::format("Exit {} from room {}", map::variant_name(exit.from_direction), room->room_number);
        }
      }
    }
  }
  // With an id but no cached exit, the id itself is shown, so that two such rows can still be told
  // apart.
  return fmt::format("Exit {}", boost::uuids::to_string(*id));
}

template <class Item>
const Item* find_by_id(const std::vector<Item>& items, const std::optional<boost::uuids::uuid>& id) {
  if (!id) return nullptr;
  for (const Item& item : items) {
    if (item.id == *id) return &item;
  }
  return nullptr;
}

}  // namespace

cloud::api::SecretMarksRequest unmark_request_for(const SecretEntity& e) {
  cloud::api::SecretMarksRequest r;
  // The request type serves for marking as well; false makes it take the mark away.
  r.secret = false;
  switch (e.kind) {
    case SecretEntityKind::Room:
      if (e.room_number) r.rooms.push_back(*e.room_number);
      break;
    case SecretEntityKind::Exit:
      if (e.id) r.exits.push_back(*e.id);
      break;
    case SecretEntityKind::Label:
      if (e.id) r.labels.push_back(*e.id);
      break;
    case SecretEntityKind::Shape:
      if (e.id) r.shapes.push_back(*e.id);
      break;
    case SecretEntityKind::RoomProperty:
      // A property needs both its room and its name. With either one absent the request stays
      // empty, which unmark() in the window's update checks before sending.
      if (e.room_number && e.name) r.room_properties.push_back({*e.room_number, *e.name});
      break;
    case SecretEntityKind::AreaProperty:
      if (e.name) r.area_properties.push_back(*e.name);
      break;
  }
  return r;
}

std::string secret_label(const mapper::AtlasCache& atlas, const map::AreaId& id, const SecretEntity& e) {
  // The shared pointer is held for the whole function because area and the label and shape
  // pointers found through it point into what it owns.
  const mapper::AreaPtr cached = atlas.get_area(id);
  const mapper::AreaCache* area = cached.get();
  // A room entity without a number reads "Room 0", though unmark_request_for gives an empty
  // request for it.
  const map::RoomNumber room = e.room_number.value_or(0);
  switch (e.kind) {
    case SecretEntityKind::Room: return room_label(area, room);
    case SecretEntityKind::Exit: return exit_label(area, e.id);
    case SecretEntityKind::Label:
      if (const map::Label* l = area != nullptr ? find_by_id(area->labels(), e.id) : nullptr) {
        return fmt::format("Label “{}”", cut(l->text, kLabelShown));
      }
      return "Label";
    case SecretEntityKind::Shape:
      if (const map::Shape* s = area != nullptr ? find_by_id(area->shapes(), e.id) : nullptr) {
        return fmt::format("Shape at ({}, {})", s->x, s->y);
      }
      return "Shape";
    case SecretEntityKind::RoomProperty: return fmt::format("Property “{}” on room {}", e.name.value_or(""), room);
    case SecretEntityKind::AreaProperty: return fmt::format("Area property “{}”", e.name.value_or(""));
  }
  return {};
}

std::vector<SecretGroup> secret_groups(const mapper::AtlasCache& atlas, const map::AreaId& area,
                                       const std::vector<SecretEntity>& entities) {
  // The order here is the order of the headings on screen. A kind left out of this table would
  // have its entities dropped from the review without notice.
  static constexpr std::array<std::pair<SecretEntityKind, const char*>, 6> kGroups{{
      {SecretEntityKind::Room, "Rooms"},
      {SecretEntityKind::Exit, "Exits"},
      {SecretEntityKind::Label, "Labels"},
      {SecretEntityKind::Shape, "Shapes"},
      {SecretEntityKind::RoomProperty, "Room properties"},
      {SecretEntityKind::AreaProperty, "Area properties"},
  }};
  std::vector<SecretGroup> out;
  for (const auto& [kind, heading] : kGroups) {
    SecretGroup g{heading, {}};
    // One pass per kind keeps the service's order inside each group.
    for (const SecretEntity& e : entities) {
      if (e.kind == kind) g.rows.emplace_back(secret_label(atlas, area, e), e);
    }
    if (!g.rows.empty()) out.push_back(std::move(g));
  }
  return out;
}

}  // namespace korvel::ui::map_editor_window::modals
