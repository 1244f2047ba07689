#pragma once

// Whose tree a stored value belongs to, and the store's paths: their text
// form, their grammar and the prefix test used by watches and projections.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvel::store {

class ProducerKey {
 public:
  enum class Kind : std::uint8_t { User, Protocol, Package };
  enum class Protocol : std::uint8_t { Gmcp = 0, Msdp = 1 };

  static ProducerKey user() { return ProducerKey(Kind::User, Protocol::Gmcp, {}, {}); }
  static ProducerKey gmcp() { return ProducerKey(Kind::Protocol, Protocol::Gmcp, {}, {}); }
  static ProducerKey msdp() { return ProducerKey(Kind::Protocol, Protocol::Msdp, {}, {}); }
  // Owner and name are stored ASCII lower-cased.
  static ProducerKey package(std::string_view owner, std::string_view name);

  // "user", "gmcp", "msdp" in any case (blanks trimmed), or a package as
  // "korvel://owner/name" or "owner/name"; absent for anything else.
  static std::optional<ProducerKey> parse(std::string_view text);

  Kind kind() const { return kind_; }
  Protocol protocol() const { return protocol_; }
  const std::string& owner() const { return owner_; }
  const std::string& name() const { return name_; }

  // "user", "gmcp", "msdp" or "korvel://owner/name".
  std::string text() const;

  friend bool operator==(const ProducerKey& a, const ProducerKey& b);
  std::size_t hash() const;

 private:
  ProducerKey(Kind k, Protocol p, std::string owner, std::string name)
      : kind_(k), protocol_(p), owner_(std::move(owner)), name_(std::move(name)) {}

  Kind kind_;
  Protocol protocol_;
  std::string owner_;
  std::string name_;
};

struct ProducerKeyHash {
  std::size_t operator()(const ProducerKey& k) const { return k.hash(); }
};

using StorePath = std::vector<std::string>;

// Segments joined for display: identifiers as they are (after a "." unless
// first), anything else as ["text"]. The empty path prints as nothing.
std::string path_text(std::span<const std::string> path);

// Whether `a` is a prefix of `b`, segments compared ignoring ASCII case.
bool is_prefix(std::span<const std::string> a, std::span<const std::string> b);

inline constexpr std::size_t kPathSegmentLimit = 64;

// Parses a script's path text (a.b["c d"]['e']). Errors read
// "invalid store path: {}" around the grammar's message.
Result<StorePath> parse_store_path(std::string_view text);

// A root's prefix followed by the segments of `text`, at most 64 in all.
// Errors read "invalid store path: {}" as parse_store_path's do; the ops put
// their own "korvel: " in front.
Result<StorePath> resolve_root_path(std::span<const std::string> prefix, std::string_view text);

}  // namespace korvel::store
