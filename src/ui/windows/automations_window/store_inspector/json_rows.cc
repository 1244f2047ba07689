/*
 * Flattens a store node depth first into rows, a container's row before those of its children. The
 * expanded set holds the identities of toggled rows, and is_open combines it with the depth. One
 * budget is passed down the whole recursion; once it is used up, count_rows takes over and adds up
 * what would have been made. The two walks must therefore agree on paths, folds and the child cap,
 * or the left-out count drifts from the real rows.
 */
#include "ui/windows/automations_window/store_inspector/json_rows.h"

#include <fmt/format.h>

#include "core/store/store_node.h"

namespace korvel::ui::automations_window::store_inspector {

// The NUL keeps the two parts apart: producer "a" with path "b" and producer "ab" with an empty
// path would otherwise share one identity, and so one fold.
std::string row_identity(std::string_view producer, std::string_view path) {
  std::string out(producer);
  out.push_back('\0');
  out.append(path);
  return out;
}

namespace {

bool is_open(const std::set<std::string>& expanded, std::string_view producer, const std::string& path, int depth) {
  // The top two levels start open, deeper ones closed; a toggle flips that.
  return (depth < 2) != expanded.contains(row_identity(producer, path));
}

// Callers must rule out scalars first, as whatever is not an object is read as an array.
std::size_t child_count(const store::Node& node) {
  return node.is_object() ? node.as_object().size() : node.as_array().items().size();
}

// The rows json_rows would make of `node`, made of nothing: no value is
// printed, only open containers are walked.
std::size_t count_rows(const std::set<std::string>& expanded, std::string_view producer, const std::string& path,
                       int depth, const store::Node& node) {
  if (!node.is_object() && !node.is_array()) return 1;
  if (!is_open(expanded, producer, path, depth)) return 1;
  const std::size_t count = child_count(node);
  // One row for the container itself and one for the "more" line: an open array of 250 scalars
  // counts 1 + 1 + 200 = 202.
  std::size_t rows = 1 + (count > kMaxChildren ? 1 : 0);
  std::size_t shown = 0;
  if (node.is_object()) {
    for (const auto& entry : node.as_object().entries()) {
      if (shown++ == kMaxChildren) break;
      if (!entry.value.is_object() && !entry.value.is_array()) {
        ++rows;
        continue;
      }
      // The path must be spelled exactly as json_rows spells it, or the lookup in the expanded set
      // misses and the wrong fold is counted.
      rows += count_rows(expanded, producer, fmt::format("{}/{}", path, entry.spelling.view()), depth + 1, entry.value);
    }
  } else {
    const auto& items = node.as_array().items();
    for (std::size_t i = 0; i < items.size() && i < kMaxChildren; ++i) {
      rows += items[i].is_object() || items[i].is_array()
                  ? count_rows(expanded, producer, fmt::format("{}/[{}]", path, i), depth + 1, items[i])
                  : 1;
    }
  }
  return rows;
}

}  // namespace

void json_rows(std::vector<StoreRow>& rows, const std::set<std::string>& expanded, std::string_view producer,
               const std::string& path, const std::optional<std::string>& key, int depth, const store::Node& node,
               RowBudget* budget) {
  // The limit applies to the whole vector, including rows already there before this call. A node
  // past it is counted with its open subtree in one go, while the caller's loop goes on to its
  // siblings.
  if (budget && rows.size() >= budget->limit) {
    budget->left_out += count_rows(expanded, producer, path, depth, node);
    return;
  }
  const int indent = depth * kIndentStep;
  if (!node.is_object() && !node.is_array()) {
    const std::string value = node.to_json();
    rows.push_back({StoreRow::Kind::Scalar, indent + kScalarIndent, {}, false, {}, key,
                    key ? fmt::format("{}: {}", *key, value) : value});
    return;
  }
  std::string identity = row_identity(producer, path);
  const bool open = is_open(expanded, producer, path, depth);
  const std::size_t count = child_count(node);
  rows.push_back({StoreRow::Kind::Container, indent, std::move(identity), open,
                  node.is_object() ? fmt::format("{{{}}}", count) : fmt::format("[{}]", count), key, {}});
  if (!open) return;
  std::size_t shown = 0;
  if (node.is_object()) {
    for (const auto& entry : node.as_object().entries()) {
      if (shown++ == kMaxChildren) break;
      std::string name(entry.spelling.view());
      json_rows(rows, expanded, producer, fmt::format("{}/{}", path, name), name, depth + 1, entry.value, budget);
    }
  } else {
    const auto& items = node.as_array().items();
    for (std::size_t i = 0; i < items.size() && i < kMaxChildren; ++i) {
      json_rows(rows, expanded, producer, fmt::format("{}/[{}]", path, i), std::nullopt, depth + 1, items[i], budget);
    }
  }
  // This row obeys the budget too. With a limit of 3 and no earlier rows, an open array of 250
  // scalars makes its own row and two elements, then leaves out 198 elements and this line: 199,
  // which with the 3 made gives the 202 of count_rows.
  if (count > kMaxChildren) {
    if (budget && rows.size() >= budget->limit) {
      ++budget->left_out;
      return;
    }
    // Indented like a scalar child one level down, so it lines up with the elements above it: at
    // depth 1 that is 14 + 14 + 17 = 45.
    rows.push_back({StoreRow::Kind::More, indent + kIndentStep + kScalarIndent, {}, false, {}, std::nullopt,
                    fmt::format("… {} more not shown", count - kMaxChildren)});
  }
}

}  // namespace korvel::ui::automations_window::store_inspector
