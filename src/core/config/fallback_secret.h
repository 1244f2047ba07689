#pragma once

// The scrambled form of secrets kept in fallback files when the credential
// store cannot be used (.password, .cloud-session, package secrets): the
// secret's bytes XOR a repeating phrase, as lower-case hexadecimal. It keeps a
// secret from lying on disk as plain text; it is not encryption.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/config/home.h"

namespace korvel::config {

// Two lower-case digits per byte, high nibble first.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);
// Nothing for an odd length or a non-hex character; either case of digit.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// Scrambles with `phrase` (byte i with phrase byte i mod its length).
std::string scramble_secret(std::string_view secret, std::string_view phrase);
// Trims whitespace, decodes and unscrambles; nothing unless the result is
// valid UTF-8.
std::optional<std::string> unscramble_secret(std::string_view text, std::string_view phrase);

// Loads the settings once for their phrase (`fallback_scramble_phrase`), for
// a use site that holds no settings of its own; one that does passes
// `settings.fallback_scramble_phrase` instead.
std::string fallback_scramble_phrase(const Home& home);

// Writes a secret's scrambled form to a fallback file readable by the owner
// only (0600), replacing it atomically. A link or anything else that is not a
// regular file at `path` is refused, never written through.
[[nodiscard]] Status write_fallback_secret(const std::filesystem::path& path, std::string_view secret,
                                           std::string_view phrase);
// The secret in a fallback file; nothing when there is no file. Fails with a
// message for the user when the file is refused (a link, not a regular file,
// owned by another user, or writable by group or others: anyone who could
// plant it could choose the secret) or does not decode with `phrase` (it
// holds text no password has, so the phrase it was written with differs).
// The file is left as it is in every case.
[[nodiscard]] Result<std::optional<std::string>> read_fallback_secret(const std::filesystem::path& path,
                                                                      std::string_view phrase);

}  // namespace korvel::config
