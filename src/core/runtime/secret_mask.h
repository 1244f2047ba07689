#pragma once

// The session's secrets (the login's password) as the pane and the log must
// never show them: a server that shows back what it was sent as a password
// ("Did I get that right, hunter2?") has each occurrence masked in the line
// before triggers, scripts, panes or the log see it.

#include <span>
#include <string>
#include <vector>

#include "core/lines/styled_line.h"

namespace korvel::runtime {

class SecretMask {
 public:
  SecretMask() = default;
  SecretMask(const SecretMask&) = delete;
  SecretMask& operator=(const SecretMask&) = delete;
  // Our copies of the secrets are wiped with the session.
  ~SecretMask();

  // Adds the non-empty secrets not held yet.
  void add(std::span<const std::string> secrets);
  bool empty() const { return secrets_.empty(); }
  // `line` with every occurrence of each secret replaced by the mask, in the
  // style of the secret's first character; null when it holds none.
  lines::SharedStyledLine mask(const lines::SharedStyledLine& line) const;

 private:
  std::vector<std::string> secrets_;  // longer first, so one inside another leaves nothing
};

}  // namespace korvel::runtime
