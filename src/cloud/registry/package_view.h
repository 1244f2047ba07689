#pragma once

// The two shapes in which the registry describes a package: PackageView as
// its owner created it (the answer of creating a package and of changing
// its description or visibility), and PackageDetail, the same package
// widened with its versions, ratings, installs, README and whether the
// caller may administer it (the answer of fetching or rating one package and
// the element of the own and shared-with-me listings). Read-only images of
// the registry's data: decoded, never sent back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "base/utc_time.h"

namespace korvel::cloud::registry {

struct PackageView {
  boost::uuids::uuid id{};  // per-package requests name the package by it
  boost::uuids::uuid owner_id{};
  std::string name;
  std::string description;  // null refused: only absence defaults
  bool is_public = false;
  UtcTime created_at{};
  UtcTime updated_at{};
  std::optional<std::string> owner_nickname;
};

// On the wire one flat object: the package's keys and these eight side by
// side, with no nested object for `package`.
struct PackageDetail {
  PackageView package;
  std::optional<std::string> latest_version;
  std::int64_t version_count = 0;
  std::vector<std::string> aligned_hosts;  // empty: no particular game host
  std::optional<double> avg_rating;        // none while nobody rated
  std::int64_t rating_count = 0;
  std::int64_t install_count = 0;
  std::optional<std::string> readme;  // Markdown
  bool viewer_can_admin = false;
};

Status read_value(const Json& v, PackageView& out);
// The eight own keys are read (and their types checked) before the
// package's, so a wrongly typed "version_count" is reported ahead of a
// missing "id".
Status read_value(const Json& v, PackageDetail& out);

}  // namespace korvel::cloud::registry
