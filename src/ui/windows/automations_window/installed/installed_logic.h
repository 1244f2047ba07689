#pragma once

// The plain rules of the installed package scene: how fetched module bytes
// become a preview, how a size reads, how source text is made safe to
// draw, what a newly loaded resolution means against the recorded consent,
// and what a switch's toast says about the packages that came or went.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/package_plan/lock.h"
#include "ui/windows/automations_window/model/package_graph.h"
#include "ui/windows/automations_window/records.h"

namespace korvel::ui::automations_window::installed {

// Larger modules are never fetched for a preview (1 MiB).
inline constexpr std::uint64_t kPreviewLimit = 1048576;

// Too large, then a NUL byte, then invalid UTF-8 make no text.
[[nodiscard]] records::FilePreview classify_module_bytes(std::string bytes);
// Whether the text holds a character that reorders or hides what is drawn.
[[nodiscard]] bool has_hidden_chars(std::string_view utf8);
// "1023 B", "1.9 KB", "1.0 MB": one decimal, truncated.
[[nodiscard]] std::string human_size(std::uint64_t bytes);
// The text as the source box draws it: control characters (but line feeds
// and tabs) and the hidden characters appear as "<U+202E>", so what is
// drawn is what runs.
[[nodiscard]] std::string visible_source_text(std::string_view utf8);

// The outcome of a detail load against the lock entry: a held-back
// update, or a consent to narrow to exactly the union, or neither.
struct UpdateCheck {
  std::optional<records::UpdateDelta> delta;
  std::optional<script::package::PackagePermissions> narrow_to;
};
[[nodiscard]] UpdateCheck check_update(const package_plan::LockedPackage& entry, const std::string& version,
                                       const script::package::PackagePermissions& permissions,
                                       const std::optional<std::string>& refusal);

// The package keys that will load: every installed and local key that is
// effectively enabled, and what their requirements pull in.
[[nodiscard]] std::set<std::string> effective_set(const model::PackageGraph& graph);
// "Enabled X.", "Enabled X + a, b (dependencies).", "Disabled X.",
// "Disabled X + a (no longer required)." from the sets before and after.
[[nodiscard]] std::string switch_toast(std::string_view specifier, bool on, const std::set<std::string>& before,
                                       const std::set<std::string>& after);

}  // namespace korvel::ui::automations_window::installed
