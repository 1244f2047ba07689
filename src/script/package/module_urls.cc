/*
 * Builds and takes apart the URLs of package modules. The two writers join their parts into a path
 * and pass it through encode_path; the readers go through parse_parts, check the scheme and cut
 * the path at its slashes. Path segments stay percent-encoded on the way back, whereas query
 * values are decoded. A URL that does not fit the expected form gives an empty result, not an
 * error.
 */
#include "script/package/module_urls.h"

#include <algorithm>
#include <vector>

#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/percent_encoding.h"

namespace korvel::script::package {
namespace {

// Path text as a URL parser would store it: bytes outside the path's
// allowed set percent-encoded, '%' left alone.
std::string encode_path(std::string_view text) {
  // Since '%' is kept, text that is already encoded passes unchanged: "a b" becomes "a%20b", and
  // "a%20b" stays as it is. '?' and '#' must be encoded, or the rest of the path would be read as
  // a query or fragment. '/' is kept, so a subpath keeps its folders.
  return percent_encode(text, [](unsigned char c) {
    return c > 0x20 && c < 0x7f && c != '"' && c != '#' && c != '<' && c != '>' && c != '?' && c != '`' &&
           c != '{' && c != '}' && c != '\\' && c != '^' && c != '|';
  });
}

// Keeps empty parts and returns at least one: "a//b" gives "a", "" and "b", and empty text gives
// one empty part. The parts are views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

struct UrlParts {
  std::string scheme;  // lower case
  std::string path;    // encoded
  std::optional<std::string> query;  // encoded
};

// The parts are copied into strings, so the result does not depend on the parsed text staying
// alive. A query that is present but empty is kept apart from no query at all.
std::optional<UrlParts> parse_parts(std::string_view text) {
  auto url = boost::urls::parse_uri(text);
  if (!url) return std::nullopt;
  UrlParts parts;
  parts.scheme = ascii_lower(url->scheme());
  parts.path = std::string(url->encoded_path());
  if (url->has_query()) parts.query = std::string(url->encoded_query());
  return parts;
}

}  // namespace

// Names are decoded before they are compared, so an encoded key still matches. A key without '='
// yields an empty string, which callers can tell from a missing key.
std::optional<std::string> query_value(std::string_view encoded_query, std::string_view key) {
  if (encoded_query.empty()) return std::nullopt;
  for (std::string_view pair : split(encoded_query, '&')) {
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string name = form_urldecode(pair.substr(0, eq));
    if (name != key) continue;
    return eq == std::string_view::npos ? std::string() : form_urldecode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

std::string to_marker_url(const KorvelSpecifier& spec) {
  std::string path = "/" + spec.owner + "/" + spec.package;
  if (spec.subpath) path += "/" + *spec.subpath;
  std::string url = "korvel://" + encode_path(path);
  if (spec.referrer) {
    // Form encoding turns the '/' and '@' of the referrer into %2F and %40; from_marker_url gets
    // them back through query_value before it splits.
    url += "?referrer=" +
           form_urlencode(fmt::format("{}/{}@{}", spec.referrer->owner, spec.referrer->name, spec.referrer->version));
  }
  return url;
}

std::optional<KorvelSpecifier> from_marker_url(std::string_view url) {
  auto parts = parse_parts(url);
  if (!parts || parts->scheme != "korvel" || !parts->path.starts_with('/')) return std::nullopt;
  const auto segments = split(std::string_view(parts->path).substr(1), '/');
  if (segments.size() < 2 || segments[0].empty() || segments[1].empty()) return std::nullopt;
  KorvelSpecifier spec;
  spec.owner = std::string(segments[0]);
  spec.package = std::string(segments[1]);
  std::string subpath;
  for (std::size_t i = 2; i < segments.size(); ++i) {
    // Doubled and trailing slashes vanish here: "/acme/tools/a//b/" gives the subpath "a/b", and
    // "/acme/tools/" gives none.
    if (segments[i].empty()) continue;
    if (!subpath.empty()) subpath += '/';
    subpath += segments[i];
  }
  if (!subpath.empty()) spec.subpath = std::move(subpath);
  if (parts->query) {
    if (auto value = query_value(*parts->query, "referrer")) {
      const std::size_t at = value->rfind('@');
      if (at != std::string::npos) {
        const std::string head = value->substr(0, at);
        const std::size_t slash = head.rfind('/');
        if (slash != std::string::npos) {
          ReferrerRef ref{head.substr(0, slash), head.substr(slash + 1), value->substr(at + 1)};
          if (!ref.owner.empty() && !ref.name.empty() && !ref.version.empty()) spec.referrer = std::move(ref);
        }
      }
    }
  }
  return spec;
}

std::string canonical_url(const PackageKey& key, std::string_view version, std::string_view subpath) {
  while (subpath.starts_with('/')) subpath.remove_prefix(1);
  return "korvel-pkg://" + encode_path(fmt::format("/{}/{}/{}/{}", key.owner, key.package, version, subpath));
}

std::optional<CanonicalCoords> parse_canonical(std::string_view url) {
  auto parts = parse_parts(url);
  if (!parts || parts->scheme != "korvel-pkg" || !parts->path.starts_with('/')) return std::nullopt;
  const std::string_view rest = std::string_view(parts->path).substr(1);
  CanonicalCoords coords;
  std::size_t start = 0;
  std::string* fields[] = {&coords.owner, &coords.package, &coords.version};
  // Takes the text up to each of the first three slashes and leaves the rest whole as the subpath.
  // "acme/tools/1.2.0/src/a.ts" gives "acme", "tools", "1.2.0" and "src/a.ts". With fewer than
  // three slashes there is no subpath and the URL is refused.
  for (std::string* field : fields) {
    const std::size_t slash = rest.find('/', start);
    if (slash == std::string_view::npos) return std::nullopt;
    *field = std::string(rest.substr(start, slash - start));
    start = slash + 1;
  }
  coords.subpath = std::string(rest.substr(start));
  if (coords.owner.empty() || coords.package.empty() || coords.version.empty() || coords.subpath.empty()) {
    return std::nullopt;
  }
  return coords;
}

std::optional<std::string> creator_json_from_path(std::string_view url) {
  auto parts = parse_parts(url);
  if (!parts || (parts->scheme != "korvel-core" && parts->scheme != "korvel-widgets")) return std::nullopt;
  // The ordered type keeps keys as inserted, so "kind" comes first in the output.
  nlohmann::ordered_json creator;
  if (parts->path == "/user") {
    creator["kind"] = "user";
  } else if (parts->path == "/mod") {
    auto ref = parts->query ? query_value(*parts->query, "ref") : std::nullopt;
    // A "ref" that is present but empty is accepted; only a missing one is refused.
    if (!ref) return std::nullopt;
    creator["kind"] = "module";
    creator["referrer"] = *ref;
  } else if (parts->path.starts_with("/pkg/")) {
    const auto segments = split(std::string_view(parts->path).substr(5), '/');
    // Exactly three parts are wanted, so a trailing slash, which adds an empty fourth, is refused.
    if (segments.size() != 3 || segments[0].empty() || segments[1].empty() || segments[2].empty()) {
      return std::nullopt;
    }
    creator["kind"] = "package";
    creator["owner"] = std::string(segments[0]);
    creator["name"] = std::string(segments[1]);
    creator["version"] = std::string(segments[2]);
  } else {
    return std::nullopt;
  }
  // Strings from a URL may hold bytes that are not UTF-8; keep them visible.
  return creator.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace korvel::script::package
