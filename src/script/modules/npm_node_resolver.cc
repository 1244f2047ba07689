/*
 * Turns a package folder and a subpath or "#" specifier into a file path, reading the folder's
 * package.json afresh on each call and keeping nothing between calls. Both public resolvers go
 * through lookup, which finds the map entry for a key, and target_of, which walks the entry's
 * value down to one string. A target that is a path is joined to the folder, normalized and held
 * against inside before it is returned. Only when "exports" is absent or null does probe guess at
 * extensions, main and index.
 */
#include "script/modules/npm_node_resolver.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "script/modules/jsr_import_provider.h"

namespace korvel::script::modules {
namespace {

// Order ranks nothing here: target_of walks the map's own keys and asks only whether a key is in
// this list.
constexpr std::array<std::string_view, 3> kImportConditions = {kPlatformCondition, "node", "import"};
constexpr std::array<std::string_view, 2> kRequireConditions = {"require", "node"};

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}
bool is_dir(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

// A missing package.json reads as an empty object, so a bare folder still resolves through index
// files; a failed read or a body that is no object is an error. ordered_json keeps the keys as
// written, which the choice of conditions depends on.
Result<nlohmann::ordered_json> read_manifest(const std::filesystem::path& folder) {
  const auto path = folder / "package.json";
  auto text = read_file_if_exists(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return nlohmann::ordered_json::object();
  auto doc = nlohmann::ordered_json::parse(**text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return make_error(fmt::format("{} is not a JSON object", display_path(path)));
  return doc;
}

bool matches_condition(std::string_view key, NpmImportKind kind) {
  if (key == "default") return true;
  for (auto c : npm_conditions(kind)) {
    if (c == key) return true;
  }
  return false;
}

// A target of the map: a "./" path, with "*" filled in; nothing when the
// conditions choose none.
std::optional<std::string> target_of(const nlohmann::ordered_json& value, std::string_view star, NpmImportKind kind,
                                     bool allow_bare) {
  if (value.is_string()) {
    std::string target = value.get<std::string>();
    if (!target.starts_with("./") && !(allow_bare && !target.starts_with("../") && !target.starts_with('/'))) {
      return std::nullopt;
    }
    for (std::size_t at = target.find('*'); at != std::string::npos; at = target.find('*', at + star.size())) {
      target.replace(at, 1, star);
    }
    return target;
  }
  if (value.is_array()) {
    // The first item that yields a string wins. Whether its file exists is not asked, so a missing
    // file does not lead on to the next item.
    for (const auto& item : value) {
      if (auto found = target_of(item, star, kind, allow_bare)) return found;
    }
    return std::nullopt;
  }
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (!matches_condition(key, kind)) continue;
      // A matching key that yields nothing does not end the walk: for Require, {"require":
      // {"import": "./a.js"}, "default": "./b.js"} gives "./b.js".
      if (auto found = target_of(item, star, kind, allow_bare)) return found;
    }
  }
  return std::nullopt;
}

// The map's entry for `key`, exact or through its longest "*" pattern.
std::optional<std::string> lookup(const nlohmann::ordered_json& map, std::string_view key, NpmImportKind kind, bool allow_bare,
                                  bool& listed) {
  listed = false;
  // An exact key settles the matter even when its value is null or its conditions choose none; no
  // pattern is tried after it.
  if (auto exact = map.find(std::string(key)); exact != map.end()) {
    listed = true;
    return target_of(*exact, "", kind, allow_bare);
  }
  std::string best;
  std::string star;
  for (const auto& [pattern, value] : map.items()) {
    const std::size_t at = pattern.find('*');
    if (at == std::string::npos) continue;
    const std::string_view head = std::string_view(pattern).substr(0, at);
    const std::string_view tail = std::string_view(pattern).substr(at + 1);
    // The length test keeps head and tail from overlapping: "./a*a" must not match "./a", which
    // both starts with "./a" and ends with "a".
    if (key.size() < head.size() + tail.size() || !key.starts_with(head) || !key.ends_with(tail)) continue;
    if (pattern.size() > best.size()) {
      best = pattern;
      star = std::string(key.substr(head.size(), key.size() - head.size() - tail.size()));
    }
  }
  if (best.empty()) return std::nullopt;
  listed = true;
  return target_of(map[best], star, kind, allow_bare);
}

// Compares text only. The "/" test keeps "/p/library" out of "/p/lib", and folder must come
// without a trailing slash for that test to fall on the separator.
bool inside(const std::filesystem::path& folder, const std::filesystem::path& file) {
  const auto f = folder.lexically_normal().string();
  const auto p = file.lexically_normal().string();
  return p.starts_with(f) && (p.size() == f.size() || p[f.size()] == '/');
}

// require()'s probing: the path, with an extension, a folder's main or index.
std::optional<std::filesystem::path> probe(const std::filesystem::path& base, bool folders) {
  if (is_file(base)) return base;
  for (std::string_view ext : {".js", ".json", ".cjs", ".mjs"}) {
    auto candidate = base;
    // Appends to the name, so "x.min" is tried as "x.min.js"; replacing the extension would lose
    // ".min".
    candidate += std::string(ext);
    if (is_file(candidate)) return candidate;
  }
  if (!folders || !is_dir(base)) return std::nullopt;
  if (auto manifest = read_manifest(base); manifest && manifest->contains("main") && (*manifest)["main"].is_string()) {
    const std::string main = (*manifest)["main"].get<std::string>();
    // Passing false ends the recursion: a main of "lib" tries lib, lib.js and so on, then
    // lib/index, but no package.json inside lib is read.
    if (auto found = probe((base / main).lexically_normal(), false)) return found;
    if (auto index = probe((base / main / "index").lexically_normal(), false)) return index;
  }
  return probe(base / "index", false);
}

}  // namespace

std::span<const std::string_view> npm_conditions(NpmImportKind kind) {
  if (kind == NpmImportKind::Import) return kImportConditions;
  return kRequireConditions;
}

Result<std::filesystem::path> resolve_package_file(const std::filesystem::path& folder, std::string_view subpath,
                                                   NpmImportKind kind) {
  auto manifest = read_manifest(folder);
  if (!manifest) return std::unexpected(manifest.error());
  const auto exports = manifest->find("exports");
  if (exports != manifest->end() && !exports->is_null()) {
    // A string, an array or an object of conditions stands for ".".
    const bool sugar = !exports->is_object() || (!exports->empty() && !exports->begin().key().starts_with('.'));
    // Wrapping "./a.js" as {".": "./a.js"} lets lookup serve both forms; a subpath other than "."
    // then fails.
    nlohmann::ordered_json map = sugar ? nlohmann::ordered_json{{".", *exports}} : *exports;
    bool listed = false;
    auto target = lookup(map, subpath, kind, false, listed);
    if (!target) {
      return make_error(fmt::format("package subpath '{}' is not defined by \"exports\" in {}", subpath,
                                    display_path(folder / "package.json")));
    }
    const auto file = (folder / *target).lexically_normal();
    // A target such as "./../x" begins with "./" and still climbs out, hence the check after
    // normalizing.
    if (!inside(folder, file)) return make_error(fmt::format("\"exports\" of {} leads out of the package", display_path(folder)));
    if (!is_file(file)) return make_error(fmt::format("{} does not exist", display_path(file)));
    return file;
  }
  if (subpath == ".") {
    if (auto found = probe(folder, true)) return *found;
    return make_error(fmt::format("{} has no main module", display_path(folder)));
  }
  // Drops the "./" that a subpath other than "." must begin with.
  const auto base = (folder / std::string(subpath.substr(2))).lexically_normal();
  if (!inside(folder, base)) return make_error(fmt::format("{} leads out of the package", subpath));
  if (kind == NpmImportKind::Require) {
    if (auto found = probe(base, true)) return *found;
    return make_error(fmt::format("{} does not exist", display_path(base)));
  }
  if (is_file(base)) return base;
  if (is_dir(base)) {
    const std::string hint = is_file(base / "index.mjs") ? "index.mjs" : "index.js";
    return make_error(fmt::format("{} is a folder, which an import cannot name: did you mean {}/{}?",
                                  display_path(base), subpath, hint));
  }
  return make_error(fmt::format("{} does not exist", display_path(base)));
}

// Answers either a normalized path under folder or a bare name, which the caller must tell apart;
// the path is not checked for existence here.
Result<std::string> resolve_package_import(const std::filesystem::path& folder, std::string_view specifier,
                                           NpmImportKind kind) {
  auto manifest = read_manifest(folder);
  if (!manifest) return std::unexpected(manifest.error());
  const auto imports = manifest->find("imports");
  bool listed = false;
  std::optional<std::string> target;
  if (imports != manifest->end() && imports->is_object()) target = lookup(*imports, specifier, kind, true, listed);
  if (!target) {
    return make_error(fmt::format("package import '{}' is not defined by \"imports\" in {}", specifier,
                                  display_path(folder / "package.json")));
  }
  if (!target->starts_with("./")) return *target;
  const auto file = (folder / *target).lexically_normal();
  if (!inside(folder, file)) return make_error(fmt::format("\"imports\" of {} leads out of the package", display_path(folder)));
  return file.string();
}

}  // namespace korvel::script::modules
