#pragma once

// The URLs under which package modules live inside a script runtime: the
// marker URL "korvel:///<owner>/<package>[/<subpath>][?referrer=...]" an
// imported package gets before it is fetched, the canonical URL
// "korvel-pkg:///<owner>/<package>/<version>/<subpath>" it is loaded under,
// and the creator record carried by the virtual modules' URLs. Also the
// application/x-www-form-urlencoded coding their query pairs use.

#include <optional>
#include <string>
#include <string_view>

#include "script/package/package_names.h"

namespace korvel::script::package {

struct CanonicalCoords {
  std::string owner;
  std::string package;
  std::string version;
  std::string subpath;  // may hold '/', never empty

  friend bool operator==(const CanonicalCoords&, const CanonicalCoords&) = default;
};

// "korvel:///<owner>/<package>[/<subpath>]", with "?referrer=<owner>%2F<name>%40<version>"
// when the specifier has a referrer.
std::string to_marker_url(const KorvelSpecifier& spec);
// Nothing when the URL is not a marker (scheme "korvel", path "/<owner>/<package>...").
// Empty subpath segments are dropped; a malformed referrer is left out.
std::optional<KorvelSpecifier> from_marker_url(std::string_view url);

// "korvel-pkg:///<owner>/<package>/<version>/<subpath>", leading '/' of the subpath removed.
std::string canonical_url(const PackageKey& key, std::string_view version, std::string_view subpath);
// The four parts of a canonical URL, all non-empty; segments are not decoded.
std::optional<CanonicalCoords> parse_canonical(std::string_view url);

// The creator record (JSON text) of a "korvel-core" or "korvel-widgets" URL:
// "/user", "/mod?ref=<referrer>" or "/pkg/<owner>/<name>/<version>".
std::optional<std::string> creator_json_from_path(std::string_view url);

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space
// becomes '+', every other byte "%XX" in upper-case hex.
// The decoded value of the first pair of an encoded query whose decoded key is `key`.
std::optional<std::string> query_value(std::string_view encoded_query, std::string_view key);

}  // namespace korvel::script::package
