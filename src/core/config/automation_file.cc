/*
 * Carries the file handling and object walking that the per-server automation files have in
 * common. `read` and `write` both get their directory from `kind_dir`, and wrap read and write
 * failures with the file and server name. `read_fields` drives the JSON reader through one
 * definition, asking `Fields::take` which member a key is and leaving the value to the caller's
 * callback. `Fields` remembers what was seen, so one instance serves one object only.
 */
#include "core/config/automation_file.h"

#include <fmt/format.h>

#include "base/fs.h"
#include "core/config/automation_lock.h"
#include "core/config/config_text.h"
#include "base/debug_quote.h"

namespace korvel::config::automation_file {
namespace {

Result<std::filesystem::path> kind_dir(const Home& home, std::string_view server, const Kind& kind) {
  // The server name becomes a directory in the path, so it is checked before anything is joined to
  // it.
  if (auto st = check_path_component(server); !st) return std::unexpected(st.error());
  auto root = home.dir();
  if (!root) return std::unexpected(root.error());
  return *root / std::string(server) / std::string(kind.dir);
}

}  // namespace

Result<std::optional<std::string>> read(const Home& home, std::string_view server, const Kind& kind) {
  auto dir = kind_dir(home, server, kind);
  if (!dir) return std::unexpected(dir.error());
  auto text = read_file_if_exists(*dir / std::string(kind.file));
  const auto context = [&] { return fmt::format("Failed to read {} for server '{}'", kind.file, server); };
  if (!text) return make_error(context(), text.error());
  if (*text && !text::is_valid_utf8(**text)) {
    return make_error(context(), Error("stream did not contain valid UTF-8"));
  }
  return std::move(*text);
}

Error parse_failure(std::string_view server, const Kind& kind, Error cause) {
  return Error(fmt::format("Failed to parse {} for server '{}'", kind.file, server), std::move(cause));
}

Status write(const Home& home, std::string_view server, const Kind& kind, const Result<std::string>& text,
             const std::function<bool(std::string_view)>& loads) {
  auto dir = kind_dir(home, server, kind);
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  // With the `ec` overload a failed status query does not throw; it counts as a missing directory.
  if (!std::filesystem::is_directory(*dir, ec)) {
    return make_error(fmt::format("{} directory not found for server '{}': {}", kind.dir_label, server,
                                  text::debug_quote(display_path(*dir))));
  }
  // Tested after the directory, so when both are bad the caller hears about the directory.
  if (!text) {
    return make_error(fmt::format("Failed to serialize {} for server '{}'", kind.dir, server), text.error());
  }
  const auto path = *dir / std::string(kind.file);
  // An existing file that `loads` rejects must be kept before the rename replaces it, and a
  // failure here leaves it untouched.
  auto keep = keep_unloadable_config(path, fmt::format("{} of server '{}'", kind.file, server), loads);
  if (!keep) return keep;
  if (auto st = write_file_atomic(path, *text); !st) {
    return make_error(fmt::format("Failed to write {} for server '{}' at {}", kind.file, server, display_path(path)),
                      st.error());
  }
  // Reached only after a successful write, so a failed save is not noted.
  note_automation_files_written();
  return {};
}

Result<std::optional<std::size_t>> Fields::take(json::JsonReader& reader, std::string_view key) {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] != key) continue;
    // The second occurrence fails before its value is read. Unknown keys are not tracked, so those
    // may repeat.
    if (seen_[i]) return std::unexpected(reader.error(fmt::format("duplicate field `{}`", key)));
    seen_[i] = true;
    return std::optional<std::size_t>(i);
  }
  return std::optional<std::size_t>{};
}

Status read_fields(json::JsonReader& reader, std::string_view what, Fields& fields,
                   const std::function<Status(std::size_t)>& read_field) {
  if (auto st = reader.begin_object(what); !st) return st;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    // An empty optional marks the end of the object.
    if (!*key) return {};
    auto field = fields.take(reader, **key);
    if (!field) return std::unexpected(field.error());
    // Each key's value must be consumed in full before the next `next_key`, so `read_field` has to
    // read exactly one value, as `skip_value` does for unknown members.
    if (auto st = *field ? read_field(**field) : reader.skip_value(); !st) return st;
  }
}

// The key is written even without a text, with null as its value, so the member stays visible in
// the file.
void write_optional_text(json::PrettyWriter& w, std::string_view key, const std::optional<std::string>& text) {
  w.key(key);
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

}  // namespace korvel::config::automation_file
