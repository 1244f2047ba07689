/*
 * Keeps secrets in the Secret Service through libsecret's blocking calls and hands out one
 * process-wide store that can be swapped. Each operation checks its text, makes the NUL-terminated
 * copies libsecret needs, and then sorts the answer into success, no entry or unavailable. Entries
 * are found by the schema plus the service and account attributes, so read, write and remove must
 * pass the same ones.
 */
#include "core/config/credential_store.h"

#include <atomic>

#include <fmt/format.h>
#include <libsecret/secret.h>

namespace korvel::config {
namespace {

// Static because the calls take a pointer to it. The null name ends the attribute list. With
// SECRET_SCHEMA_NONE the schema name takes part in matching, so entries stored under one name are
// not found under another.
const SecretSchema* korvel_schema() {
  static const SecretSchema schema = {
      "org.korvel.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

CredentialError unavailable(std::string message) { return {CredentialFailure::Unavailable, std::move(message)}; }

// Takes ownership of a GError and turns it into an unavailable-store error.
CredentialError from_gerror(GError* error) {
  // The message is copied into the result before g_error_free releases it.
  CredentialError out = unavailable(error->message != nullptr ? error->message : "Secret Service error");
  g_error_free(error);
  return out;
}

// libsecret takes NUL-terminated UTF-8; anything else cannot be stored as is.
bool usable_text(std::string_view s) {
  // A NUL inside would cut the value short: "ab", NUL, "cd" would be stored as "ab". The length is
  // passed because a string_view need not end in NUL.
  return s.find('\0') == std::string_view::npos && g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

class SecretServiceStore final : public CredentialStore {
 public:
  CredentialResult<std::string> read(std::string_view account) override {
    if (!usable_text(account)) return std::unexpected(unavailable("account name is not valid text"));
    const std::string acc(account);
    GError* error = nullptr;
    // The attributes are name and value pairs closed by nullptr. kCredentialService.data() can
    // serve as a C string only because the constant views a whole literal.
    gchar* secret = secret_password_lookup_sync(korvel_schema(), nullptr, &error, "service", kCredentialService.data(),
                                                "account", acc.c_str(), nullptr);
    // A null secret comes back both on failure and when nothing matches, so the error has to be
    // looked at first.
    if (error != nullptr) return std::unexpected(from_gerror(error));
    if (secret == nullptr) return std::unexpected(CredentialError{CredentialFailure::NoEntry, "no matching entry found"});
    std::string out(secret);
    secret_password_free(secret);
    return out;
  }

  CredentialResult<void> write(std::string_view account, std::string_view secret) override {
    if (!usable_text(account)) return std::unexpected(unavailable("account name is not valid text"));
    if (!usable_text(secret)) return std::unexpected(unavailable("secret is not valid text"));
    const std::string acc(account);
    const std::string value(secret);
    // The label is for people looking through their keyring, such as "main (korvel)" for account
    // "main"; lookups go by the attributes.
    const std::string label = fmt::format("{} ({})", acc, kCredentialService);
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_sync(korvel_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                   &error, "service", kCredentialService.data(), "account", acc.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(from_gerror(error));
    if (!ok) return std::unexpected(unavailable("the Secret Service refused to store the secret"));
    return {};
  }

  CredentialResult<void> remove(std::string_view account) override {
    if (!usable_text(account)) return std::unexpected(unavailable("account name is not valid text"));
    const std::string acc(account);
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(korvel_schema(), nullptr, &error, "service",
                                                        kCredentialService.data(), "account", acc.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(from_gerror(error));
    // FALSE without an error means nothing matched, which is reported as NoEntry and not as
    // success.
    if (!removed) return std::unexpected(CredentialError{CredentialFailure::NoEntry, "no matching entry found"});
    return {};
  }
};

std::atomic<std::shared_ptr<CredentialStore>>& installed_store() {
  static std::atomic<std::shared_ptr<CredentialStore>> store;
  return store;
}

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

std::shared_ptr<CredentialStore> credential_store() {
  // The caller gets its own reference, so a store replaced meanwhile lives until its last user
  // lets go. The default is built once, on the first call that finds none installed.
  if (auto store = installed_store().load()) return store;
  static const std::shared_ptr<CredentialStore> secret_service = make_secret_service_store();
  return secret_service;
}

void set_credential_store(std::shared_ptr<CredentialStore> store) { installed_store().store(std::move(store)); }

}  // namespace korvel::config
