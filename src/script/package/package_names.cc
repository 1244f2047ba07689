#include "script/package/package_names.h"

#include <fmt/format.h>

#include "base/ascii.h"

namespace korvel::script::package {

PackageKey PackageKey::folded() const { return {ascii_lower(owner), ascii_lower(package)}; }

Result<KorvelSpecifier> KorvelSpecifier::parse(std::string_view text) {
  if (!text.starts_with(kSpecifierPrefix)) return make_error("not a korvel:// specifier");
  const std::string_view rest = text.substr(kSpecifierPrefix.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return make_error("empty name");
  if (slash == 0) return make_error("empty owner");
  // Trailing slashes go first, so "guild/tools/" has no subpath and a subpath found further down
  // cannot be empty.
  std::string_view tail = rest.substr(slash + 1);
  while (!tail.empty() && tail.back() == '/') tail.remove_suffix(1);
  if (tail.empty()) return make_error("empty name");
  KorvelSpecifier spec;
  spec.owner = std::string(rest.substr(0, slash));
  const std::size_t inner = tail.find('/');
  if (inner == 0) return make_error("empty name");
  if (inner == std::string_view::npos) {
    spec.package = std::string(tail);
    return spec;
  }
  spec.package = std::string(tail.substr(0, inner));
  const std::string_view subpath = tail.substr(inner + 1);
  // The ".." test looks at the raw text, not at segments, so "a..b" is refused along with "../b".
  if (subpath.find("..") != std::string_view::npos || subpath.find('\\') != std::string_view::npos ||
      subpath.starts_with('/')) {
    return make_error(fmt::format("invalid subpath: {}", subpath));
  }
  spec.subpath = std::string(subpath);
  return spec;
}

std::string KorvelSpecifier::to_user_specifier() const {
  std::string out = fmt::format("{}{}/{}", kSpecifierPrefix, owner, package);
  if (subpath) out += "/" + *subpath;
  return out;
}

// Works on an rvalue only, because the specifier itself is moved into the result.
KorvelSpecifier KorvelSpecifier::with_referrer(const PackageKey& importer, std::string version) && {
  referrer = ReferrerRef{importer.owner, importer.package, std::move(version)};
  return std::move(*this);
}

std::optional<Result<PackageDependency>> PackageDependency::parse(std::string_view text) {
  if (!text.starts_with(kSpecifierPrefix)) return std::nullopt;
  std::string_view spec_text = text;
  std::optional<std::string> range;
  const std::size_t at = text.rfind('@');
  if (at != std::string_view::npos && at + 1 < text.size()) {
    spec_text = text.substr(0, at);
    range = std::string(text.substr(at + 1));
  }
  auto spec = KorvelSpecifier::parse(spec_text);
  if (!spec) return Result<PackageDependency>(std::unexpected(spec.error()));
  return Result<PackageDependency>(
      PackageDependency{std::move(spec->owner), std::move(spec->package), std::move(range)});
}

}  // namespace korvel::script::package
