#pragma once

// How packages are named: the user specifier "korvel://<owner>/<package>[/<subpath>]",
// the package key (owner and name, byte for byte, with a case-folded copy for
// the places that match without regard to case) and the manifest's dependency
// text "korvel://<owner>/<package>[@<range>]".

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvel::script::package {

struct PackageKey {
  std::string owner;
  std::string package;

  // ASCII letters lower-cased; other bytes, non-ASCII ones included, kept.
  PackageKey folded() const;

  friend auto operator<=>(const PackageKey&, const PackageKey&) = default;
  friend bool operator==(const PackageKey&, const PackageKey&) = default;
};

// The importing package of a specifier and the version of it that is loaded.
struct ReferrerRef {
  std::string owner;
  std::string name;
  std::string version;

  friend bool operator==(const ReferrerRef&, const ReferrerRef&) = default;
};

inline constexpr std::string_view kSpecifierPrefix = "korvel://";

struct KorvelSpecifier {
  std::string owner;                   // never empty, no '/'
  std::string package;                 // never empty, no '/'
  std::optional<std::string> subpath;  // never empty; no "..", no '\', no leading or trailing '/'
  std::optional<ReferrerRef> referrer;

  // Errors: "not a korvel:// specifier", "empty owner", "empty name",
  // "invalid subpath: <subpath>". Owner and package keep their case and
  // characters; only trailing '/' are dropped.
  [[nodiscard]] static Result<KorvelSpecifier> parse(std::string_view text);

  // "korvel://<owner>/<package>[/<subpath>]"; the referrer is not written.
  std::string to_user_specifier() const;
  PackageKey package_key() const { return {owner, package}; }
  KorvelSpecifier with_referrer(const PackageKey& importer, std::string version) &&;

  friend bool operator==(const KorvelSpecifier&, const KorvelSpecifier&) = default;
};

struct PackageDependency {
  std::string owner;
  std::string package;
  std::optional<std::string> range;  // never empty when present; read by the solver

  // Nothing for text that is not a package dependency at all (no "korvel://"
  // prefix); the specifier's error when the part before the range fails to
  // parse. A subpath in the text is dropped.
  [[nodiscard]] static std::optional<Result<PackageDependency>> parse(std::string_view text);

  friend bool operator==(const PackageDependency&, const PackageDependency&) = default;
};

}  // namespace korvel::script::package
