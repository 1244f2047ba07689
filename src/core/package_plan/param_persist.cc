/*
 * Carries out one change to a parameter by choosing the stores to touch from the kind of request.
 * persist_write sends plain values and removals to the params file, and secrets through
 * store_secret_param. The two helpers at the end only produce the text of a secret and touch no
 * store.
 */
#include "core/package_plan/param_persist.h"

#include <nlohmann/json.hpp>

#include "base/overloaded.h"
#include "base/unicode_space.h"
#include "core/package_plan/param_values.h"

namespace korvel::package_plan {

Result<Persisted> persist_write(const config::Home& home, std::string_view server, std::string_view specifier,
                                std::string_view key, const Persist& what) {
  auto outermost = [](const Error& e) { return std::unexpected(Error(e.message())); };
  return std::visit(Overloaded{
                        [&](const persist::Value& v) -> Result<Persisted> {
                          if (auto st = set_param_value(home, server, specifier, key, v.value); !st) {
                            return outermost(st.error());
                          }
                          return Persisted{};
                        },
                        [&](const persist::Secret& s) -> Result<Persisted> {
                          auto kept = store_secret_param(home, server, specifier, key, s.text);
                          if (!kept) return outermost(kept.error());
                          // A plain value would be read before the secret.
                          if (auto st = clear_param_value(home, server, specifier, key); !st) {
                            // The new secret is already stored here and stays stored, so repeating
                            // the call only has the plain value left to remove.
                            return outermost(st.error());
                          }
                          if (*kept == SecretKept::InFallbackFile) return Persisted{unencrypted_secret_notice(key)};
                          return Persisted{};
                        },
                        [&](const persist::Remove&) -> Result<Persisted> {
                          // Removing a value that was not stored succeeds too. A stored secret is
                          // left alone; clear_secret_param removes that.
                          if (auto st = clear_param_value(home, server, specifier, key); !st) {
                            return outermost(st.error());
                          }
                          return Persisted{};
                        },
                    },
                    what);
}

// Only a string loses its JSON quotes: "abc" gives abc, while true gives true and the list [1, 2]
// gives [1,2].
std::string secret_text_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::string secret_text(const param_values::ParamValueState* state) {
  const auto* text = state ? std::get_if<param_values::state::Text>(state) : nullptr;
  // A null state ends here as well, as get_if is not called for it.
  if (!text) return {};
  return std::string(trim_unicode_space(text->text));
}

}  // namespace korvel::package_plan
