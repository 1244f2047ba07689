#include "core/config/session_token.h"

#include <atomic>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"
#include "base/secret_memory.h"
#include "cloud/api/service_address.h"
#include "core/config/account.h"
#include "core/config/credential_store.h"
#include "core/config/fallback_secret.h"
#include "core/config/home.h"
#include "core/config/names.h"
#include "core/config/settings.h"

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

// Where the sign-in of one home at one address lives.
struct TokenPlace {
  std::string entry;
  std::string address;  // as compared: api::service_address
  std::string phrase;
};

TokenPlace place(const Home& home, std::string_view address, std::string_view phrase) {
  return {session_token_entry(home, address), cloud::api::service_address(address), std::string(phrase)};
}

// The home's address now, with its phrase; none when settings.json cannot be read.
std::optional<TokenPlace> home_place(const Home& home) {
  const SettingsLoad loaded = load_settings_reporting(home);
  auto address = cloud_service_address(loaded);
  if (!address) return std::nullopt;
  return place(home, *address, loaded.settings.fallback_scramble_phrase);
}

// The fallback file's text: the address, a space, the token (a bearer
// token holds no space; the file holds no control character). A file from
// before addresses were kept holds the token alone; it is this home's own,
// so it stands for whatever address the home asks about (and is rewritten
// with it at the next store).
struct FileToken {
  std::optional<std::string> address;
  std::string token;
};

FileToken split_file_token(std::string text) {
  const std::size_t nl = text.rfind(' ');
  if (nl == std::string::npos) return {std::nullopt, std::move(text)};
  FileToken out{text.substr(0, nl), text.substr(nl + 1)};
  wipe(text);
  return out;
}

std::optional<FileToken> read_file_token(const Home& home, const TokenPlace& at) {
  auto root = home.dir();
  if (!root) return std::nullopt;
  const fs::path path = *root / kTokenFile;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
  auto text = read_fallback_secret(path, at.phrase);
  if (!text) {
    // The file stays, for the phrase it was written with.
    auth_log()->warn("Session token fallback file did not decode cleanly, ignoring it: {}", text.error().full());
    return std::nullopt;
  }
  if (!*text) return std::nullopt;
  return split_file_token(std::move(**text));
}

std::optional<std::string> moved_from_typed_path(const Home& home, const TokenPlace& at);

std::optional<std::string> read_token(const Home& home, const TokenPlace& at) {
  hold_secrets();
  auto stored = credential_store()->read(at.entry);
  if (stored) return std::move(*stored);
  if (stored.error().kind == CredentialFailure::NoEntry) {
    if (auto moved = moved_from_typed_path(home, at)) return moved;
  }
  if (stored.error().kind != CredentialFailure::NoEntry) {
    auth_log()->warn("Failed to read session token from the OS keyring: {}", stored.error().message);
  }
  auto file = read_file_token(home, at);
  if (!file || (file->address && *file->address != at.address)) return std::nullopt;
  return std::move(file->token);
}

Result<TokenStorage> write_token(const Home& home, std::string_view token, const TokenPlace& at) {
  hold_secrets();
  auto stored = credential_store()->write(at.entry, token);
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
  std::string text = at.address + " " + std::string(token);
  auto written = write_fallback_secret(path, text, at.phrase);
  wipe(text);
  if (!written) return make_error(fmt::format("Failed to write {}", display_path(path)), written.error());
  return TokenStorage::FallbackFile;
}

Status clear_token(const Home& home, const TokenPlace& at) {
  std::optional<Error> store_error;
  auto removed = credential_store()->remove(at.entry);
  if (!removed && removed.error().kind != CredentialFailure::NoEntry) {
    store_error = Error(fmt::format("Failed to delete session token from the OS keyring: {}", removed.error().message));
  }
  auto root = home.dir();
  if (!root) return std::unexpected(root.error());
  // A file that holds another address's sign-in is that one's to keep.
  auto file = read_file_token(home, at);
  Status file_removed;
  if (!file || !file->address || *file->address == at.address) file_removed = remove_token_file(*root);
  if (file) wipe(file->token);
  if (store_error) return std::unexpected(*store_error);
  return file_removed;
}

}  // namespace

namespace {

// One folder has one spelling: "data", "./data" and "/abs/data/" reached
// from the same place are the same home, and two folders reached by the
// same relative text are not.
std::string canonical_home_text(const fs::path& root) {
  std::error_code ec;
  fs::path full = fs::absolute(root, ec);
  if (ec) full = root;
  if (fs::path resolved = fs::weakly_canonical(full, ec); !ec) {
    full = std::move(resolved);
  } else {
    full = full.lexically_normal();
  }
  std::string text = full.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string entry_for(std::string_view root_text, std::string_view address) {
  return fmt::format("{}:{}:{}", session_token_account(), root_text, cloud::api::service_address(address));
}

// A sign-in stored before entries were keyed by the canonical path sat under
// the path as the home was named. An absolute name meant this one folder, so
// its entry moves here; a relative one may have been any folder's.
std::optional<std::string> moved_from_typed_path(const Home& home, const TokenPlace& at) {
  auto root = home.dir();
  if (!root || !root->is_absolute()) return std::nullopt;
  const std::string typed = entry_for(root->string(), at.address);
  if (typed == at.entry) return std::nullopt;
  auto stored = credential_store()->read(typed);
  if (!stored) return std::nullopt;
  if (credential_store()->write(at.entry, *stored)) (void)credential_store()->remove(typed);
  return std::move(*stored);
}

}  // namespace

std::string session_token_entry(const Home& home, std::string_view address) {
  auto root = home.dir();
  return entry_for(root ? canonical_home_text(*root) : std::string(), address);
}

std::optional<std::string> read_session_token(const Home& home, std::string_view address, std::string_view phrase) {
  return read_token(home, place(home, address, phrase));
}
std::optional<std::string> read_session_token(const Home& home, std::string_view phrase) {
  auto at = home_place(home);
  if (!at) return std::nullopt;
  at->phrase = std::string(phrase);
  return read_token(home, *at);
}
std::optional<std::string> read_session_token(const Home& home) {
  auto at = home_place(home);
  if (!at) return std::nullopt;
  return read_token(home, *at);
}
Result<TokenStorage> store_session_token(const Home& home, std::string_view address, std::string_view token,
                                         std::string_view phrase) {
  return write_token(home, token, place(home, address, phrase));
}
Result<TokenStorage> store_session_token(const Home& home, std::string_view token, std::string_view phrase) {
  auto at = home_place(home);
  if (!at) return make_error("The sign-in was not stored: settings.json could not be read");
  at->phrase = std::string(phrase);
  return write_token(home, token, *at);
}
Result<TokenStorage> store_session_token(const Home& home, std::string_view token) {
  auto at = home_place(home);
  if (!at) return make_error("The sign-in was not stored: settings.json could not be read");
  return write_token(home, token, *at);
}

Status clear_session_token(const Home& home, std::string_view address) {
  return clear_token(home, place(home, address, fallback_scramble_phrase(home)));
}
Status clear_session_token(const Home& home) {
  auto at = home_place(home);
  if (!at) return {};
  return clear_token(home, *at);
}

bool shared_session_token_left(const Home& home) {
  hold_secrets();
  auto account = load_account(home);
  if (!account || !account->user_id) return false;
  // Every home once kept its sign-in in this one entry, whatever address it
  // used, and the entry records none: trying its token could hand another
  // service's sign-in to this home's address. It stays for no one to use.
  return credential_store()->read(session_token_account()).has_value();
}

void give_back_shared_session_token(const Home& home, std::string_view address, std::string_view token) {
  hold_secrets();
  if (auto back = credential_store()->write(session_token_account(), token); !back) {
    auth_log()->warn("Failed to give the shared session token back: {}", back.error().message);
  }
  (void)credential_store()->remove(session_token_entry(home, address));
}

Status remove_token_file(const fs::path& home) {
  const fs::path path = home / kTokenFile;
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return make_error(fmt::format("Failed to delete {}", display_path(path)), error_from_code(ec));
  return {};
}

}  // namespace korvel::config
