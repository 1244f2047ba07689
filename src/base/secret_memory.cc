#include "base/secret_memory.h"

#include <atomic>
#include <cstring>
#include <sys/prctl.h>

namespace korvel {

void wipe(std::string& secret) {
  // Wipe the whole buffer: an earlier, longer value may sit past the size.
  secret.resize(secret.capacity());
  ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

void wipe(std::vector<std::uint8_t>& secret) {
  if (secret.capacity() == 0) return;  // no buffer: data() may be null
  secret.resize(secret.capacity());
  ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

void hold_secrets() {
  static std::atomic<bool> done{false};
  if (done.load(std::memory_order_acquire)) return;
  // A failure leaves the process as dumpable as it was; nothing to report to
  // the caller, who holds the secret either way.
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  done.store(true, std::memory_order_release);
}

}  // namespace korvel
