/*
 * Parses a registry's package document into an NpmPackument and picks versions from it.
 * parse_packument returns an error only when the document as a whole is unusable; entries of the
 * wrong type in a record's dependency and system lists are dropped by string_map and string_list.
 * choose_version then works on the parsed result alone, and runs_on judges a record's os and cpu
 * lists through admitted.
 */
#include "script/modules/npm_packument.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace korvel::script::modules {
namespace {

// An absent key or a value that is no object gives an empty map, and an entry whose value is no
// string is left out.
std::map<std::string, std::string> string_map(const nlohmann::json& object, const char* key) {
  std::map<std::string, std::string> out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return out;
  for (const auto& [name, value] : it->items()) {
    if (value.is_string()) out.emplace(name, value.get<std::string>());
  }
  return out;
}

// A lone string counts as a list of one, so "os": "linux" reads like ["linux"].
std::vector<std::string> string_list(const nlohmann::json& object, const char* key) {
  std::vector<std::string> out;
  auto it = object.find(key);
  if (it == object.end()) return out;
  if (it->is_string()) out.push_back(it->get<std::string>());
  if (!it->is_array()) return out;
  for (const auto& value : *it) {
    if (value.is_string()) out.push_back(value.get<std::string>());
  }
  return out;
}

// npm's rule: a "!x" entry excludes x; plain entries admit only themselves.
bool admitted(const std::vector<std::string>& list, std::string_view mine) {
  if (list.empty()) return true;
  bool any_plain = false;
  bool named = false;
  for (const std::string& entry : list) {
    if (entry.starts_with('!')) {
      // An exclusion ends the check at once, even when a plain entry has already named the system.
      if (std::string_view(entry).substr(1) == mine) return false;
    } else {
      any_plain = true;
      if (entry == mine) named = true;
    }
  }
  // With nothing but "!" entries, whatever was not excluded passes: ["!win32"] admits "linux",
  // while ["darwin"] refuses it.
  return !any_plain || named;
}

}  // namespace

Result<NpmPackument> parse_packument(std::string_view name, std::string_view json) {
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  const auto fail = [&](std::string_view why) {
    return make_error(fmt::format("invalid package document for {}: {}", name, why));
  };
  if (doc.is_discarded()) return fail("the body is not JSON");
  if (!doc.is_object()) return fail("expected an object");
  auto versions = doc.find("versions");
  if (versions == doc.end() || !versions->is_object()) return fail("no \"versions\" object");
  NpmPackument out;
  out.name = std::string(name);
  out.dist_tags = string_map(doc, "dist-tags");
  for (const auto& [number, record] : versions->items()) {
    if (!record.is_object()) continue;
    NpmVersionRecord v;
    v.version = number;
    v.dependencies = string_map(record, "dependencies");
    v.optional_dependencies = string_map(record, "optionalDependencies");
    v.peer_dependencies = string_map(record, "peerDependencies");
    if (auto meta = record.find("peerDependenciesMeta"); meta != record.end() && meta->is_object()) {
      for (const auto& [peer, flags] : meta->items()) {
        if (flags.is_object() && flags.value("optional", false)) v.optional_peers.push_back(peer);
      }
    }
    v.os = string_list(record, "os");
    v.cpu = string_list(record, "cpu");
    if (auto dist = record.find("dist"); dist != record.end() && dist->is_object()) {
      auto tarball = dist->find("tarball");
      if (tarball != dist->end() && tarball->is_string()) {
        // A dist without a tarball string is left unset, checksums or not, so a dist that is set
        // has somewhere to download from.
        NpmDist d{tarball->get<std::string>(), std::nullopt, std::nullopt};
        if (auto integrity = dist->find("integrity"); integrity != dist->end() && integrity->is_string()) {
          d.integrity = integrity->get<std::string>();
        }
        if (auto shasum = dist->find("shasum"); shasum != dist->end() && shasum->is_string()) {
          d.shasum = shasum->get<std::string>();
        }
        v.dist = std::move(d);
      }
    }
    out.versions.emplace(number, std::move(v));
  }
  return out;
}

std::optional<std::string> choose_version(const NpmPackument& packument, std::string_view range) {
  auto parsed = package::parse_range_or_tag(range.empty() ? "*" : range);
  if (!parsed) return std::nullopt;
  if (const auto* tag = std::get_if<package::DistTag>(&*parsed)) {
    auto named = packument.dist_tags.find(tag->name);
    // A tag that points to a version the document does not hold counts as no match.
    if (named == packument.dist_tags.end() || !packument.versions.contains(named->second)) return std::nullopt;
    return named->second;
  }
  const auto& wanted = std::get<package::NpmRange>(*parsed);
  // For "^1.0.0" with latest at 1.4.2 and 1.9.0 also published, the answer is 1.4.2; the highest
  // version counts only when latest does not fit.
  if (auto latest = packument.dist_tags.find("latest"); latest != packument.dist_tags.end()) {
    auto version = package::Version::parse(latest->second);
    if (version && wanted.matches(*version) && packument.versions.contains(latest->second)) return latest->second;
  }
  std::optional<package::Version> best;
  std::optional<std::string> chosen;
  for (const auto& [number, record] : packument.versions) {
    auto version = package::Version::parse(number);
    if (!version || !wanted.matches(*version)) continue;
    // Compared as versions and not as text, since the map's order puts "1.10.0" before "1.9.0". On
    // a tie the earlier entry stays.
    if (!best || package::compare_precedence(*version, *best) > 0) {
      best = *version;
      chosen = number;
    }
  }
  return chosen;
}

bool runs_on(const NpmVersionRecord& record, std::string_view os, std::string_view cpu) {
  return admitted(record.os, os) && admitted(record.cpu, cpu);
}

}  // namespace korvel::script::modules
