#pragma once

// Builds a JSON object in time linear in its keys. ordered_json keeps its
// members in a vector and every insert or lookup by key walks it, so an
// object of n keys built one insert at a time costs n²/2 key comparisons: a
// server's 30,000-key table would hold the session thread for a second.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_strict.h"

namespace korvel {

// Appends a member without looking for an existing one; the caller knows the
// key is new.
void json_append_member(Json& object, std::string key, Json value);

class JsonObjectBuilder {
 public:
  // A repeated key keeps its first place and takes the later value, as
  // `object[key] = value` does. Returns whether the key was new.
  bool set(std::string key, Json value);
  // Adds the key only when it is new; returns whether it was.
  bool insert(std::string key, Json value);
  // Adds a key the caller has found new with contains().
  void append(std::string key, Json value);
  [[nodiscard]] bool contains(std::string_view key) const { return find(key) != kNone; }
  [[nodiscard]] std::size_t size() const { return object_.size(); }
  // The object built so far; the builder is empty afterwards.
  Json take();

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Below this many keys a walk over the members beats hashing them.
  static constexpr std::size_t kIndexFrom = 16;

  [[nodiscard]] std::size_t find(std::string_view key) const;
  // Adds member `pos` to the index, growing it to stay at most half full.
  void index_member(std::size_t pos);
  void index_slot(std::uint64_t hash, std::size_t pos);

  Json object_ = Json::object();
  // Open addressing over the members' positions, kept once the object
  // reaches kIndexFrom keys: each slot holds the key hash's upper half and
  // position + 1 (0 is empty), so a probe rarely touches a member's key.
  // Positions fit in 32 bits: an object comes from text of at most 64 MiB.
  std::vector<std::uint64_t> slots_;
};

}  // namespace korvel
