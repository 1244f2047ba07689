#pragma once

// The cloud service's session token. A stored sign-in belongs to one home
// and one service address: in the credential store under the account
// "cloud-session" (or the --keyring-user value) followed by the home's path
// and the address, else scrambled in .cloud-session in the home directory
// with the address beside it. A home reads only its own, and only for the
// address it asks about, so a token goes nowhere but where it was issued.
//
// The calls without an address mean the address the home's settings.json
// names now (the built-in one when it names none; none at all, and so no
// token, when the file cannot be read).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/config/home.h"

namespace korvel::config {

inline constexpr std::string_view kDefaultSessionTokenAccount = "cloud-session";

// The --keyring-user flag. Set once: a later value is dropped with a warning.
void set_keyring_user_override(std::string account);
// The session token's credential-store account name.
std::string session_token_account();

// The credential-store account of the sign-in of `home` at `address`.
std::string session_token_entry(const Home& home, std::string_view address);

// The stored token, from the credential store or else the fallback file;
// failures are logged and read as no token.
std::optional<std::string> read_session_token(const Home& home);
std::optional<std::string> read_session_token(const Home& home, std::string_view address, std::string_view phrase);
// Where a stored token went.
enum class TokenStorage : std::uint8_t {
  Keyring,
  FallbackFile,  // no credential store answered
};

// Stores the token, falling back to the scrambled file (0600) when the
// credential store refuses.
[[nodiscard]] Result<TokenStorage> store_session_token(const Home& home, std::string_view token);
// The same with the phrase of settings the caller has loaded: the fallback
// file is scrambled with it, and one written with another phrase is reported
// and kept.
std::optional<std::string> read_session_token(const Home& home, std::string_view phrase);
[[nodiscard]] Result<TokenStorage> store_session_token(const Home& home, std::string_view token,
                                                       std::string_view phrase);
[[nodiscard]] Result<TokenStorage> store_session_token(const Home& home, std::string_view address,
                                                       std::string_view token, std::string_view phrase);
// Deletes the token from the credential store and the fallback file.
[[nodiscard]] Status clear_session_token(const Home& home);
[[nodiscard]] Status clear_session_token(const Home& home, std::string_view address);

// Whether the one entry that every home shared before sign-ins were kept
// per home is still there while this home's account.json names a user: the
// entry does not say which address issued its token, so it is never sent
// anywhere, and the home asks its user to sign in again.
bool shared_session_token_left(const Home& home);
// Puts `token` back as the shared entry and drops this home's entry at
// `address`, for a token found to be another account's.
void give_back_shared_session_token(const Home& home, std::string_view address, std::string_view token);
// Deletes .cloud-session in `home`; a missing file is success.
[[nodiscard]] Status remove_token_file(const std::filesystem::path& home);

}  // namespace korvel::config
