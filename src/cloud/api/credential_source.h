#pragma once

// The bearer credential of the signed-in account, shared by everything that
// talks to the cloud service or the package registry, with the
// auth-generation counter that tells holders of cached cloud data that the
// account changed. Copies share the one cell and the one counter: a sign-in
// or sign-out reaches every holder at its next request. Readers never lock;
// a replacement publishes a new immutable value, so a snapshot taken before
// it stays valid for as long as it is held.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cloud/api/cloud_error.h"

namespace korvel::cloud::api {

// What the user is told where cloud data stays as it was because the
// credential is gone (signed out, or refused by the service).
inline constexpr std::string_view kSignInAgainToSync = "Sign in again to sync";

enum class CredentialKind : std::uint8_t {
  Session,  // a session token from email sign-in, the only kind the program makes
  ApiKey,
};

struct Credential {
  Credential() = default;
  Credential(CredentialKind k, std::string t, std::string by = {})
      : kind(k), token(std::move(t)), issuer(std::move(by)) {}

  CredentialKind kind = CredentialKind::Session;
  std::string token;
  // The service address that issued the token (service_address); it is
  // sent nowhere else. Empty for one bound to no address.
  std::string issuer;
};

// Whether `credential` may go to the service at `base_url`.
[[nodiscard]] bool issued_by(const Credential& credential, std::string_view base_url);

// What a request that needs sign-in meets where the account's sign-in
// belongs to another address.
inline constexpr std::string_view kSignInElsewhere = "the sign-in belongs to another cloud service address";

class CredentialSource {
 public:
  // The counter starts at 0.
  explicit CredentialSource(std::optional<Credential> credential = std::nullopt);

  // A copy of the current credential, or none when signed out.
  [[nodiscard]] std::optional<Credential> get() const;
  [[nodiscard]] bool has_credential() const;
  // Replaces the credential whole, then adds 1 to the auth generation, so
  // whoever sees the new generation also sees the new credential. Every call
  // counts, also one that sets what was already there.
  void set(std::optional<Credential> credential);
  [[nodiscard]] std::uint64_t auth_generation() const;
  // Signs out as set(none) does, but only while the cell still holds
  // `rejected` (a credential the service refused): of several requests
  // refused with the same token, one moves the generation on, and a sign-in
  // made meanwhile stays. Whether this call signed out.
  bool drop_rejected(const Credential& rejected);

 private:
  struct Shared {
    std::atomic<std::shared_ptr<const std::optional<Credential>>> cell;
    std::atomic<std::uint64_t> generation{0};
  };
  std::shared_ptr<Shared> shared_;
};

// The "authorization" value of a request that requires sign-in: "Bearer "
// and the token as stored, whatever its kind; without a credential,
// NotSignedIn "no credential configured".
[[nodiscard]] CloudResult<std::string> auth_header(const CredentialSource& credentials);

}  // namespace korvel::cloud::api
