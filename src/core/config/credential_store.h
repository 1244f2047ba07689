#pragma once

// Secrets in the platform's credential store (the Secret Service over D-Bus),
// addressed by the service name "korvel" and an account name. Callers fall
// back to scrambled files (fallback_secret.h) when the store is unavailable,
// so a missing entry must stay distinguishable from every other failure.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace korvel::config {

inline constexpr std::string_view kCredentialService = "korvel";

enum class CredentialFailure {
  NoEntry,      // nothing stored under that account
  Unavailable,  // no service, no access, a platform error, unusable text
};

struct CredentialError {
  CredentialFailure kind = CredentialFailure::Unavailable;
  std::string message;
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual CredentialResult<std::string> read(std::string_view account) = 0;
  // Creates or replaces the entry.
  virtual CredentialResult<void> write(std::string_view account, std::string_view secret) = 0;
  virtual CredentialResult<void> remove(std::string_view account) = 0;
};

// The Secret Service through libsecret, service name "korvel". Calls block
// while the service answers; they are safe from any thread.
std::shared_ptr<CredentialStore> make_secret_service_store();

// The store every secret operation uses: the Secret Service unless replaced.
std::shared_ptr<CredentialStore> credential_store();
// Replaces the process's store (nullptr restores the Secret Service); for
// tests and for a program entry that must keep secrets out of the keychain.
void set_credential_store(std::shared_ptr<CredentialStore> store);

}  // namespace korvel::config
