/*
 * Builds a JSON object member by member and finds keys through a hash index once there are enough
 * of them. set() and insert() look the key up first and hand new keys to append(), which adds the
 * member and, from kIndexFrom keys on, its index entry. The index stores positions in the member
 * vector, which hold because members are only added at the end or changed in place.
 */
#include "base/json/object_builder.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace korvel {
namespace {

// ordered_map is a vector of pairs whose own operator[] and emplace take a
// key and search; its members are reached through the vector.
Json::object_t::Container& members_of(Json& object) {
  return static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
}
const Json::object_t::Container& members_of(const Json& object) {
  return static_cast<const Json::object_t::Container&>(object.get_ref<const Json::object_t&>());
}

std::uint64_t key_hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

void json_append_member(Json& object, std::string key, Json value) {
  members_of(object).emplace_back(std::move(key), std::move(value));
}

std::size_t JsonObjectBuilder::find(std::string_view key) const {
  const auto& members = members_of(std::as_const(object_));
  if (slots_.empty()) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].first == key) return i;
    }
    return kNone;
  }
  const std::uint64_t hash = key_hash(key);
  const std::size_t mask = slots_.size() - 1;
  // Linear probing: an empty slot proves the key absent. The loop ends because index_member()
  // keeps at least half of the slots empty.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return kNone;
    const std::size_t pos = (slot & 0xffffffffu) - 1;
    if ((slot >> 32) == (hash >> 32) && members[pos].first == key) return pos;
  }
}

void JsonObjectBuilder::index_slot(std::uint64_t hash, std::size_t pos) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = (hash & 0xffffffff00000000u) | (pos + 1);
}

void JsonObjectBuilder::index_member(std::size_t pos) {
  const auto& members = members_of(std::as_const(object_));
  // The 16th key (pos 15) finds no slots, so 64 are made and members 0 to 14 are indexed before
  // it. The 33rd key needs 66 > 64, so the table doubles to 128 and is refilled. Sizes stay powers
  // of two, which the masks in find() and index_slot() rely on.
  if (2 * (pos + 1) > slots_.size()) {
    slots_.assign(std::max<std::size_t>(4 * kIndexFrom, 2 * slots_.size()), 0);
    for (std::size_t i = 0; i < pos; ++i) index_slot(key_hash(members[i].first), i);
  }
  index_slot(key_hash(members[pos].first), pos);
}

bool JsonObjectBuilder::set(std::string key, Json value) {
  if (const std::size_t at = find(key); at != kNone) {
    members_of(object_)[at].second = std::move(value);
    return false;
  }
  append(std::move(key), std::move(value));
  return true;
}

bool JsonObjectBuilder::insert(std::string key, Json value) {
  if (find(key) != kNone) return false;
  append(std::move(key), std::move(value));
  return true;
}

void JsonObjectBuilder::append(std::string key, Json value) {
  json_append_member(object_, std::move(key), std::move(value));
  const std::size_t pos = object_.size() - 1;
  if (pos + 1 >= kIndexFrom) index_member(pos);
}

Json JsonObjectBuilder::take() {
  // Old slots would point at members that have left with the object; an empty index sends find()
  // back to the plain walk.
  slots_.clear();
  return std::exchange(object_, Json::object());
}

}  // namespace korvel
