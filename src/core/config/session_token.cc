#include "core/config/session_token.h"

#include <atomic>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"
#include "base/secret_memory.h"
#include "core/config/credential_store.h"
#include "core/config/fallback_secret.h"
#include "core/config/home.h"
#include "core/config/names.h"

namespace korvel::config {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTokenFile = ".cloud-session";

std::shared_ptr<spdlog::logger> auth_log() { return logger("korvel_core::models::auth"); }

struct KeyringUserOverride {
  std::once_flag once;
  std::atomic<bool> set{false};
  std::string value;
};

KeyringUserOverride& keyring_user() {
  static KeyringUserOverride slot;
  return slot;
}

}  // namespace

void set_keyring_user_override(std::string account) {
  auto& slot = keyring_user();
  bool stored = false;
  std::call_once(slot.once, [&] {
    slot.value = std::move(account);
    slot.set.store(true, std::memory_order_release);
    stored = true;
  });
  if (!stored) logger("korvel_core")->warn("keyring user override already set; ignoring later override");
}

std::string session_token_account() {
  auto& slot = keyring_user();
  if (slot.set.load(std::memory_order_acquire)) return slot.value;
  return std::string(kDefaultSessionTokenAccount);
}

namespace {

template <class PhraseFn>
std::optional<std::string> read_token(const Home& home, PhraseFn&& phrase) {
  hold_secrets();
  auto stored = credential_store()->read(session_token_account());
  if (stored) return std::move(*stored);
  if (stored.error().kind != CredentialFailure::NoEntry) {
    auth_log()->warn("Failed to read session token from the OS keyring: {}", stored.error().message);
  }
  auto root = home.dir();
  if (!root) return std::nullopt;
  const fs::path path = *root / kTokenFile;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
  auto token = read_fallback_secret(path, phrase());
  if (!token) {
    // The file stays, for the phrase it was written with.
    auth_log()->warn("Session token fallback file did not decode cleanly, ignoring it: {}", token.error().full());
    return std::nullopt;
  }
  return std::move(*token);
}

template <class PhraseFn>
Result<TokenStorage> write_token(const Home& home, std::string_view token, PhraseFn&& phrase) {
  hold_secrets();
  auto stored = credential_store()->write(session_token_account(), token);
  if (stored) {
    auto root = home.dir();
    Status removed = root ? remove_token_file(*root) : Status(std::unexpected(root.error()));
    if (!removed) auth_log()->warn("Failed to remove stale session token fallback file: {}", removed.error().full());
    return TokenStorage::Keyring;
  }
  auth_log()->warn("OS keyring unavailable for session token storage, falling back to obfuscated file: {}",
                   stored.error().message);
  auto root = home.dir();
  if (!root) return std::unexpected(root.error());
  const fs::path path = *root / kTokenFile;
  if (auto written = write_fallback_secret(path, token, phrase()); !written) {
    return make_error(fmt::format("Failed to write {}", display_path(path)), written.error());
  }
  return TokenStorage::FallbackFile;
}

}  // namespace

std::optional<std::string> read_session_token(const Home& home, std::string_view phrase) {
  return read_token(home, [&] { return std::string(phrase); });
}
std::optional<std::string> read_session_token(const Home& home) {
  return read_token(home, [&] { return fallback_scramble_phrase(home); });
}
Result<TokenStorage> store_session_token(const Home& home, std::string_view token, std::string_view phrase) {
  return write_token(home, token, [&] { return std::string(phrase); });
}
Result<TokenStorage> store_session_token(const Home& home, std::string_view token) {
  return write_token(home, token, [&] { return fallback_scramble_phrase(home); });
}

Status remove_token_file(const fs::path& home) {
  const fs::path path = home / kTokenFile;
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return make_error(fmt::format("Failed to delete {}", display_path(path)), error_from_code(ec));
  return {};
}

Status clear_session_token(const Home& home) {
  std::optional<Error> store_error;
  auto removed = credential_store()->remove(session_token_account());
  if (!removed && removed.error().kind != CredentialFailure::NoEntry) {
    store_error = Error(fmt::format("Failed to delete session token from the OS keyring: {}", removed.error().message));
  }
  auto root = home.dir();
  if (!root) return std::unexpected(root.error());
  auto file = remove_token_file(*root);
  if (store_error) return std::unexpected(*store_error);
  return file;
}

}  // namespace korvel::config
