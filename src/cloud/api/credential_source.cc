/*
 * Keeps the credential behind one atomically swapped pointer to an immutable value, with a counter
 * beside it. Readers load the pointer and copy from it; set and drop_rejected publish the new
 * value first and count second.
 */
#include "cloud/api/credential_source.h"

#include "base/secret_memory.h"
#include "cloud/api/service_address.h"

namespace korvel::cloud::api {

CredentialSource::CredentialSource(std::optional<Credential> credential) : shared_(std::make_shared<Shared>()) {
  if (credential) hold_secrets();
  // From here on the cell holds a non-null pointer; signed out is a pointer to an empty optional.
  // Readers dereference it unchecked because of this.
  shared_->cell.store(std::make_shared<const std::optional<Credential>>(std::move(credential)));
}

std::optional<Credential> CredentialSource::get() const { return *shared_->cell.load(); }

bool CredentialSource::has_credential() const { return shared_->cell.load()->has_value(); }

void CredentialSource::set(std::optional<Credential> credential) {
  if (credential) hold_secrets();
  shared_->cell.store(std::make_shared<const std::optional<Credential>>(std::move(credential)));
  shared_->generation.fetch_add(1, std::memory_order_seq_cst);
}

bool CredentialSource::drop_rejected(const Credential& rejected) {
  auto current = shared_->cell.load();
  const auto signed_out = std::make_shared<const std::optional<Credential>>();
  // A failed exchange reloads current, so kind and token are compared anew: if a sign-in replaced
  // token A with B meanwhile, the loop ends and B stays.
  while (current->has_value() && (*current)->kind == rejected.kind && (*current)->token == rejected.token) {
    if (shared_->cell.compare_exchange_weak(current, signed_out)) {
      shared_->generation.fetch_add(1, std::memory_order_seq_cst);
      return true;
    }
  }
  return false;
}

std::uint64_t CredentialSource::auth_generation() const { return shared_->generation.load(); }

bool issued_by(const Credential& credential, std::string_view base_url) {
  return credential.issuer.empty() || credential.issuer == service_address(base_url);
}

CloudResult<std::string> auth_header(const CredentialSource& credentials) {
  auto credential = credentials.get();
  if (!credential) return CloudError::NotSignedIn{"no credential configured"};
  return "Bearer " + credential->token;
}

}  // namespace korvel::cloud::api
