#pragma once

// The permission container of a script runtime: which files, hosts and
// environment variables its scripts may reach, and whether they may use the
// system, subprocesses, foreign functions or remote imports. Every op that
// reaches the outside world asks it first.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvel::script::js_runtime {

enum class PermissionKind { Read, Write, Net, Env, Sys, Run, Ffi, Import };

std::string_view permission_kind_word(PermissionKind kind);

// What a sandboxed runtime is granted. An absent list is not granted at all;
// a present list grants exactly its entries (an empty list is treated as
// absent). The flags grant their kind globally.
struct PermissionOptions {
  std::optional<std::vector<std::string>> allow_read;   // paths: the path itself and everything below it
  std::optional<std::vector<std::string>> allow_write;  // likewise
  std::optional<std::vector<std::string>> allow_net;    // "host" (any port) or "host:port"
  std::optional<std::vector<std::string>> allow_env;    // exact variable names
  bool allow_sys = false;
  bool allow_run = false;
  bool allow_ffi = false;
  bool allow_import = false;
};

// A refusal is an Error of kind PermissionDenied whose message reads
// "Requires read access to \"/etc/passwd\"" (the kind's word and the thing
// asked for); scripts see it as a `PermissionDenied` error.
class PermissionContainer {
 public:
  // Every kind granted globally: the main isolate, which runs the user's own
  // code.
  static PermissionContainer allow_all();
  // Grant paths are made absolute against the current directory and, where
  // they exist, resolved through their links.
  static PermissionContainer from_options(const PermissionOptions& options);

  Status check_read(const std::filesystem::path& path) const;
  Status check_write(const std::filesystem::path& path) const;
  Status check_net(std::string_view host, std::optional<std::uint16_t> port) const;
  Status check_env(std::string_view name) const;
  Status check_sys(std::string_view what) const;
  Status check_run(std::string_view what) const;
  Status check_ffi(std::string_view what) const;
  Status check_import(std::string_view url) const;

 private:
  struct Grant {
    bool all = false;
    std::vector<std::string> entries;
  };
  Status check_path(PermissionKind kind, const Grant& grant, const std::filesystem::path& path) const;
  static Status flag(PermissionKind kind, bool granted, std::string_view what);

  Grant read_, write_, net_, env_;
  bool sys_ = false, run_ = false, ffi_ = false, import_ = false;
};

}  // namespace korvel::script::js_runtime
