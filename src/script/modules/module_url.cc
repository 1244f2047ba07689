#include "script/modules/module_url.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <fmt/format.h>

#include "base/ascii.h"
#include "base/percent_encoding.h"

namespace korvel::script::modules {
namespace {

// Bytes a URL parser would percent-encode rather than refuse: controls,
// space, non-ASCII and the few printable ASCII bytes no URL component takes.
std::string encode_loose_bytes(std::string_view text) {
  return percent_encode(text, [](unsigned char c) {
    return !(c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}' ||
             c == '|' || c == '\\' || c == '^');
  });
}

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "file";
}

void normalize(boost::urls::url& url) {
  url.normalize_scheme();
  if (is_web_scheme(url.scheme())) {
    url.normalize_authority();
    if (url.encoded_path().empty()) url.set_encoded_path("/");
  }
  if (url.encoded_path().starts_with('/')) {
    url.normalize_path();
    // ".." above the root stays at the root, as browsers resolve it.
    std::string path(url.encoded_path());
    const std::size_t before = path.size();
    while (path.starts_with("/../")) path.erase(0, 3);
    if (path == "/..") path = "/";
    if (path.size() != before) url.set_encoded_path(path);
  }
}

Error invalid_url(std::string_view text, const boost::system::error_code& ec) {
  return Error(fmt::format("invalid URL \"{}\": {}", text, ec.message()), ErrorKind::InvalidUrl);
}

bool has_scheme(std::string_view text) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return false;
}

}  // namespace

Result<boost::urls::url> parse_url(std::string_view text) {
  const std::string encoded = encode_loose_bytes(text);
  auto parsed = boost::urls::parse_uri(encoded);
  if (!parsed) return std::unexpected(invalid_url(text, parsed.error()));
  boost::urls::url url(*parsed);
  normalize(url);
  // A web host is a name or an address; percent-encoding has no place in it.
  if (is_web_scheme(url.scheme()) && url.has_authority() && url.encoded_host().find('%') != boost::core::string_view::npos) {
    return std::unexpected(Error(fmt::format("invalid URL \"{}\": invalid host", text), ErrorKind::InvalidUrl));
  }
  return url;
}

Result<std::string> normalize_url(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  const std::size_t colon = text.find(':');
  if (!has_scheme(text) || colon == std::string_view::npos) {
    return std::unexpected(Error(fmt::format("invalid URL \"{}\": no scheme", text), ErrorKind::InvalidUrl));
  }
  const std::string scheme = ascii_lower(text.substr(0, colon));
  const std::string_view rest = text.substr(colon + 1);
  if (is_web_scheme(scheme) || rest.starts_with('/')) {
    auto url = parse_url(text);
    if (!url) return std::unexpected(url.error());
    return std::string(url->buffer());
  }
  // "npm:left-pad", "jsr:@std/path@^1", "node:fs": an opaque path, kept as
  // written but for control and non-ASCII bytes.
  return scheme + ":" + percent_encode(rest, [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

Result<std::string> resolve_specifier(std::string_view specifier, std::string_view base) {
  if (has_scheme(specifier)) return normalize_url(specifier);
  if (!specifier.starts_with('/') && !specifier.starts_with("./") && !specifier.starts_with("../")) {
    return make_error(fmt::format("Relative import path \"{}\" not prefixed with / or ./ or ../ from \"{}\"",
                                  specifier, base));
  }
  auto base_url = parse_url(base);
  if (!base_url) return std::unexpected(base_url.error());
  const std::string encoded = encode_loose_bytes(specifier);
  auto ref = boost::urls::parse_relative_ref(encoded);
  if (!ref) return std::unexpected(invalid_url(specifier, ref.error()));
  boost::urls::url joined;
  auto resolved = boost::urls::resolve(*base_url, *ref, joined);
  if (!resolved) return std::unexpected(invalid_url(specifier, resolved.error()));
  normalize(joined);
  return std::string(joined.buffer());
}

std::string file_url_from_path(const std::filesystem::path& path) {
  return "file://" + percent_encode(path.generic_string(), [](unsigned char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                  c == '-' || c == '.' || c == '_' || c == '~' || c == '!' || c == '$' || c == '&' || c == '\'' ||
                  c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' ||
                  c == '@';
         });
}

Result<std::string> directory_file_url(const std::filesystem::path& dir) {
  if (dir.empty() || !dir.is_absolute()) return make_error("current directory is not a file URL");
  std::string url = file_url_from_path(dir);
  if (!url.ends_with('/')) url += '/';
  return url;
}

Result<std::filesystem::path> file_url_to_path(std::string_view text) {
  auto url = parse_url(text);
  if (!url || url->scheme() != "file" || url->has_query() ||
      (url->has_authority() && !url->encoded_host().empty() && ascii_lower(url->encoded_host()) != "localhost")) {
    return make_error(fmt::format("{} is not a file URL", text));
  }
  const std::string path = url->path();
  if (!path.starts_with('/') || path.find('\0') != std::string::npos) {
    return make_error(fmt::format("{} is not a file URL", text));
  }
  return std::filesystem::path(path);
}

MediaType media_type_of(std::string_view text) {
  std::string path;
  const std::string encoded = encode_loose_bytes(text);
  if (auto url = boost::urls::parse_uri(encoded)) {
    path = std::string(url->encoded_path());
  } else {
    path = std::string(text);
  }
  path = ascii_lower(path);
  const auto ends = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends(".d.ts") || ends(".d.mts") || ends(".d.cts")) return MediaType::Dts;
  if (ends(".ts") || ends(".mts") || ends(".cts")) return MediaType::TypeScript;
  if (ends(".tsx")) return MediaType::Tsx;
  if (ends(".jsx")) return MediaType::Jsx;
  if (ends(".js") || ends(".mjs") || ends(".cjs")) return MediaType::JavaScript;
  if (ends(".json")) return MediaType::Json;
  return MediaType::Unknown;
}

bool needs_transpile(MediaType type) {
  return type == MediaType::Jsx || type == MediaType::TypeScript || type == MediaType::Tsx || type == MediaType::Dts;
}

}  // namespace korvel::script::modules
