#pragma once

// URL work of the module loader: parsing with the normalisation browsers
// apply (lower-case scheme and web host, dot segments removed, bytes that
// may not stand in a URL percent-encoded), the standard resolution of an
// import against its referrer, file URLs and the media type a URL's
// extension names.

#include <filesystem>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

#include "base/error.h"

namespace korvel::script::modules {

// An absolute URL. Failures are ErrorKind::InvalidUrl with the parser's message.
[[nodiscard]] Result<boost::urls::url> parse_url(std::string_view text);
// The text of an absolute URL as a browser would write it; a URL with an
// opaque path ("npm:left-pad", "node:fs") is kept as written.
[[nodiscard]] Result<std::string> normalize_url(std::string_view text);

// The standard resolution of an import: an absolute URL as it is, a path
// beginning "/", "./" or "../" joined to `base`; anything else (a bare name)
// is refused, naming the referrer.
[[nodiscard]] Result<std::string> resolve_specifier(std::string_view specifier, std::string_view base);

// "file:///dir/" for an absolute directory, else "current directory is not a file URL".
[[nodiscard]] Result<std::string> directory_file_url(const std::filesystem::path& dir);
std::string file_url_from_path(const std::filesystem::path& path);
// The local path of a file URL (no host or "localhost"), percent-decoded;
// "{} is not a file URL" otherwise.
[[nodiscard]] Result<std::filesystem::path> file_url_to_path(std::string_view url);

enum class MediaType { JavaScript, Jsx, TypeScript, Tsx, Dts, Json, Unknown };

// By the extension of the URL's path (".d.ts" before ".ts"; ".mjs", ".cjs",
// ".mts", ".cts" and their declaration forms included).
MediaType media_type_of(std::string_view url);
// JSX and the TypeScript family: the kinds that are transpiled.
bool needs_transpile(MediaType type);

}  // namespace korvel::script::modules
