/*
 * Derives the registry's base URL, its cache folder and the URL of a package document, all from
 * text and without touching disk or network. Names and URL parts become folder names, so
 * file_name_safe rewrites what does not fit, while valid_npm_name refuses it.
 */
#include "script/modules/npm_registry.h"

#include <cstdlib>

#include <boost/url.hpp>

#include "base/ascii.h"

namespace korvel::script::modules {
namespace {

// "." and ".." become "_", since as path parts they would not name a folder of their own.
// Different texts can end up alike: "a+b" and "a_b" both give "a_b".
std::string file_name_safe(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    out += ok ? c : '_';
  }
  if (out == "." || out == "..") out = "_";
  return out;
}

}  // namespace

std::string npm_registry_url(std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::string(kNpmPublicRegistry);
  std::string url(*value);
  // npm_packument_url appends the name directly, so the slash has to be there.
  if (!url.ends_with('/')) url += '/';
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return std::string(kNpmPublicRegistry);
  const std::string scheme = ascii_lower(parsed->scheme());
  if ((scheme != "http" && scheme != "https") || parsed->encoded_host().empty()) return std::string(kNpmPublicRegistry);
  return url;
}

std::string npm_registry_from_environment() {
  const char* value = std::getenv(kNpmRegistryVariable.data());
  return npm_registry_url(value ? std::optional<std::string_view>(value) : std::nullopt);
}

std::filesystem::path npm_registry_folder(std::string_view registry_url) {
  auto parsed = boost::urls::parse_absolute_uri(registry_url);
  if (!parsed) return "registry";
  const bool address = parsed->host_type() != boost::urls::host_type::name;
  // Host "localhost" with port 4873 and path "/npm/" gives "localhost_4873/npm"; an IP address
  // with that port gives "4873/npm", and one without a port falls back to the address itself.
  std::string top = address ? std::string() : file_name_safe(ascii_lower(parsed->encoded_host()));
  if (parsed->has_port() && !parsed->port().empty()) {
    top += top.empty() ? std::string(parsed->port()) : "_" + std::string(parsed->port());
  }
  if (top.empty()) top = file_name_safe(std::string(parsed->encoded_host_address()));
  std::filesystem::path out = top;
  for (auto segment : parsed->encoded_segments()) {
    if (!segment.empty()) out /= file_name_safe(segment);
  }
  return out;
}

std::string npm_packument_url(std::string_view registry_url, std::string_view name) {
  std::string escaped(name);
  // A scoped name must stay one path segment, so its slash is escaped.
  if (const std::size_t slash = escaped.find('/'); name.starts_with('@') && slash != std::string::npos) {
    escaped.replace(slash, 1, "%2f");
  }
  return std::string(registry_url) + escaped;
}

bool valid_npm_name(std::string_view name) {
  if (name.empty() || name.size() > 214 || name.starts_with('.') || name.starts_with('_')) return false;
  std::string_view bare = name;
  if (name.starts_with('@')) {
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos || slash == 1 || slash + 1 == name.size()) return false;
    if (name.find('/', slash + 1) != std::string_view::npos) return false;
    // From here the loop checks the scope, while the call below checks the package part. "@a/@b"
    // fails there, because the inner name has no slash.
    bare = name.substr(1, slash - 1);
    if (!valid_npm_name(name.substr(slash + 1))) return false;
  }
  for (char c : bare) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                    c == '!' || c == '*' || c == '\'' || c == '(' || c == ')' || (c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  // A plain name with a leading dot was refused above; this catches a scope, as in "@../x".
  return bare != "." && bare != "..";
}

}  // namespace korvel::script::modules
