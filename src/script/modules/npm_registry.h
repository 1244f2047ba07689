#pragma once

// Where npm packages come from and where they go: the registry URL
// (NPM_CONFIG_REGISTRY, else npm's public registry), the registry's folder
// inside a runtime's npm cache, and the URL of a package document.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::script::modules {

inline constexpr std::string_view kNpmPublicRegistry = "https://registry.npmjs.org/";
inline constexpr std::string_view kNpmRegistryVariable = "NPM_CONFIG_REGISTRY";

// The value with "/" appended when it lacks one; the public registry when
// the value is absent, empty or no absolute http(s) URL.
std::string npm_registry_url(std::optional<std::string_view> value);
std::string npm_registry_from_environment();

// The host (nothing for an IP address), "_" and the port when the URL has
// one, then a folder per path segment; characters a file name may not hold
// become "_".
std::filesystem::path npm_registry_folder(std::string_view registry_url);

// "<registry>tide", "<registry>@luna%2ftide".
std::string npm_packument_url(std::string_view registry_url, std::string_view name);

// Whether a name is one npm would publish (lower case, no path tricks);
// package names become folder names.
bool valid_npm_name(std::string_view name);

}  // namespace korvel::script::modules
