#include "ui/windows/automations_window/store_inspector/json_rows.h"

#include <fmt/format.h>

#include "core/store/store_node.h"

namespace korvel::ui::automations_window::store_inspector {

std::string row_identity(std::string_view producer, std::string_view path) {
  std::string out(producer);
  out.push_back('\0');
  out.append(path);
  return out;
}

void json_rows(std::vector<StoreRow>& rows, const std::set<std::string>& expanded, std::string_view producer,
               const std::string& path, const std::optional<std::string>& key, int depth, const store::Node& node) {
  const int indent = depth * kIndentStep;
  if (!node.is_object() && !node.is_array()) {
    const std::string value = node.to_json();
    rows.push_back({StoreRow::Kind::Scalar, indent + kScalarIndent, {}, false, {}, key,
                    key ? fmt::format("{}: {}", *key, value) : value});
    return;
  }
  std::string identity = row_identity(producer, path);
  // The top two levels start open, deeper ones closed; a toggle flips that.
  const bool open = (depth < 2) != expanded.contains(identity);
  const std::size_t count = node.is_object() ? node.as_object().size() : node.as_array().items().size();
  rows.push_back({StoreRow::Kind::Container, indent, std::move(identity), open,
                  node.is_object() ? fmt::format("{{{}}}", count) : fmt::format("[{}]", count), key, {}});
  if (!open) return;
  std::size_t shown = 0;
  if (node.is_object()) {
    for (const auto& entry : node.as_object().entries()) {
      if (shown++ == kMaxChildren) break;
      std::string name(entry.spelling.view());
      json_rows(rows, expanded, producer, fmt::format("{}/{}", path, name), name, depth + 1, entry.value);
    }
  } else {
    const auto& items = node.as_array().items();
    for (std::size_t i = 0; i < items.size() && i < kMaxChildren; ++i) {
      json_rows(rows, expanded, producer, fmt::format("{}/[{}]", path, i), std::nullopt, depth + 1, items[i]);
    }
  }
  if (count > kMaxChildren) {
    rows.push_back({StoreRow::Kind::More, indent + kIndentStep + kScalarIndent, {}, false, {}, std::nullopt,
                    fmt::format("… {} more not shown", count - kMaxChildren)});
  }
}

}  // namespace korvel::ui::automations_window::store_inspector
