/*
 * Maps a content hash, or an owner, name and version, to one file below root_ and reads or writes
 * that file. Paths are built in blob_path and meta_path, which check their text first, so the read
 * and write methods start there and stop on a refusal. read_blob and read_meta turn failures into
 * an empty optional, while the writers return the error. Records pass through
 * serialize_cached_resolution and parse_cached_resolution, whose key names must agree. The object
 * holds nothing but root_, so each call goes to disk again.
 */
#include "core/package_plan/package_cache.h"

#include <array>

#include <fmt/format.h>

#include "base/debug_quote.h"
#include "base/fs.h"
#include "base/json/json_reader.h"
#include "base/json/json_strict.h"
#include "base/log.h"
#include "base/sha256.h"
#include "core/package_plan/package_dirs.h"
#include "script/package/record_reader.h"

namespace korvel::package_plan {
namespace {

namespace record = script::package::record;

constexpr std::string_view kHashPrefix = "sha256-";

// UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xc0 leaves 0x80 for them
// alone. For "é" (C3 A9) index 0 gives true and index 1 false; an index at or past the end gives
// false too.
bool starts_character(std::string_view s, std::size_t i) {
  return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80;
}

// Owner, name and version become folder and file names.
Status check_record_name(std::string_view what, std::string_view text, bool version) {
  const auto refuse = [&](std::string_view why) {
    return make_error(fmt::format("{} {} {}", what, text::debug_quote(text), why));
  };
  // The shared check runs first because the loop below lets '.' through: without it "..", ".x" and
  // an empty text would pass.
  if (auto st = check_package_name_component(what, text); !st) return st;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-' || (version && c == '+');
    if (!ok) return refuse("holds a character other than ASCII letters, digits, '.', '_', '-'");
  }
  return {};
}

std::string record_label(const PackageKey& key, std::string_view version) {
  return text::debug_quote(fmt::format("{}/{}@{}", key.owner, key.package, version));
}

Result<CachedModule> read_module(json::JsonReader& reader) {
  static constexpr std::array<std::string_view, 2> kFields = {"subpath", "content_hash"};
  CachedModule m;
  std::vector<bool> seen;
  auto st = record::read(reader, {"CachedModule", kFields, {}, 2}, seen, [&](std::size_t i) {
    return record::assign(reader.read_string(), i == 0 ? m.subpath : m.content_hash);
  });
  if (!st) return std::unexpected(st.error());
  if (!seen[0]) return std::unexpected(record::missing_field(reader, "subpath"));
  if (!seen[1]) return std::unexpected(record::missing_field(reader, "content_hash"));
  return m;
}

Result<ResolvedDependency> read_dependency(json::JsonReader& reader) {
  static constexpr std::array<std::string_view, 4> kFields = {"owner_nickname", "name", "range", "resolved_version"};
  ResolvedDependency d;
  std::vector<bool> seen;
  // Runs parallel to kFields; reordering one without the other would put values into the wrong
  // members without any error, since all four are strings.
  std::array<std::string*, 4> members = {&d.owner_nickname, &d.name, &d.range, &d.resolved_version};
  auto st = record::read(reader, {"ResolvedDependency", kFields, {}, 4}, seen,
                         [&](std::size_t i) { return record::assign(reader.read_string(), *members[i]); });
  if (!st) return std::unexpected(st.error());
  // Index 2, "range", is left out: a record without it is accepted and d.range stays empty.
  for (const std::size_t i : {0u, 1u, 3u}) {
    if (!seen[i]) return std::unexpected(record::missing_field(reader, kFields[i]));
  }
  return d;
}


}  // namespace

Status check_content_hash(std::string_view hash) {
  bool ok = hash.size() == kHashPrefix.size() + 64 && hash.starts_with(kHashPrefix);
  unsigned bad = 0;
  for (std::size_t i = kHashPrefix.size(); ok && i < hash.size(); ++i) {
    const unsigned c = static_cast<unsigned char>(hash[i]);
    // Unsigned subtraction wraps, so one comparison tests both ends of a range. 'c' (99) gives 51
    // > 9 but 2 > 5 is false, so bad stays 0; 'F' (70) gives 22 > 9, and 70 - 97 wraps to a huge
    // number, so bad becomes 1.
    bad |= static_cast<unsigned>(c - '0' > 9u) & static_cast<unsigned>(c - 'a' > 5u);
  }
  if (ok && bad == 0) return {};
  return make_error(
      fmt::format("content hash {} is not \"sha256-\" followed by 64 lower-case hex digits", text::debug_quote(hash)));
}

std::pair<std::string, std::string> blob_fanout(std::string_view hash) {
  std::string first = "00";
  std::string second = "00";
  // A hash of exactly two bytes fails here, as index 2 is past its end, and is taken whole by the
  // branch below. "aé" (61 C3 A9) fails because index 2 lies inside the character, so both pieces
  // stay "00".
  const bool first_from_hash = hash.size() >= 3 && starts_character(hash, 2);
  if (first_from_hash) {
    first = std::string(hash.substr(0, 2));
  } else if (hash.size() == 2) {
    first = std::string(hash);
  }
  // The second piece needs the first one, since bytes 2-3 start on a character only if byte 2
  // does. "abc" gives "ab" and "00".
  if (first_from_hash && (hash.size() == 4 || (hash.size() > 4 && starts_character(hash, 4)))) {
    second = std::string(hash.substr(2, 2));
  }
  return {std::move(first), std::move(second)};
}

Result<CachedResolution> parse_cached_resolution(std::string_view text) {
  static constexpr std::array<std::string_view, 5> kFields = {"version", "integrity", "manifest", "modules",
                                                              "dependencies"};
  json::JsonReader reader(text, record::kMaxDepth);
  CachedResolution r;
  std::vector<bool> seen;
  // Each case must consume exactly the value of its key from the shared reader; the case numbers
  // are positions in kFields.
  auto st = record::read(reader, {"CachedResolution", kFields, {}, 4}, seen, [&](std::size_t i) -> Status {
    switch (i) {
      case 0:
        return record::assign(reader.read_string(), r.version);
      case 1:
        return record::assign(reader.read_string(), r.integrity);
      case 2:
        return record::assign(script::package::read_manifest(reader), r.manifest);
      case 3:
        return record::assign(record::read_list<CachedModule>(reader, read_module), r.modules);
      default:
        return record::assign(record::read_list<ResolvedDependency>(reader, read_dependency), r.dependencies);
    }
  });
  if (!st) return std::unexpected(st.error());
  // Stops before index 4: a record without "dependencies" is accepted with an empty list.
  for (std::size_t i = 0; i < 4; ++i) {
    if (!seen[i]) return std::unexpected(record::missing_field(reader, kFields[i]));
  }
  if (auto fin = reader.finish(); !fin) return std::unexpected(fin.error());
  return r;
}

Json cached_module_to_json(const CachedModule& module) {
  Json out = Json::object();
  out["subpath"] = module.subpath;
  out["content_hash"] = module.content_hash;
  return out;
}

std::string serialize_cached_resolution(const CachedResolution& r) {
  Json out = Json::object();
  out["version"] = r.version;
  out["integrity"] = r.integrity;
  out["manifest"] = script::package::manifest_to_json(r.manifest);
  Json modules = Json::array();
  for (const auto& m : r.modules) modules.push_back(cached_module_to_json(m));
  out["modules"] = std::move(modules);
  Json deps = Json::array();
  for (const auto& d : r.dependencies) {
    Json dep = Json::object();
    dep["owner_nickname"] = d.owner_nickname;
    dep["name"] = d.name;
    dep["range"] = d.range;
    dep["resolved_version"] = d.resolved_version;
    deps.push_back(std::move(dep));
  }
  out["dependencies"] = std::move(deps);
  return dump_json(out);
}

Result<std::filesystem::path> PackageCache::blob_path(std::string_view hash) const {
  if (auto st = check_content_hash(hash); !st) return std::unexpected(st.error());
  auto [first, second] = blob_fanout(hash);
  return root_ / "blobs" / first / second / std::string(hash);
}

Result<std::filesystem::path> PackageCache::meta_path(const PackageKey& key, std::string_view version) const {
  for (auto st : {check_record_name("owner", key.owner, false), check_record_name("name", key.package, false),
                  check_record_name("version", version, true)}) {
    if (!st) return std::unexpected(st.error());
  }
  // The suffix is appended as text because replace_extension would cut at the last dot: "1.2.3"
  // must become "1.2.3.json", not "1.2.json".
  return root_ / "meta" / key.owner / key.package / (std::string(version) + ".json");
}

std::optional<std::string> PackageCache::read_blob(std::string_view hash) const {
  auto path = blob_path(hash);
  if (!path) {
    logger(kScriptEngineLogTarget)->warn("Refusing package cache blob: {}", path.error().message());
    return std::nullopt;
  }
  // The outer layer tells of a failed read, the inner one of an absent file. Neither is logged
  // here, unlike a malformed hash above.
  auto text = read_file_if_exists(*path);
  // A torn or damaged body is treated as absent; the provider fetches it again.
  if (!text || !*text || !body_matches(hash, **text)) return std::nullopt;
  return std::move(**text);
}

bool PackageCache::has_blob(std::string_view hash) const {
  auto path = blob_path(hash);
  // The error_code overload keeps file-system errors from throwing; they count as not present. A
  // true result does not promise that read_blob succeeds, since that also checks the body.
  std::error_code ec;
  return path && std::filesystem::is_regular_file(*path, ec);
}

bool PackageCache::body_matches(std::string_view hash, std::string_view body) {
  // The hash check must come first: substr throws when the hash is shorter than the prefix.
  return check_content_hash(hash) && text::is_valid_utf8(body) && sha256_hex(body) == hash.substr(kHashPrefix.size());
}

std::optional<CachedResolution> PackageCache::read_meta(const PackageKey& key, std::string_view version) const {
  auto path = meta_path(key, version);
  if (!path) {
    logger(kScriptEngineLogTarget)
        ->warn("Refusing package cache record {}: {}", record_label(key, version), path.error().message());
    return std::nullopt;
  }
  auto text = read_file_if_exists(*path);
  if (!text || !*text) return std::nullopt;
  auto record = parse_cached_resolution(**text);
  if (!record) return std::nullopt;
  // One malformed module hash drops the whole record, so a caller never gets a record whose
  // modules blob_path would refuse.
  for (const auto& m : record->modules) {
    if (auto st = check_content_hash(m.content_hash); !st) {
      logger(kScriptEngineLogTarget)
          ->warn("Refusing package cache record {}: module {}: {}", record_label(key, version),
                 text::debug_quote(m.subpath), st.error().message());
      return std::nullopt;
    }
  }
  return std::move(*record);
}

Status PackageCache::write_blob(std::string_view hash, std::string_view body) const {
  auto path = blob_path(hash);
  if (!path) return std::unexpected(path.error());
  // blob_path has already accepted the hash, so it is long enough for substr. Testing the digest
  // before any folder is made means a refused body leaves nothing on disk.
  if (sha256_hex(body) != hash.substr(kHashPrefix.size())) {
    return make_error(fmt::format("write blob {}: the body's digest does not match", display_path(*path)));
  }
  if (auto st = create_private_dirs(path->parent_path()); !st) {
    return make_error(fmt::format("create blob cache dir {}", display_path(path->parent_path())), st.error());
  }
  if (auto st = write_file_atomic(*path, body, 0600); !st) {
    return make_error(fmt::format("write blob {}", display_path(*path)), st.error());
  }
  return {};
}

Status PackageCache::write_meta(const PackageKey& key, const CachedResolution& record) const {
  // The file is named after record.version, so the name and the written version cannot disagree.
  auto path = meta_path(key, record.version);
  if (!path) {
    return make_error(fmt::format("Refusing package cache record {}", record_label(key, record.version)),
                      path.error());
  }
  // Same test as in read_meta: a record it would refuse for its hashes is not written, and no
  // folder is made for it.
  for (const auto& m : record.modules) {
    if (auto st = check_content_hash(m.content_hash); !st) {
      return make_error(fmt::format("Refusing package cache record {}", record_label(key, record.version)), st.error());
    }
  }
  if (auto st = create_private_dirs(path->parent_path()); !st) {
    return make_error(fmt::format("create meta cache dir {}", display_path(path->parent_path())), st.error());
  }
  if (auto st = write_file_atomic(*path, serialize_cached_resolution(record), 0600); !st) {
    return make_error(fmt::format("write meta {}", display_path(*path)), st.error());
  }
  return {};
}

}  // namespace korvel::package_plan
