#pragma once

// What the manifest editor's tabs show that is worked out from the draft
// rather than copied from it: the tab counts, the dependency candidates,
// the version warnings, the dropdown default choices, and the shape key that
// says when the editor's widgets must be built again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/package_plan/manifest_draft.h"
#include "script/package/semver.h"

namespace korvel::ui::automations_window::own_package {

using package_plan::ManifestDraft;
using package_plan::OptionDraft;

// The editor's tabs, in the order of their buttons.
inline constexpr std::uint8_t kSettings = 0;
inline constexpr std::uint8_t kCapabilities = 1;
inline constexpr std::uint8_t kNetwork = 2;
inline constexpr std::uint8_t kFiles = 3;
inline constexpr std::uint8_t kSystem = 4;
inline constexpr std::uint8_t kTabCount = 5;

// The count each tab button shows beside its label (none for Settings):
// switched-on capabilities; non-blank hosts plus one for an import policy
// other than none; non-blank readable and writable paths; non-blank
// environment variables.
std::array<std::size_t, kTabCount> tab_counts(const ManifestDraft& draft);

// The packages offered to add as dependencies: `offered` (the local
// packages' specifiers, then the installed ones', in that order) without
// the package itself and without those a dependency line already names
// (its text before "@", trimmed), sorted by bytes, duplicates dropped.
std::vector<std::string> dependency_candidates(const std::vector<std::string>& offered, std::string_view own_spec,
                                               const std::vector<std::string>& dependency_lines);

// The line under the version input while its trimmed text is not empty
// and no semantic version.
std::optional<std::string> version_warning(std::string_view version);
// The line under "Requires korvel": a text that is no version, or one
// newer than `running`.
std::optional<std::string> min_version_warning(std::string_view min_version,
                                               const script::package::Version& running);

// One entry of a dropdown's default pick list.
struct DefaultChoice {
  std::string value;
  std::string label;
  friend bool operator==(const DefaultChoice&, const DefaultChoice&) = default;
};
// "(no default)" first, then each option with a value, trimmed, labelled by
// its label or else its value.
std::vector<DefaultChoice> default_choices(const std::vector<OptionDraft>& options);
// The entry whose value is the trimmed default text, else "(no default)".
std::size_t selected_default(const std::vector<DefaultChoice>& choices, std::string_view default_text);

// What gives the editor's widgets their shape: the tab, and in it the
// number of rows of each list, each parameter's kind, options and fields,
// whether mapper read is locked by mapper write. Texts typed, flags
// switched and the dependency candidates are not in it: those are set in
// place.
std::string editor_shape(const ManifestDraft& draft, std::uint8_t tab);

}  // namespace korvel::ui::automations_window::own_package
