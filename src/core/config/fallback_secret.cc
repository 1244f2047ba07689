#include "core/config/fallback_secret.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/hex.h"
#include "base/secret_memory.h"
#include "base/sha256.h"
#include "core/config/names.h"
#include "core/config/settings.h"

namespace korvel::config {
namespace {

// Begins the line that names the phrase a file was written with.
constexpr std::string_view kPhraseCheckPrefix = "phrase-sha256 ";

// Secrets are short; a larger file is not one of ours.
constexpr off_t kMaxFallbackFileSize = 64 * 1024;

// XORs the bytes with the phrase repeated; an empty phrase means the default
// one. The same step scrambles and unscrambles.
std::string apply_phrase(std::string bytes, std::string_view phrase) {
  const std::string fallback = phrase.empty() ? default_fallback_scramble_phrase() : std::string();
  if (phrase.empty()) phrase = fallback;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ phrase[i % phrase.size()]);
  return bytes;
}

// "phrase-sha256 <first 16 hex digits of the phrase's SHA-256>": enough to
// tell phrases apart, too little to help guess one.
std::string phrase_check_line(std::string_view phrase) {
  return std::string(kPhraseCheckPrefix) + sha256_hex(phrase).substr(0, 16);
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  return hex_lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string hex_encode(std::string_view bytes) { return hex_lower(bytes); }

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_value(text[i]);
    const int lo = hex_value(text[i + 1]);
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
  wipe(*bytes);
  // Text unscrambled with another phrase than it was written with often
  // holds control characters, which no typed secret does.
  const bool plausible = std::none_of(out.begin(), out.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  if (!plausible || !is_valid_utf8(out)) {
    wipe(out);
    return std::nullopt;
  }
  return out;
}

std::string fallback_scramble_phrase(const Home& home) { return load_settings(home).fallback_scramble_phrase; }

Status write_fallback_secret(const std::filesystem::path& path, std::string_view secret, std::string_view phrase) {
  hold_secrets();
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return make_error(fmt::format("{} is not a regular file; a fallback secret is never written through it",
                                  display_path(path)));
  }
  std::string text = scramble_secret(secret, phrase);
  if (!phrase.empty() && phrase != default_fallback_scramble_phrase()) {
    text += '\n';
    text += phrase_check_line(phrase);
  }
  auto written = write_file_atomic(path, text, 0600, true);
  wipe(text);
  return written;
}

Result<std::optional<std::string>> read_fallback_secret(const std::filesystem::path& path, std::string_view phrase) {
  hold_secrets();
  const std::string shown = display_path(path);
  // O_NOFOLLOW: a link is refused, not followed; O_NONBLOCK: a FIFO cannot
  // hold the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return std::optional<std::string>{};
    if (err == ELOOP) return make_error(fmt::format("Refused the fallback secret file {}: it is a symbolic link", shown));
    return make_error(fmt::format("Failed to read the fallback secret file {}", shown), error_from_errno(err));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    return make_error(fmt::format("Failed to read the fallback secret file {}", shown), error_from_errno(errno));
  }
  const auto refuse = [&](std::string_view why) {
    return make_error(fmt::format("Refused the fallback secret file {}: {}", shown, why));
  };
  if (!S_ISREG(st.st_mode)) return refuse("it is not a regular file");
  if (st.st_uid != ::geteuid()) return refuse("it is owned by another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return refuse("it is writable by group or others");
  if (st.st_size > kMaxFallbackFileSize) return refuse("it is far larger than any secret");

  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return make_error(fmt::format("Failed to read the fallback secret file {}", shown), error_from_errno(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  // A file written with a phrase of the user's own carries a line naming it
  // by digest; the built-in phrase's files keep the bare form.
  const bool default_phrase = phrase.empty() || phrase == default_fallback_scramble_phrase();
  std::string_view body = text;
  bool other_phrase = !default_phrase;
  if (const auto at = body.find(kPhraseCheckPrefix); at != std::string_view::npos) {
    const std::string_view check = trim_unicode(body.substr(at));
    body = body.substr(0, at);
    other_phrase = default_phrase || check != phrase_check_line(phrase);
  }
  auto secret = other_phrase ? std::nullopt : unscramble_secret(body, phrase);
  if (!secret) {
    return make_error(fmt::format("The fallback secret file {} is damaged or was written with another fallback "
                                  "phrase; it is kept as it is",
                                  shown));
  }
  wipe(text);
  return std::optional<std::string>(std::move(*secret));
}

}  // namespace korvel::config
