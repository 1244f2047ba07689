#pragma once

// The debugger frontend compiled into korvel_inspector, and the answers to
// the web view's requests on its own scheme. Requests are answered
// only from the table: a path is looked up exactly, never resolved against
// anything, so no request reaches a file outside it.

#include <span>
#include <string>
#include <string_view>

namespace korvel_inspector {

// Not "devtools": Chromium keeps that scheme for its own frontend and never
// hands its requests to an installed handler.
inline constexpr std::string_view kFrontendScheme = "korvel-devtools";

struct FrontendAsset {
  std::string_view path;      // relative, "/"-separated
  std::string_view contents;  // the file's bytes as built
};

// The compiled frontend, sorted by path bytewise.
[[nodiscard]] std::span<const FrontendAsset> frontend_assets();

struct AssetAnswer {
  int status = 0;
  std::string_view content_type;
  std::string_view body;  // refers into the table, or constant text
};

// The table path a request's URI path names: leading "/" dropped, empty
// meaning "js_app.html", backslashes read as "/". Percent-escapes stay.
[[nodiscard]] std::string asset_key(std::string_view uri_path);

[[nodiscard]] std::string_view content_type_for(std::string_view path);

// 200 with the file, or 404 "Not Found".
[[nodiscard]] AssetAnswer serve_asset(std::string_view uri_path, std::span<const FrontendAsset> table);

}  // namespace korvel_inspector
