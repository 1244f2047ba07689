#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/hex.h"

namespace korvel {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of `bytes` (OpenSSL's EVP digest).
Sha256Digest sha256(std::string_view bytes);

// Incremental form, for digests over several parts.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  Sha256Digest finish();

 private:
  void* ctx_;  // EVP_MD_CTX
};

inline std::string hex_lower(const Sha256Digest& d) {
  return hex_lower(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// The digest as 64 lower-case hexadecimal characters.
inline std::string sha256_hex(std::string_view bytes) { return hex_lower(sha256(bytes)); }

}  // namespace korvel
