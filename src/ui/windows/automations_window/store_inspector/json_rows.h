#pragma once

// One node of the session store as indented, collapsible rows. Only open
// containers are walked, and each shows at most 200 children, so a large
// store costs the rows on screen, not its size.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::store {
class Node;
}

namespace korvel::ui::automations_window::store_inspector {

inline constexpr std::size_t kMaxChildren = 200;
inline constexpr int kIndentStep = 14;
// Scalars line up with the text of containers, which starts after a chevron.
inline constexpr int kScalarIndent = 17;

struct StoreRow {
  enum class Kind { Container, Scalar, More };
  Kind kind = Kind::Scalar;
  int indent = 0;
  // Container: its identity in the expanded set, whether it is open and
  // its summary ("{3}", "[5]").
  std::string identity;
  bool open = false;
  std::string summary;
  // The shown key (none for an array element); a scalar's whole text.
  std::optional<std::string> key;
  std::string text;
  friend bool operator==(const StoreRow&, const StoreRow&) = default;
};

// "{producer}\0{path}".
[[nodiscard]] std::string row_identity(std::string_view producer, std::string_view path);

// How many rows a view takes at most, and how many it left out past that.
struct RowBudget {
  std::size_t limit = 0;
  std::size_t left_out = 0;
};

// Appends the rows of `node` and, while open, of its children. With a
// budget, rows past its limit are only counted, not made.
void json_rows(std::vector<StoreRow>& rows, const std::set<std::string>& expanded, std::string_view producer,
               const std::string& path, const std::optional<std::string>& key, int depth, const store::Node& node,
               RowBudget* budget = nullptr);

}  // namespace korvel::ui::automations_window::store_inspector
