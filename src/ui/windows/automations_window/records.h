#pragma once

// The records of the installed package scene that window messages carry:
// the loaded detail of an opened package, the update it holds back, the
// preview of one source file and the update mode the user picked.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud/registry/package_view.h"
#include "cloud/registry/resolved_package.h"
#include "core/package_plan/version_floor.h"
#include "script/package/permissions.h"
#include "ui/windows/automations_window/common/records.h"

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

}  // namespace korvel::ui::automations_window::records
