/*
 * Turns a request path into a table key, finds it by binary search and answers with the stored
 * bytes and a content type chosen by extension. The file's bytes are not copied: the answer holds
 * views.
 */
#include "inspector/frontend_assets.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvel_inspector {

std::string asset_key(std::string_view uri_path) {
  while (uri_path.starts_with('/')) uri_path.remove_prefix(1);
  std::string key(uri_path.empty() ? std::string_view("js_app.html") : uri_path);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes = {{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"md", "text/markdown; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"avif", "image/avif"},
      {"wasm", "application/wasm"},
      {"woff2", "font/woff2"},
  }};
  // The last dot decides, so "a.min.js" gives "js"; without a dot the whole path is compared. Case
  // matters: "JS" gets the fallback type.
  const std::size_t dot = path.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

AssetAnswer serve_asset(std::string_view uri_path, std::span<const FrontendAsset> table) {
  const std::string key = asset_key(uri_path);
  // Needs the table sorted by path. The search yields the first path not less than the key, so
  // equality must still be checked.
  const auto found = std::lower_bound(table.begin(), table.end(), key,
                                      [](const FrontendAsset& asset, const std::string& k) { return asset.path < k; });
  if (found == table.end() || found->path != key) return {404, "text/plain; charset=utf-8", "Not Found"};
  return {200, content_type_for(key), found->contents};
}

}  // namespace korvel_inspector
