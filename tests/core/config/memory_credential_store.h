#pragma once

#include <map>
#include <mutex>
#include <string>

#include "core/config/credential_store.h"
#include "support/temp_home.h"

namespace korvel::config::test {

// An in-memory credential store that can be switched to refuse everything,
// as a store with no service behind it does.
class MemoryCredentialStore final : public CredentialStore {
 public:
  bool available = true;
  std::map<std::string, std::string, std::less<>> entries;
  int calls = 0;  // of read, write and remove

  CredentialResult<std::string> read(std::string_view account) override {
    ++calls;
    if (!available) return std::unexpected(CredentialError{CredentialFailure::Unavailable, "store offline"});
    auto it = entries.find(account);
    if (it == entries.end()) return std::unexpected(CredentialError{CredentialFailure::NoEntry, "no entry"});
    return it->second;
  }
  CredentialResult<void> write(std::string_view account, std::string_view secret) override {
    ++calls;
    if (!available) return std::unexpected(CredentialError{CredentialFailure::Unavailable, "store offline"});
    entries.insert_or_assign(std::string(account), std::string(secret));
    return {};
  }
  CredentialResult<void> remove(std::string_view account) override {
    ++calls;
    if (!available) return std::unexpected(CredentialError{CredentialFailure::Unavailable, "store offline"});
    auto it = entries.find(account);
    if (it == entries.end()) return std::unexpected(CredentialError{CredentialFailure::NoEntry, "no entry"});
    entries.erase(it);
    return {};
  }
};

// A fresh home with the memory store installed as the process's store.
class MemoryStoreHome : public korvel::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    store_ = std::make_shared<MemoryCredentialStore>();
    set_credential_store(store_);
  }
  void TearDown() override {
    set_credential_store(nullptr);
    TempHome::TearDown();
  }
  MemoryCredentialStore& store() { return *store_; }

 private:
  std::shared_ptr<MemoryCredentialStore> store_;
};

}  // namespace korvel::config::test
