/*
 * Keeps package parameters per server. Plain values sit in one params file, as an object of
 * packages that each map keys to values; secrets go to the credential store, or scrambled into a
 * fallback file in the same folder. Each change to a file goes through change_param_values or
 * change_secrets_file, which load, change and save while holding that file's turn, and whose
 * callback returns false when there is nothing to write. Secret reads try the credential store
 * first and the file second, so storing a secret also has to remove the copy in the other place.
 */
#include "core/package_plan/param_values.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/debug_quote.h"
#include "base/fs.h"
#include "base/json/pretty_writer.h"
#include "base/log.h"
#include "base/secret_memory.h"
#include "core/config/credential_store.h"
#include "core/config/fallback_secret.h"
#include "core/package_plan/file_turns.h"
#include "core/package_plan/package_dirs.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;

// Shared by the whole process, so a keyring that keeps failing is logged once and not for each
// secret read.
std::atomic<bool> keyring_read_warned{false};

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_core::models::shared_packages");
  return l;
}

// The server name is checked before it becomes part of a path. The public functions that take a
// server name and touch a file get their folder here, so a refused name ends in an error or an
// unset value.
Result<fs::path> server_dir_of(const config::Home& home, std::string_view server) {
  if (auto st = check_path_component(server); !st) return std::unexpected(st.error());
  auto dir = home.dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / std::string(server);
}

// `entries` maps names made by secret_entry_name to scrambled texts. `malformed` tells a file that
// could not be used from one that is just empty, which matters before writing.
struct SecretsFile {
  Json entries = Json::object();
  bool malformed = false;
};

// The fallback file's entries; a malformed file reads as empty and says so.
SecretsFile load_secrets_file(const fs::path& server_dir) {
  auto text = read_file_if_exists(server_dir / std::string(kSecretsFallbackFileName));
  if (!text || !*text) return {};
  auto parsed = parse_json_keep_last(**text);
  // The raw text holds the scrambled secrets, so it is wiped as soon as it is parsed, whether or
  // not the parse succeeded.
  wipe(**text);
  // One member that is not a string makes the whole file malformed: {"a":"x","b":1} yields no
  // entries at all. load_secret_param relies on this when it takes an entry as a string without
  // checking.
  const bool all_text = parsed && parsed->is_object() && std::all_of(parsed->begin(), parsed->end(), [](const Json& v) {
                          return v.is_string();
                        });
  if (!all_text) {
    log()->warn("Package secrets fallback file is malformed, ignoring it: {}",
                parsed ? std::string("a member is not a text") : parsed.error().full());
    return {Json::object(), true};
  }
  return {std::move(*parsed), false};
}

// Only the owner may read the file, whatever it held before.
Status save_secrets_file(const fs::path& server_dir, const Json& entries) {
  std::error_code ec;
  fs::create_directories(server_dir, ec);
  if (ec) return make_error(fmt::format("Failed to create server dir {}", display_path(server_dir)), Error(ec.message()));
  std::string text = entries.dump();
  const auto path = server_dir / std::string(kSecretsFallbackFileName);
  auto st = write_file_atomic(path, text, 0600, true);
  wipe(text);
  if (!st) return make_error(fmt::format("Failed to write {}", display_path(path)), st.error());
  return {};
}

// Read, change and write the fallback file in one turn. A malformed file
// may still hold the other secrets a person could recover by hand: it is
// moved aside, never written over.
Status change_secrets_file(const fs::path& server_dir, const std::function<bool(Json&)>& change) {
  // Held until the function returns. Without it, two callers could load the same entries, and the
  // later save would drop the change of the earlier one.
  std::lock_guard turn(file_turn(server_dir / std::string(kSecretsFallbackFileName)));
  SecretsFile file = load_secrets_file(server_dir);
  // Nothing to change means that the disk is left alone, a malformed file included: erasing from
  // its empty entries reports false, so clearing a secret does not move the file.
  if (!change(file.entries)) return {};
  if (file.malformed) {
    const auto path = server_dir / std::string(kSecretsFallbackFileName);
    auto aside = path;
    aside += ".malformed";
    std::error_code ec;
    fs::rename(path, aside, ec);
    // Stopping here keeps the save below from replacing a malformed file that is still in place.
    if (ec) {
      return make_error(fmt::format("Failed to move the malformed {} aside", display_path(path)), Error(ec.message()));
    }
    log()->warn("Moved the malformed package secrets file aside to {}", display_path(aside));
  }
  return save_secrets_file(server_dir, file.entries);
}

// Unlike the secrets file, a params file that cannot be read or parsed stops the change with an
// error, so its content stays for the user to repair. The folder is created only once there is
// something to write.
Status change_param_values(const fs::path& server_dir, const std::function<bool(Json&)>& change) {
  std::lock_guard turn(file_turn(server_dir / std::string(kParamsFileName)));
  auto values = load_param_values_in(server_dir);
  if (!values) return std::unexpected(values.error());
  if (!change(*values)) return {};
  std::error_code ec;
  fs::create_directories(server_dir, ec);
  if (ec) return make_error(fmt::format("Failed to create server dir {}", display_path(server_dir)), Error(ec.message()));
  json::PrettyWriter out;
  json::write_tree(out, *values);
  auto text = std::move(out).finish();
  // The text is complete before the file is touched, so a failure to serialize leaves the old file
  // as it was.
  if (!text) return make_error("Failed to serialize option values", text.error());
  const auto path = server_dir / std::string(kParamsFileName);
  if (auto st = write_file_atomic(path, *text); !st) {
    return make_error(fmt::format("Failed to write {}", display_path(path)), st.error());
  }
  return {};
}

}  // namespace

// A missing file is an empty object, since a server without settings is normal. A file that exists
// but cannot be used is an error, so that no caller mistakes it for empty and writes over it.
Result<Json> load_param_values_in(const fs::path& server_dir) {
  const auto path = server_dir / std::string(kParamsFileName);
  auto text = read_file_if_exists(path);
  if (!text) return make_error(fmt::format("Failed to read {}", display_path(path)), text.error());
  if (!*text) return Json::object();
  if (!text::is_valid_utf8(**text)) {
    return make_error(fmt::format("Failed to read {}", display_path(path)), Error("stream did not contain valid UTF-8"));
  }
  auto parsed = parse_json_keep_last(**text);
  if (!parsed) return make_error(fmt::format("Failed to parse {}", display_path(path)), parsed.error());
  // Later code looks up and assigns keys inside each package without checking its type, so
  // {"pkg":5} has to be refused here.
  const bool shaped = parsed->is_object() && std::all_of(parsed->begin(), parsed->end(), [](const Json& package) {
                        return package.is_object();
                      });
  if (!shaped) {
    return make_error(fmt::format("Failed to parse {}", display_path(path)),
                      Error("expected an object of package objects"));
  }
  return std::move(*parsed);
}

// Replaces the whole content, including anything written since `values` was loaded. The current
// file is still loaded first, so one that cannot be parsed makes the save fail instead of being
// replaced.
Status save_param_values_in(const fs::path& server_dir, const Json& values) {
  return change_param_values(server_dir, [&](Json& current) {
    current = values;
    return true;
  });
}

// A bad server name or an unreadable file looks the same as an unset value here;
// load_param_values_in gives the reason. A stored JSON null is returned as a value.
std::optional<Json> get_param_value(const config::Home& home, std::string_view server, std::string_view specifier,
                                    std::string_view key) {
  auto dir = server_dir_of(home, server);
  if (!dir) return std::nullopt;
  auto values = load_param_values_in(*dir);
  if (!values) return std::nullopt;
  auto package = values->find(std::string(specifier));
  if (package == values->end()) return std::nullopt;
  auto value = package->find(std::string(key));
  if (value == package->end()) return std::nullopt;
  return *value;
}

Status set_param_value(const config::Home& home, std::string_view server, std::string_view specifier,
                       std::string_view key, Json value) {
  auto dir = server_dir_of(home, server);
  if (!dir) return std::unexpected(dir.error());
  return change_param_values(*dir, [&](Json& values) {
    // Indexing creates the package object when this is its first value, and an existing value is
    // replaced.
    values[std::string(specifier)][std::string(key)] = std::move(value);
    return true;
  });
}

Status clear_param_value(const config::Home& home, std::string_view server, std::string_view specifier,
                         std::string_view key) {
  auto dir = server_dir_of(home, server);
  if (!dir) return std::unexpected(dir.error());
  return change_param_values(*dir, [&](Json& values) {
    auto package = values.find(std::string(specifier));
    // Returning false when the key is absent makes clearing an unset value a success without a
    // write.
    if (package == values.end() || package->erase(std::string(key)) == 0) return false;
    // A package without values is dropped, so no empty objects pile up in the file.
    if (package->empty()) values.erase(std::string(specifier));
    return true;
  });
}

// Server main, package tools and key token give pkgparam:main:tools:token. With an empty key the
// result is the prefix of all entries of a package, and its closing colon keeps tools from
// matching tools2. Stored secrets are found by this exact text, so a change of format would lose
// them.
std::string secret_entry_name(std::string_view server, std::string_view specifier, std::string_view key) {
  return fmt::format("pkgparam:{}:{}:{}", server, specifier, key);
}

std::optional<std::string> load_secret_param(const config::Home& home, std::string_view server,
                                             std::string_view specifier, std::string_view key) {
  hold_secrets();
  const std::string entry = secret_entry_name(server, specifier, key);
  auto stored = config::credential_store()->read(entry);
  if (stored) return std::move(*stored);
  // A missing entry is an ordinary result and does not use up the single warning, because it is
  // tested first. exchange lets one thread log even when several fail at once. Whatever the
  // failure was, the fallback file is tried next.
  if (stored.error().kind != config::CredentialFailure::NoEntry && !keyring_read_warned.exchange(true)) {
    log()->warn("Failed to read a package secret from the OS keyring (further occurrences suppressed); using the "
                "fallback file: {}",
                stored.error().message);
  }
  auto dir = server_dir_of(home, server);
  if (!dir) return std::nullopt;
  const Json entries = load_secrets_file(*dir).entries;
  auto found = entries.find(entry);
  if (found == entries.end()) return std::nullopt;
  const auto& text = found->get_ref<const std::string&>();
  // An empty entry is returned as a stored, empty secret without being unscrambled. It therefore
  // counts as set in missing_required_params, unlike an absent one.
  if (text.empty()) return std::string();
  return config::unscramble_secret(text, config::fallback_scramble_phrase(home));
}

// The file holds scrambled text, but scrambling does not count as encryption, and the user is told
// so.
std::string unencrypted_secret_notice(std::string_view key) {
  return fmt::format("The system keyring is unavailable, so the secret {} is kept unencrypted in this server's "
                     "folder, readable only by you.",
                     text::debug_quote(key));
}

// On success the secret is in one place, and the result says which, so that the caller can show
// the notice for the fallback file. An error can also come from cleaning up the file after the
// credential store has already accepted the secret.
Result<SecretKept> store_secret_param(const config::Home& home, std::string_view server, std::string_view specifier,
                                      std::string_view key, std::string_view secret) {
  hold_secrets();
  auto dir = server_dir_of(home, server);
  if (!dir) return std::unexpected(dir.error());
  const std::string entry = secret_entry_name(server, specifier, key);
  auto written = config::credential_store()->write(entry, secret);
  if (written) {
    // The store holds it now: an older copy in the file must not outlive it.
    auto st = change_secrets_file(*dir, [&](Json& entries) { return entries.erase(entry) > 0; });
    if (!st) return std::unexpected(st.error());
    return SecretKept::InCredentialStore;
  }
  log()->warn("OS keyring unavailable for package secret, falling back to the server's secrets file: {}",
              written.error().message);
  (void)config::credential_store()->remove(entry);
  std::string scrambled = config::scramble_secret(secret, config::fallback_scramble_phrase(home));
  auto st = change_secrets_file(*dir, [&](Json& entries) {
    entries[entry] = scrambled;
    return true;
  });
  // Wiped before the status is looked at, so that the failing path does not skip it.
  wipe(scrambled);
  if (!st) return std::unexpected(st.error());
  return SecretKept::InFallbackFile;
}

// Both places are tried before an error is returned, so a failing keyring does not leave the file
// entry behind. The keyring error is reported ahead of the file's, as a copy may still be in the
// keyring; an entry that was not there is no error.
Status clear_secret_param(const config::Home& home, std::string_view server, std::string_view specifier,
                          std::string_view key) {
  auto dir = server_dir_of(home, server);
  if (!dir) return std::unexpected(dir.error());
  const std::string entry = secret_entry_name(server, specifier, key);
  auto removed = config::credential_store()->remove(entry);
  auto st = change_secrets_file(*dir, [&](Json& entries) { return entries.erase(entry) > 0; });
  if (!removed && removed.error().kind != config::CredentialFailure::NoEntry) {
    return make_error(fmt::format("Failed to delete package secret from the OS keyring: {}", removed.error().message));
  }
  return st;
}

// Lists the keys in declaration order. A secret is looked for only among the secrets, so a plain
// value under the same key does not count. Defaults do not count either: a required parameter with
// a default is listed until a value is stored.
std::vector<std::string> missing_required_params(const config::Home& home, std::string_view server,
                                                 std::string_view specifier,
                                                 const std::vector<script::package::PackageParameter>& params) {
  std::vector<std::string> missing;
  for (const auto& param : params) {
    if (!param.required) continue;
    const bool set = param.secret ? load_secret_param(home, server, specifier, param.key).has_value()
                                  : get_param_value(home, server, specifier, param.key).has_value();
    if (!set) missing.push_back(param.key);
  }
  return missing;
}

Status forget_package_params(const config::Home& home, std::string_view server, std::string_view specifier,
                             const std::vector<script::package::PackageParameter>& params) {
  auto dir = server_dir_of(home, server);
  if (!dir) return std::unexpected(dir.error());
  // Holds the first failure while the remaining steps still run, so one failing secret does not
  // keep the other values from being removed. Later failures are not reported.
  Status first;
  for (const auto& param : params) {
    if (!param.secret) continue;
    if (auto st = clear_secret_param(home, server, specifier, param.key); !st && first) first = st;
  }
  // Secrets of keys the manifest no longer declares go from the file too.
  const std::string prefix = secret_entry_name(server, specifier, "");
  if (auto st = change_secrets_file(*dir, [&](Json& entries) {
        bool changed = false;
        for (auto it = entries.begin(); it != entries.end();) {
          if (it.key().starts_with(prefix)) {
            // erase returns the iterator after the removed entry, so only the other branch steps
            // forward.
            it = entries.erase(it);
            changed = true;
          } else {
            ++it;
          }
        }
        return changed;
      });
      !st && first) {
    first = st;
  }
  if (auto st = change_param_values(*dir, [&](Json& values) { return values.erase(std::string(specifier)) > 0; });
      !st && first) {
    first = st;
  }
  return first;
}

Status move_package_params(const config::Home& home, std::string_view server, std::string_view from,
                           std::string_view to, const std::vector<script::package::PackageParameter>& params) {
  // Needed for more than speed: with equal names the loop below would store each secret and then
  // clear that same entry, losing it.
  if (from == to) return {};
  auto dir = server_dir_of(home, server);
  if (!dir) return std::unexpected(dir.error());
  if (auto st = change_param_values(*dir, [&](Json& values) {
        auto found = values.find(std::string(from));
        if (found == values.end()) return false;
        // The values are taken out and the old entry erased before the new name is inserted, so
        // `found` is not used after the insertion. Values already stored under the new name are
        // replaced as a whole.
        Json moved = std::move(*found);
        values.erase(found);
        values[std::string(to)] = std::move(moved);
        return true;
      });
      !st) {
    return st;
  }
  for (const auto& param : params) {
    if (!param.secret) continue;
    auto secret = load_secret_param(home, server, from, param.key);
    if (!secret) continue;
    // The copy under the new name is stored before the old one is cleared, so a failure in between
    // leaves two copies rather than none. The place may change on the way: a secret from the
    // fallback file goes to the credential store if that works now. After a failure the call can
    // be repeated, as parts already moved are no longer found under the old name and are skipped.
    auto kept = store_secret_param(home, server, to, param.key, *secret);
    wipe(*secret);
    if (!kept) return std::unexpected(kept.error());
    if (auto st = clear_secret_param(home, server, from, param.key); !st) return st;
  }
  // Fallback entries of keys the manifest no longer declares move as well,
  // so nothing of the package stays behind under its old name.
  const std::string old_prefix = secret_entry_name(server, from, "");
  const std::string new_prefix = secret_entry_name(server, to, "");
  // Builds a new object instead of renaming keys while iterating: pkgparam:main:old:token becomes
  // pkgparam:main:new:token and other packages are copied over. The scrambled text moves as it is,
  // since its phrase depends on the home and not on the entry name.
  return change_secrets_file(*dir, [&](Json& entries) {
    Json kept = Json::object();
    bool changed = false;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it.key().starts_with(old_prefix)) {
        kept[new_prefix + it.key().substr(old_prefix.size())] = it.value();
        changed = true;
      } else {
        kept[it.key()] = it.value();
      }
    }
    if (changed) entries = std::move(kept);
    return changed;
  });
}

}  // namespace korvel::package_plan
