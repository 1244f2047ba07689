/*
 * Replaces known secrets in a copy of a styled line, one secret after another, relying on the
 * longest-first order that add restores after each batch.
 */
#include "core/runtime/secret_mask.h"

#include <algorithm>
#include <string_view>

#include "base/secret_memory.h"
#include "core/runtime/session_output.h"

namespace korvel::runtime {

SecretMask::~SecretMask() {
  for (auto& secret : secrets_) wipe(secret);
}

void SecretMask::add(std::span<const std::string> secrets) {
  for (const auto& secret : secrets) {
    if (secret.empty() || std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end()) continue;
    secrets_.push_back(secret);
  }
  // With "hunter22" and "hunter2" both held, taking the shorter one first would leave a stray "2"
  // behind the mask.
  std::stable_sort(secrets_.begin(), secrets_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

lines::SharedStyledLine SecretMask::mask(const lines::SharedStyledLine& line) const {
  if (secrets_.empty() || !line) return nullptr;
  const std::string_view text = line->text;
  // Looks before copying, so a line without a secret costs only the searches.
  if (std::none_of(secrets_.begin(), secrets_.end(),
                   [&](const std::string& s) { return text.find(s) != std::string_view::npos; })) {
    return nullptr;
  }
  lines::StyledLine out = *line;
  for (const auto& secret : secrets_) {
    // The search goes on behind the mask just put in, so a secret that occurs in the mask itself
    // cannot loop forever.
    for (std::size_t at = out.text.find(secret); at != std::string::npos;
         at = out.text.find(secret, at + kRedactionMask.size())) {
      lines::Style style = lines::kDefaultStyle;
      for (const auto& span : out.spans) {
        if (span.start <= at && at < span.end) style = span.style;
      }
      out = out.insert(kRedactionMask, at, at + secret.size(), style);
    }
  }
  if (out.raw) out.raw = redact(*out.raw, secrets_);
  return lines::share(std::move(out));
}

}  // namespace korvel::runtime
