#pragma once

// What the sidebar lists, worked out from the window state alone: the chip
// counts, the error count, and the rows of its four sections in order, each
// with its status, glyph, label, selection and message. The view draws
// these; nothing here touches a widget.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/windows/automations_window/model/node_status.h"
#include "ui/windows/automations_window/state.h"

namespace korvel::ui::automations_window::sidebar {

namespace filter {
inline constexpr std::uint8_t kAll = 0;
inline constexpr std::uint8_t kAliases = 1;
inline constexpr std::uint8_t kTriggers = 2;
inline constexpr std::uint8_t kHotkeys = 3;
inline constexpr std::uint8_t kFolders = 4;
inline constexpr std::uint8_t kModules = 5;
inline constexpr std::uint8_t kPackages = 6;
}  // namespace filter

namespace glyphs {
inline constexpr char16_t kAlias = 0xF152;
inline constexpr char16_t kTrigger = 0xF46F;
inline constexpr char16_t kHotkey = 0xF687;
inline constexpr char16_t kFolder = 0xF3D3;
inline constexpr char16_t kModule = 0xF3DA;
inline constexpr char16_t kLocalPackage = 0xF1B6;
inline constexpr char16_t kPackage = 0xF299;
inline constexpr char16_t kPlus = 0xF64D;
inline constexpr char16_t kSearch = 0xF52A;
inline constexpr char16_t kChevronDown = 0xF282;
inline constexpr char16_t kChevronRight = 0xF285;
inline constexpr char16_t kWarning = 0xF33B;  // exclamation-triangle
}  // namespace glyphs

// One chip of the filter row, in chip order.
struct Chip {
  std::uint8_t value;
  std::string_view label;
  char16_t glyph;  // 0 for "All"
  std::string_view kind;  // the "Create new {}" word; empty for "All"
};
[[nodiscard]] const std::array<Chip, 7>& chips();
// The shortcut's message for a filter other than All.
[[nodiscard]] std::optional<Message> create_message(std::uint8_t filter);

// Counts per chip value 1..6 (index 0 unused), independent of search and filter.
[[nodiscard]] std::array<std::size_t, 7> counts(const State& window);
// Enabled scripts in an enabled folder path whose pattern fails.
[[nodiscard]] std::uint64_t error_count(const State& window);
// "1 error", "2 errors"; empty for none.
[[nodiscard]] std::string error_note(std::uint64_t count);

// Case folded over Unicode; the needle is not trimmed.
[[nodiscard]] bool name_matches(std::string_view name, std::string_view search);

// "korvel://<account nickname>/<name>", "local" for the nickname when
// nobody is signed in: how the lock names a local package.
[[nodiscard]] std::string local_own_spec(const State& window, std::string_view name);
// The number of packages: installed entries that are not a local package's
// own, plus the local packages.
[[nodiscard]] std::size_t package_count(const State& window);

enum class Lead : std::uint8_t { None, Active, Inactive };

struct Row {
  enum class Kind : std::uint8_t { Tree, Package, CreatorHeader, ShowMore };
  Kind kind = Kind::Tree;
  unsigned depth = 0;
  // Tree rows with a chevron: the folder path it toggles.
  std::optional<std::string> toggle;
  bool collapsed = false;  // the chevron, for toggles and creator headers
  model::NodeStatus status = model::NodeStatus::Enabled;
  char16_t glyph = 0;
  std::string label;
  bool selected = false;
  Message message = message::ShowDashboard{};
  Lead lead = Lead::None;
  std::optional<Message> lead_message;  // the "○" mark's
  bool dep_tag = false;
};

struct Section {
  std::string_view title;
  std::vector<Row> rows;
};

// The sections the filter allows and that have rows, in order.
[[nodiscard]] std::vector<Section> sections(const State& window);

}  // namespace korvel::ui::automations_window::sidebar
