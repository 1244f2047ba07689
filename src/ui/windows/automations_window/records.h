#pragma once

// The records window messages carry (declared for them in records_fwd.h):
// the installed package scene's loaded detail, the update it holds back,
// the preview of one source file and the chosen update mode; the own
// package scene's manifest draft and edits, a publish's summary and the
// registry side of the open package. Most are the plain model's type under
// the window's record name.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/api/social_records.h"
#include "cloud/registry/package_grant_view.h"
#include "cloud/registry/package_view.h"
#include "cloud/registry/resolved_package.h"
#include "cloud/registry/version_list_item.h"
#include "core/package_plan/manifest_draft.h"
#include "core/package_plan/own_publish.h"
#include "core/package_plan/param_value_state.h"
#include "core/package_plan/version_floor.h"
#include "script/package/permissions.h"
#include "ui/windows/automations_window/records_fwd.h"

namespace korvel::ui::automations_window::records {

// A newer resolution that is not loaded: it asks for more than the recorded
// consent (`added`), or it needs a newer program (`refusal`).
struct UpdateDelta {
  std::string spec;
  std::string name;
  std::string version;
  script::package::PackagePermissions added;        // empty for a refusal
  script::package::PackagePermissions permissions;  // the whole union, what "Grant & update" records
  std::optional<std::string> current;               // the lock's last resolved version
  std::optional<std::string> refusal;
  friend bool operator==(const UpdateDelta&, const UpdateDelta&) = default;
};

namespace preview {
struct Loading { friend bool operator==(const Loading&, const Loading&) = default; };
struct Text {
  std::string text;
  bool hidden_chars = false;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Binary { std::uint64_t size = 0; friend bool operator==(const Binary&, const Binary&) = default; };
struct TooLarge { std::uint64_t size = 0; friend bool operator==(const TooLarge&, const TooLarge&) = default; };
struct Error { std::string message; friend bool operator==(const Error&, const Error&) = default; };
}  // namespace preview

struct FilePreview {
  std::variant<preview::Loading, preview::Text, preview::Binary, preview::TooLarge, preview::Error> value;
  friend bool operator==(const FilePreview&, const FilePreview&) = default;
};

// The registry's answer for one lock entry of the package graph: the
// resolution whose dependencies become its edges, the permission union of
// its closure, and why the session would refuse it, when it would.
struct GraphResolution {
  cloud::registry::ResolvedPackageWire resolution;
  script::package::PackagePermissions permissions;
  std::optional<std::string> cannot_run;
};

struct InstalledDetail {
  cloud::registry::ResolvedPackageWire resolution;
  std::vector<std::string> versions;  // deleted ones left out, registry order
  script::package::PackagePermissions permissions;
  package_plan::KorvelVersionFloor floor;
  std::optional<cloud::registry::PackageDetail> detail;
  std::optional<std::string> cannot_run;
};

// None: track the latest; a version: pinned to it.
struct UpdateModeChoice {
  std::optional<std::string> pinned;
};

// One edit of a parameter's value.
struct ParamValueEdit {
  package_plan::param_values::ParamValueEdit edit;
};

// The own package scene.

struct ManifestDraft : package_plan::ManifestDraft {};
struct ManifestEdit : package_plan::ManifestEdit {};
struct PublishSummary : package_plan::PublishSummary {};
struct PackageGrantView : cloud::registry::PackageGrantView {};
struct FriendView : cloud::api::FriendView {};

// What the sharing-data task brings back for the open package.
struct OwnedShare {
  std::vector<FriendView> friends;
  std::vector<PackageGrantView> grants;
  boost::uuids::uuid package_id{};
  bool is_public = false;
  std::vector<cloud::registry::VersionListItem> versions;
};

}  // namespace korvel::ui::automations_window::records
