#pragma once

// The command palette's list: built anew from the window's state on every
// view, move and run, so it always shows the scripts, folders and packages
// as they are now.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/windows/automations_window/model/node_status.h"
#include "ui/windows/automations_window/state.h"

namespace korvel::ui::automations_window::palette {

struct Item {
  std::optional<std::string_view> kind;  // "folder", "alias", "hotkey", "trigger", "package"
  std::string_view category;             // "Create", "Go", "Move", "Jump to"
  std::string label;
  std::optional<Message> message;
  std::uint8_t status = model::kNoStatus;
  // A script whose Enabled may still turn to Error: its patterns are
  // compiled only for the rows drawn, not for every keystroke's filter.
  const model::Script* script = nullptr;
};

// The status the row's dot shows.
[[nodiscard]] std::uint8_t shown_status(const Item& item);

inline constexpr std::string_view kPlaceholder = "Type a command or search…";

// Every entry, unfiltered, in the order of the groups on screen.
[[nodiscard]] std::vector<Item> all_items(const State& window);
// The entries the query keeps: the label, else the category, contains the
// lower-cased query; no ranking.
[[nodiscard]] std::vector<Item> palette_items(const State& window);
[[nodiscard]] std::vector<Item> filter_items(std::vector<Item> items, std::string_view query);

// Full Unicode lower case (one character may become several).
[[nodiscard]] std::string lower(std::string_view text);

}  // namespace korvel::ui::automations_window::palette
