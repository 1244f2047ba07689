/*
 * Keeps the list of installed packages as one JSON file per server folder. Reading goes from
 * load_lock through parse_lock to read_entry for each element, and writing goes back through
 * serialize_lock and write_entry. The operations that change the file pass a callback to
 * update_lock, which holds the file's turn while it loads, changes and writes, so that one change
 * builds on the last. A callback returns false to leave the file untouched. Renaming entries
 * between "local" and a nickname works the same way, guided by which package folders exist on
 * disk.
 */
#include "core/package_plan/lock.h"

#include <array>
#include <mutex>

#include <fmt/format.h>

#include "base/debug_quote.h"
#include "base/fs.h"
#include "base/json/json_reader.h"
#include "base/json/json_strict.h"
#include "base/json/pretty_writer.h"
#include "core/package_plan/file_turns.h"
#include "core/package_plan/local_packages.h"
#include "script/package/record_reader.h"

namespace korvel::package_plan {
namespace {

namespace record = script::package::record;

// Collects both fields first and judges them after the object ends, because the keys may come in
// either order: {"version": "1.2.0", "mode": "pinned"} is as good as the reverse. Unknown keys are
// skipped, and a version beside "auto" is read and dropped.
Result<UpdateMode> read_mode(json::JsonReader& reader) {
  std::optional<std::string> tag;
  std::optional<std::string> version;
  if (auto st = reader.begin_object("internally tagged enum UpdateMode"); !st) return std::unexpected(st.error());
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    // Points at the variable the key fills, so one duplicate test and one read serve both keys;
    // null marks an unknown key.
    std::optional<std::string>* slot = **key == "mode" ? &tag : **key == "version" ? &version : nullptr;
    if (!slot) {
      if (auto st = reader.skip_value(); !st) return std::unexpected(st.error());
      continue;
    }
    if (*slot) return std::unexpected(reader.error(fmt::format("duplicate field `{}`", **key)));
    auto text = reader.read_string();
    if (!text) return std::unexpected(text.error());
    *slot = std::move(*text);
  }
  if (!tag) return std::unexpected(record::missing_field(reader, "mode"));
  if (*tag == "auto") return UpdateMode(UpdateAuto{});
  if (*tag == "pinned") {
    if (!version) return std::unexpected(record::missing_field(reader, "version"));
    return UpdateMode(UpdatePinned{std::move(*version)});
  }
  return std::unexpected(
      reader.error(fmt::format("unknown variant {}, expected `auto` or `pinned`", text::debug_quote(*tag))));
}

// Reads an explicit null as no recorded consent, which is different from a consent that grants
// nothing.
Result<std::optional<script::package::PackagePermissions>> read_optional_permissions(json::JsonReader& reader) {
  auto is_null = reader.take_null();
  if (!is_null) return std::unexpected(is_null.error());
  if (*is_null) return std::optional<script::package::PackagePermissions>{};
  auto p = script::package::read_permissions(reader);
  if (!p) return std::unexpected(p.error());
  return std::optional<script::package::PackagePermissions>(std::move(*p));
}

Result<LockedPackage> read_entry(json::JsonReader& reader) {
  // The position in this array is the index the switch below receives, so a new field needs its
  // name here and its case there in the same place. The names also have to match the keys that
  // write_entry puts out.
  static constexpr std::array<std::string_view, 8> kFields = {"specifier",
                                                              "mode",
                                                              "last_resolved_version",
                                                              "integrity",
                                                              "trusted",
                                                              "consented_permissions",
                                                              "enabled",
                                                              "installed_as_requirement"};
  LockedPackage e;
  std::vector<bool> seen;
  auto st = record::read(reader, {"LockedPackage", kFields, {}, 1}, seen, [&](std::size_t i) -> Status {
    switch (i) {
      case 0:
        return record::assign(reader.read_string(), e.specifier);
      case 1:
        return record::assign(read_mode(reader), e.mode);
      case 2:
        return record::assign(record::read_optional_text(reader), e.last_resolved_version);
      case 3:
        return record::assign(record::read_optional_text(reader), e.integrity);
      case 4:
        return record::assign(reader.read_bool(), e.trusted);
      case 5:
        return record::assign(read_optional_permissions(reader), e.consented_permissions);
      case 6:
        return record::assign(reader.read_bool(), e.enabled);
      default:
        return record::assign(reader.read_bool(), e.installed_as_requirement);
    }
  });
  if (!st) return std::unexpected(st.error());
  // The specifier is what every lookup goes by, so an entry without one is refused here. This
  // function demands no other field; one that was left out keeps the default of LockedPackage.
  if (!seen[0]) return std::unexpected(record::missing_field(reader, "specifier"));
  return e;
}

// Empty optional fields are left out rather than written as null. The mode is an object of its
// own: a pin to 1.2.0 becomes {"mode": "pinned", "version": "1.2.0"}, and automatic updates become
// {"mode": "auto"}.
void write_entry(json::PrettyWriter& out, const LockedPackage& e) {
  out.begin_object();
  out.key("specifier");
  out.string(e.specifier);
  out.key("mode");
  out.begin_object();
  out.key("mode");
  if (const auto* pin = std::get_if<UpdatePinned>(&e.mode)) {
    out.string("pinned");
    out.key("version");
    out.string(pin->version);
  } else {
    out.string("auto");
  }
  out.end_object();
  if (e.last_resolved_version) {
    out.key("last_resolved_version");
    out.string(*e.last_resolved_version);
  }
  if (e.integrity) {
    out.key("integrity");
    out.string(*e.integrity);
  }
  out.key("trusted");
  out.boolean(e.trusted);
  if (e.consented_permissions) {
    out.key("consented_permissions");
    json::write_tree(out, script::package::permissions_to_json(*e.consented_permissions));
  }
  out.key("enabled");
  out.boolean(e.enabled);
  out.key("installed_as_requirement");
  out.boolean(e.installed_as_requirement);
  out.end_object();
}

// Takes no turn itself: save_lock and update_lock call it while they hold the one for the lock
// file, and a new caller has to do the same.
Status write_lock_file(const std::filesystem::path& server_dir, const SharedPackageLock& lock) {
  std::error_code ec;
  std::filesystem::create_directories(server_dir, ec);
  if (ec) {
    return make_error(fmt::format("Failed to create server dir {}", display_path(server_dir)), Error(ec.message()));
  }
  // The text is complete before the file is touched, so a lock that fails to serialize leaves the
  // previous file in place.
  auto text = serialize_lock(lock);
  if (!text) return make_error("Failed to serialize package lock", text.error());
  const auto path = server_dir / std::string(kLockFileName);
  if (auto st = write_file_atomic(path, *text); !st) {
    return make_error(fmt::format("Failed to write {}", display_path(path)), st.error());
  }
  return {};
}

// The shared shape of the operations that change one installed entry.
Status change_installed(const std::filesystem::path& server_dir, std::string_view specifier,
                        const std::function<void(LockedPackage&)>& change) {
  // update_lock reports success when the callback declines to change anything, so this flag is
  // what tells a missing entry apart from a finished change.
  bool installed = false;
  auto st = update_lock(server_dir, [&](SharedPackageLock& lock) {
    auto* entry = lock.find(specifier);
    if (entry == nullptr) return false;
    installed = true;
    change(*entry);
    // The file is rewritten whenever the entry exists, even if the new value equals the old one.
    return true;
  });
  if (!st) return st;
  if (!installed) return make_error(fmt::format("package {} is not installed", specifier));
  return {};
}

}  // namespace

// Returns the first match, or null. The pointer goes into the vector, so adding or removing
// entries can invalidate it.
LockedPackage* SharedPackageLock::find(std::string_view specifier) {
  for (auto& e : packages) {
    if (e.specifier == specifier) return &e;
  }
  return nullptr;
}

const LockedPackage* SharedPackageLock::find(std::string_view specifier) const {
  // The search itself modifies nothing, so the cast only lets both overloads share one loop.
  return const_cast<SharedPackageLock*>(this)->find(specifier);
}

// Replaces the whole entry, not single fields, and keeps its place in the list; a new specifier
// goes to the end. A caller that wants to keep old fields starts from a copy, as install_package
// does.
void SharedPackageLock::upsert(LockedPackage entry) {
  if (auto* found = find(entry.specifier)) {
    *found = std::move(entry);
  } else {
    packages.push_back(std::move(entry));
  }
}

Result<std::string> serialize_lock(const SharedPackageLock& lock) {
  json::PrettyWriter out;
  out.begin_object();
  out.key("packages");
  out.begin_array();
  for (const auto& e : lock.packages) write_entry(out, e);
  out.end_array();
  out.end_object();
  return std::move(out).finish();
}

// Writes the given lock over whatever the file holds, without reading it first. A change that
// depends on the current content belongs in update_lock.
Status save_lock(const std::filesystem::path& server_dir, const SharedPackageLock& lock) {
  std::lock_guard turn(file_turn(server_dir / std::string(kLockFileName)));
  return write_lock_file(server_dir, lock);
}

Status update_lock(const std::filesystem::path& server_dir, const std::function<bool(SharedPackageLock&)>& change) {
  // Taken before the load and held past the write. If the turn covered the write alone, two
  // updates could start from the same content and the later one would undo the earlier.
  std::lock_guard turn(file_turn(server_dir / std::string(kLockFileName)));
  auto lock = load_lock(server_dir);
  // A lock that cannot be read or parsed stops the update here, so the file is not replaced by one
  // built from an empty list.
  if (!lock) return std::unexpected(lock.error());
  if (!change(*lock)) return {};
  return write_lock_file(server_dir, *lock);
}

// A text without "packages" gives an empty lock. Other top-level keys are skipped and not
// remembered, so they are gone after the next write.
Result<SharedPackageLock> parse_lock(std::string_view text) {
  json::JsonReader reader(text, record::kMaxDepth);
  SharedPackageLock lock;
  bool seen_packages = false;
  if (auto st = reader.begin_object("struct SharedPackageLock"); !st) return std::unexpected(st.error());
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    if (**key != "packages") {
      if (auto st = reader.skip_value(); !st) return std::unexpected(st.error());
      continue;
    }
    // A second list is refused, since its entries would otherwise be appended to those of the
    // first.
    if (seen_packages) return std::unexpected(reader.error("duplicate field `packages`"));
    seen_packages = true;
    if (auto st = reader.begin_array("a sequence"); !st) return std::unexpected(st.error());
    for (;;) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto entry = read_entry(reader);
      if (!entry) return std::unexpected(entry.error());
      lock.packages.push_back(std::move(*entry));
    }
  }
  if (auto st = reader.finish(); !st) return std::unexpected(st.error());
  return lock;
}

Result<SharedPackageLock> load_lock(const std::filesystem::path& server_dir) {
  const auto path = server_dir / std::string(kLockFileName);
  auto text = read_file_if_exists(path);
  if (!text) return make_error(fmt::format("Failed to read {}", display_path(path)), text.error());
  // No file yet means nothing is installed; the first install then creates it through update_lock.
  if (!*text) return SharedPackageLock{};
  if (!text::is_valid_utf8(**text)) {
    return make_error(fmt::format("Failed to read {}", display_path(path)),
                      Error("stream did not contain valid UTF-8"));
  }
  auto lock = parse_lock(**text);
  if (!lock) return make_error(fmt::format("Failed to parse {}", display_path(path)), lock.error());
  return lock;
}

// Installing a package again keeps what its entry already records, such as trust, consent and the
// last resolved version, and replaces only the mode, the enabled state and the requirement mark.
Status install_package(const std::filesystem::path& server_dir, std::string_view specifier, UpdateMode mode,
                       bool enabled) {
  return update_lock(server_dir, [&](SharedPackageLock& lock) {
    LockedPackage entry;
    if (const auto* existing = lock.find(specifier)) {
      entry = *existing;
    } else {
      entry.specifier = std::string(specifier);
    }
    // Moves out of the function's own parameter, which works because update_lock runs the callback
    // only once.
    entry.mode = std::move(mode);
    entry.enabled = enabled;
    // A package that came in as a requirement of another turns into a direct install once it
    // passes through here.
    entry.installed_as_requirement = false;
    lock.upsert(std::move(entry));
    return true;
  });
}

// Removes every entry with this specifier. Unlike the setters below, it treats a package that is
// not installed as success, and the file is then not written.
Status uninstall_package(const std::filesystem::path& server_dir, std::string_view specifier) {
  return update_lock(server_dir, [&](SharedPackageLock& lock) {
    return std::erase_if(lock.packages, [&](const LockedPackage& e) { return e.specifier == specifier; }) > 0;
  });
}

Status set_enabled(const std::filesystem::path& server_dir, std::string_view specifier, bool enabled) {
  return change_installed(server_dir, specifier, [&](LockedPackage& e) { e.enabled = enabled; });
}

// Changes the flag alone; a consent recorded earlier stays in the entry whichever way trust is
// switched.
Status set_trusted(const std::filesystem::path& server_dir, std::string_view specifier, bool trusted) {
  return change_installed(server_dir, specifier, [&](LockedPackage& e) { e.trusted = trusted; });
}

// The given permissions replace the earlier consent as a whole; nothing is merged with it.
Status record_consent(const std::filesystem::path& server_dir, std::string_view specifier,
                      const script::package::PackagePermissions& permissions) {
  return change_installed(server_dir, specifier, [&](LockedPackage& e) { e.consented_permissions = permissions; });
}

namespace {

// Moves the entries "korvel://<from>/<name>" whose local folder exists to
// "korvel://<to>/<name>" at the end (dropped when that entry exists), and,
// with `prune`, removes those whose folder is gone. No `to`: entries stay.
Result<std::vector<std::string>> move_own_installs(const std::filesystem::path& server_dir, std::string_view from,
                                                   const std::optional<std::string>& to, bool prune) {
  const std::string prefix = fmt::format("korvel://{}/", from);
  const auto local_folder = packages_dir(server_dir);
  std::vector<std::string> changed;
  auto st = update_lock(server_dir, [&](SharedPackageLock& lock) {
    std::vector<LockedPackage> kept;
    std::vector<LockedPackage> moved;
    for (auto& entry : lock.packages) {
      const std::string_view spec = entry.specifier;
      // A specifier that is only the prefix has no package name. Joined to the packages folder, it
      // would test that folder itself, so it is kept unchanged.
      if (!spec.starts_with(prefix) || spec.size() == prefix.size()) {
        kept.push_back(std::move(entry));
        continue;
      }
      const std::string name(spec.substr(prefix.size()));
      std::error_code ec;
      const bool present = std::filesystem::exists(local_folder / name, ec) && !ec;
      // With the folder present, an entry moves if there is a new owner and stays otherwise. With
      // the folder gone, it is dropped when pruning and stays otherwise.
      if ((present && !to) || (!present && !prune)) {
        kept.push_back(std::move(entry));
        continue;
      }
      // Recorded before the rename, so callers get the old specifiers, including those of entries
      // that are dropped.
      changed.push_back(entry.specifier);
      if (present) {
        entry.specifier = fmt::format("korvel://{}/{}", *to, name);
        moved.push_back(std::move(entry));
      }
    }
    // The kept entries have to be back in the lock before the search below, because the loop above
    // has moved the contents out of the old list.
    lock.packages = std::move(kept);
    for (auto& copy : moved) {
      if (lock.find(copy.specifier) == nullptr) lock.packages.push_back(std::move(copy));
    }
    return !changed.empty();
  });
  if (!st) return std::unexpected(st.error());
  return changed;
}

}  // namespace

Result<std::vector<std::string>> reconcile_local_installs(const std::filesystem::path& server_dir,
                                                          const std::optional<std::string>& nickname) {
  // Prunes as well: "local" entries stand for folders on this machine, so one whose folder is gone
  // is removed even when there is no nickname to move the others to.
  return move_own_installs(server_dir, "local", nickname, true);
}

Result<std::vector<std::string>> return_local_installs(const std::filesystem::path& server_dir,
                                                       std::string_view former_nickname) {
  // With no former name there is nothing to look for, and "local" entries already are where they
  // would be moved.
  if (former_nickname.empty() || former_nickname == "local") return std::vector<std::string>{};
  // Does not prune: an entry under a nickname can also come from the registry, so a missing local
  // folder does not mean that the package is gone.
  return move_own_installs(server_dir, former_nickname, std::string("local"), false);
}

}  // namespace korvel::package_plan
