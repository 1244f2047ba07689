#include "core/config/fallback_secret.h"


#include "base/fs.h"
#include "core/config/names.h"
#include "core/config/settings.h"

namespace korvel::config {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// XORs the bytes with the phrase repeated; an empty phrase means the default
// one. The same step scrambles and unscrambles.
std::string apply_phrase(std::string bytes, std::string_view phrase) {
  const std::string fallback = phrase.empty() ? default_fallback_scramble_phrase() : std::string();
  if (phrase.empty()) phrase = fallback;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ phrase[i % phrase.size()]);
  return bytes;
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string hex_encode(std::string_view bytes) {
  return hex_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::string scramble_secret(std::string_view secret, std::string_view phrase) {
  return hex_encode(apply_phrase(std::string(secret), phrase));
}

std::optional<std::string> unscramble_secret(std::string_view text, std::string_view phrase) {
  auto bytes = hex_decode(trim_unicode(text));
  if (!bytes) return std::nullopt;
  std::string out = apply_phrase(std::string(bytes->begin(), bytes->end()), phrase);
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::string fallback_scramble_phrase(const Home& home) { return load_settings(home).fallback_scramble_phrase; }

Status write_fallback_secret(const Home& home, const std::filesystem::path& path, std::string_view secret) {
  return write_file_atomic(path, scramble_secret(secret, fallback_scramble_phrase(home)), 0600, true);
}

std::optional<std::string> read_fallback_secret(const Home& home, const std::filesystem::path& path) {
  auto text = read_file_if_exists(path);
  if (!text || !*text) return std::nullopt;
  return unscramble_secret(**text, fallback_scramble_phrase(home));
}

}  // namespace korvel::config
