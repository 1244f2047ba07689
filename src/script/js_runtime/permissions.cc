/*
 * Decides whether a script may touch a path, host, environment variable or globally switched
 * capability. Grants are normalized once, when the container is built, and each check brings its
 * argument to the same form before comparing, so a change to one side must be made on the other
 * too. Paths go through the same link resolution on both sides, hosts are lowercased, and variable
 * names are compared as they are. A check returns an empty Status on the first match and otherwise
 * a PermissionDenied error. A default-built container refuses everything.
 */
#include "script/js_runtime/permissions.h"

#include <system_error>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/fs.h"

namespace korvel::script::js_runtime {
namespace {

// Paths are compared after links are resolved, so a link inside a granted
// folder cannot lead out of it, and one outside cannot lead in unnoticed.
// Parts that do not exist yet (a file about to be written) are kept as
// written, after the existing part is resolved.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  // On success this call clears `ec`, so an earlier failure of absolute() does not count against
  // it. If it fails, the path is only normalized as text, with links left unresolved.
  auto out = std::filesystem::weakly_canonical(absolute, ec);
  if (ec) return absolute.lexically_normal();
  return out;
}

// Expects both sides resolved and `grant` without a trailing slash, except for the root itself.
// The match must end at a component boundary: grant "/srv/data" covers "/srv/data/a" but not
// "/srv/database", where the next character is 'b'.
bool path_within(const std::string& path, const std::string& grant) {
  // The root needs its own case: in "/etc" the character after the grant is 'e', not a slash.
  if (grant == "/") return true;
  if (!path.starts_with(grant)) return false;
  return path.size() == grant.size() || path[grant.size()] == '/';
}

Error denied(PermissionKind kind, std::string_view what) {
  return Error(fmt::format("Requires {} access to \"{}\"", permission_kind_word(kind), what),
               ErrorKind::PermissionDenied);
}

}  // namespace

std::string_view permission_kind_word(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::Read: return "read";
    case PermissionKind::Write: return "write";
    case PermissionKind::Net: return "net";
    case PermissionKind::Env: return "env";
    case PermissionKind::Sys: return "sys";
    case PermissionKind::Run: return "run";
    case PermissionKind::Ffi: return "ffi";
    case PermissionKind::Import: return "import";
  }
  return "unknown";
}

PermissionContainer PermissionContainer::allow_all() {
  PermissionContainer c;
  c.read_.all = c.write_.all = c.net_.all = c.env_.all = true;
  c.sys_ = c.run_ = c.ffi_ = c.import_ = true;
  return c;
}

PermissionContainer PermissionContainer::from_options(const PermissionOptions& options) {
  PermissionContainer c;
  auto paths = [](const std::optional<std::vector<std::string>>& list) {
    Grant grant;
    if (!list) return grant;
    for (const auto& entry : *list) {
      if (entry.empty()) continue;
      // Trailing slashes are cut below because path_within looks for the separator right after the
      // grant; "/" alone is kept.
      std::string p = resolved(entry).string();
      while (p.size() > 1 && p.ends_with('/')) p.pop_back();
      grant.entries.push_back(std::move(p));
    }
    return grant;
  };
  c.read_ = paths(options.allow_read);
  c.write_ = paths(options.allow_write);
  if (options.allow_net) {
    for (const auto& entry : *options.allow_net) {
      if (!entry.empty()) c.net_.entries.push_back(ascii_lower(entry));
    }
  }
  if (options.allow_env) {
    for (const auto& entry : *options.allow_env) {
      if (!entry.empty()) c.env_.entries.push_back(entry);
    }
  }
  c.sys_ = options.allow_sys;
  c.run_ = options.allow_run;
  c.ffi_ = options.allow_ffi;
  c.import_ = options.allow_import;
  return c;
}

Status PermissionContainer::check_path(PermissionKind kind, const Grant& grant,
                                       const std::filesystem::path& path) const {
  if (grant.all) return {};
  // The resolved form is used for matching only; a refusal names the path as the caller gave it.
  const std::string real = resolved(path).string();
  for (const auto& entry : grant.entries) {
    if (path_within(real, entry)) return {};
  }
  return std::unexpected(denied(kind, display_path(path)));
}

Status PermissionContainer::check_read(const std::filesystem::path& path) const {
  return check_path(PermissionKind::Read, read_, path);
}

Status PermissionContainer::check_write(const std::filesystem::path& path) const {
  return check_path(PermissionKind::Write, write_, path);
}

Status PermissionContainer::check_net(std::string_view host, std::optional<std::uint16_t> port) const {
  const std::string what = port ? fmt::format("{}:{}", host, *port) : std::string(host);
  if (net_.all) return {};
  const std::string lower_host = ascii_lower(host);
  for (const auto& entry : net_.entries) {
    if (entry == lower_host) return {};
    // Entry "example.com:443" admits port 443 but neither port 80 nor a check without a port,
    // which only a bare host entry can satisfy.
    if (port && entry == fmt::format("{}:{}", lower_host, *port)) return {};
  }
  return std::unexpected(denied(PermissionKind::Net, what));
}

Status PermissionContainer::check_env(std::string_view name) const {
  if (env_.all) return {};
  for (const auto& entry : env_.entries) {
    if (entry == name) return {};
  }
  return std::unexpected(denied(PermissionKind::Env, name));
}

// `what` has no part in the decision; it only fills the refusal's message.
Status PermissionContainer::flag(PermissionKind kind, bool granted, std::string_view what) {
  if (granted) return {};
  return std::unexpected(denied(kind, what));
}

Status PermissionContainer::check_sys(std::string_view what) const { return flag(PermissionKind::Sys, sys_, what); }
Status PermissionContainer::check_run(std::string_view what) const { return flag(PermissionKind::Run, run_, what); }
Status PermissionContainer::check_ffi(std::string_view what) const { return flag(PermissionKind::Ffi, ffi_, what); }
Status PermissionContainer::check_import(std::string_view url) const {
  return flag(PermissionKind::Import, import_, url);
}

}  // namespace korvel::script::js_runtime
