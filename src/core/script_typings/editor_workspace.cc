#include "core/script_typings/editor_workspace.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "base/fs.h"
#include "core/ops/korvel_ops.h"
#include "core/package_plan/file_turns.h"
#include "core/widgets/widgets_extension.h"

namespace korvel::script_typings {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReadme =
    "This folder is generated and managed by korvel. It gives VS Code (and any\n"
    "TypeScript-aware editor) type information for the `korvel:core` module so the\n"
    "scripts in `modules/` and the packages in `packages/` get autocomplete and\n"
    "type-checking.\n"
    "\n"
    "Everything in here is overwritten every time a korvel session starts. Do not edit\n"
    "it \u2014 edit your scripts (and `../tsconfig.json`, which korvel creates once and never\n"
    "overwrites) instead.\n";

constexpr std::string_view kProjectFile =
    "{\n"
    "  // Created by korvel (only when absent \u2014 your edits here are preserved).\n"
    "  // Shared settings live in ./.korvel/tsconfig.base.json, which korvel regenerates\n"
    "  // on each launch. Add your own compilerOptions / include here as you like.\n"
    "  \"extends\": \"./.korvel/tsconfig.base.json\",\n"
    "  \"include\": [\n"
    "    \"modules/**/*\",\n"
    "    \"packages/**/*\",\n"
    "    \".korvel/types/**/*.d.ts\"\n"
    "  ]\n"
    "}\n";

constexpr std::string_view kEditorSettings =
    "{\n"
    "  // Created by korvel (only when absent \u2014 your edits here are preserved).\n"
    "  // Auto-import suggestions skip installed package sources: consume a package's\n"
    "  // state/events via the korvel:state/... and korvel:events/... modules instead.\n"
    "  \"typescript.preferences.autoImportFileExcludePatterns\": [\"packages/**\"]\n"
    "}\n";

constexpr std::string_view kModulesProjectFile = "{ \"extends\": \"../tsconfig.json\" }\n";
constexpr std::string_view kOldBaseReference = "./.korvel/tsconfig.base.json";

// The language level is the script engine's (V8 10.2 has all of ES2022 and
// none of the later editions' library), so tsc refuses what would throw at
// run time; ES2023's findLast, which the engine has, is declared beside the
// runtime's globals.
constexpr std::string_view kBaseOptions =
    "    \"target\": \"ES2022\",\n"
    "    \"module\": \"ESNext\",\n"
    "    \"moduleResolution\": \"Bundler\",\n"
    "    \"lib\": [\n      \"ES2022\"\n    ],\n"
    "    \"types\": [\n      \"node\"\n    ],\n"
    "    \"typeRoots\": [\n      \"./node-types/@types\"\n    ],\n"
    "    \"resolveJsonModule\": true,\n"
    "    \"isolatedModules\": true,\n"
    "    \"allowJs\": true,\n"
    "    \"checkJs\": false,\n"
    "    \"noEmit\": true,\n"
    "    \"strict\": true,\n"
    "    \"skipLibCheck\": true,\n"
    "    \"esModuleInterop\": true,\n"
    "    \"allowImportingTsExtensions\": true,\n"
    "    \"forceConsistentCasingInFileNames\": true,\n"
    "    \"jsx\": \"react-jsx\",\n"
    "    \"jsxImportSource\": \"korvel:widgets\"";

std::unexpected<Error> failed(std::string_view verb, const fs::path& path, Error cause) {
  return make_error(fmt::format("{} {}", verb, display_path(path)), std::move(cause));
}

Status create_dirs(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return failed("create", path, error_from_code(ec));
  return {};
}

Status write_whole(const fs::path& path, std::string_view contents) {
  if (auto st = write_file_atomic(path, contents); !st) return failed("write", path, std::move(st.error()));
  return {};
}

Status write_plain(const fs::path& path, std::string_view contents) {
  // Close-on-exec ("e"), as every descriptor of the program.
  std::FILE* out = std::fopen(path.c_str(), "wbe");
  if (out == nullptr) return failed("write", path, error_from_errno(errno));
  const bool written = std::fwrite(contents.data(), 1, contents.size(), out) == contents.size();
  const int write_errno = errno;
  if (std::fclose(out) != 0 || !written) return failed("write", path, error_from_errno(written ? errno : write_errno));
  return {};
}

// Whether the file holds exactly these bytes; anything unreadable does not.
bool holds(const fs::path& path, std::string_view contents) {
  auto text = read_file_if_exists(path);
  return text && *text && **text == contents;
}

bool has_metadata(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

// Writes the file unless something is there already: the user's from then on.
Status create_once(const fs::path& path, std::string_view contents) {
  std::lock_guard turn(package_plan::file_turn(path));
  if (has_metadata(path)) return {};
  return write_whole(path, contents);
}

std::string paths_member(const std::vector<InstalledPackageTypes>& packages) {
  // A key given twice keeps its first place and takes the later value.
  std::vector<std::pair<std::string, std::string>> members;
  auto put = [&](std::string key, std::string value) {
    for (auto& [k, v] : members) {
      if (k == key) {
        v = std::move(value);
        return;
      }
    }
    members.emplace_back(std::move(key), std::move(value));
  };
  for (const auto& p : packages) {
    const std::string base = p.local ? fmt::format("../packages/{}", p.name)
                                     : fmt::format("./packages/{}/{}", p.owner, p.name);
    const std::string key = fmt::format("korvel://{}/{}", p.owner, p.name);
    put(key, base + "/" + p.types_subpath);
    put(key + "/*", base + "/*");
  }
  std::string out = ",\n    \"paths\": {";
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += fmt::format("{}\n      {}: [\n        {}\n      ]", i ? "," : "", json_string_form(members[i].first),
                       json_string_form(members[i].second));
  }
  return out + "\n    }";
}

}  // namespace

std::string base_options(const std::vector<InstalledPackageTypes>& packages) {
  std::string out =
      "// GENERATED BY KORVEL \u2014 regenerated on every session start; do not edit.\n"
      "// Shared compiler options for korvel scripts; your ../tsconfig.json extends this.\n"
      "{\n  \"compilerOptions\": {\n";
  out += kBaseOptions;
  if (!packages.empty()) out += paths_member(packages);
  out += "\n  }\n}\n";
  return out;
}

Status write_if_changed(const fs::path& path, std::string_view contents) {
  std::lock_guard turn(package_plan::file_turn(path));
  if (holds(path, contents)) return {};
  return write_whole(path, contents);
}

Status write_embedded_dir(const fs::path& root, std::span<const EmbeddedFile> tree) {
  // Plain writes: the tree is large and a session start waits for it, and a
  // torn file is mended at the next start, as the stamp goes in only after
  // the whole tree.
  for (const auto& file : tree) {
    const fs::path target = root / fs::path(file.path);
    if (target.has_parent_path()) {
      if (auto st = create_dirs(target.parent_path()); !st) return st;
    }
    std::lock_guard turn(package_plan::file_turn(target));
    if (holds(target, file.bytes)) continue;
    if (auto st = write_plain(target, file.bytes); !st) return st;
  }
  return {};
}

Status ensure_runtime_types(const fs::path& dot) {
  const fs::path stamp_file = dot / kRuntimeTypesStampFile;
  const std::string_view stamp = runtime_types_stamp();
  if (auto text = read_file_if_exists(stamp_file); text && *text) {
    std::string_view held = **text;
    const auto first = held.find_first_not_of(" \t\r\n\f\v");
    held = first == std::string_view::npos ? std::string_view{} : held.substr(first);
    held = held.substr(0, held.find_last_not_of(" \t\r\n\f\v") + 1);
    if (held == stamp) return {};
  }
  if (auto st = write_embedded_dir(dot / "node-types", node_types()); !st) return st;
  if (auto st = write_embedded_dir(dot / "node-types", undici_types()); !st) return st;
  std::lock_guard turn(package_plan::file_turn(stamp_file));
  return write_whole(stamp_file, stamp);
}

void migrate_modules_level_project(const fs::path& dir) {
  const fs::path modules = dir / "modules";
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(modules / ".korvel", ec))) fs::remove_all(modules / ".korvel", ec);
  const fs::path project = modules / "tsconfig.json";
  std::lock_guard turn(package_plan::file_turn(project));
  if (auto text = read_file_if_exists(project); text && *text && (*text)->find(kOldBaseReference) != std::string::npos) {
    fs::remove(project, ec);
  }
}

Status ensure_modules_tsconfig(const fs::path& dir) {
  if (auto st = create_dirs(dir / "modules"); !st) return st;
  return create_once(dir / "modules" / "tsconfig.json", kModulesProjectFile);
}

Status ensure_script_tsconfig_in(const fs::path& dir, const std::vector<InstalledPackageTypes>& packages) {
  const fs::path dot = dir / ".korvel";
  const fs::path types = dot / "types";
  if (auto st = create_dirs(types); !st) return st;
  const std::pair<fs::path, std::string> generated[] = {
      {dot / "README.md", std::string(kReadme)},
      {dot / "tsconfig.base.json", base_options(packages)},
      {types / std::string(ops::kKorvelCoreDeclarationsFile), std::string(ops::korvel_core_declarations())},
      {types / "korvel-params.d.ts", std::string(params_declarations())},
      {types / std::string(ops::kKorvelMapperDeclarationsFile), std::string(ops::korvel_mapper_declarations())},
      {types / std::string(widgets::kWidgetsDeclarationsFile), std::string(widgets::widgets_declarations())},
      {types / "korvel-globals.d.ts", std::string(globals_declarations())},
      {types / "installed-events.d.ts", installed_events_barrel(packages)},
      {types / "interop-handles.d.ts", interop_handles_dts(packages)},
  };
  for (const auto& [path, contents] : generated) {
    if (auto st = write_if_changed(path, contents); !st) return st;
  }
  if (auto st = ensure_runtime_types(dot); !st) return st;
  if (auto st = create_once(dir / "tsconfig.json", kProjectFile); !st) return st;
  if (!has_metadata(dir / ".vscode" / "settings.json")) {
    if (auto st = create_dirs(dir / ".vscode"); !st) return st;
    if (auto st = create_once(dir / ".vscode" / "settings.json", kEditorSettings); !st) return st;
  }
  migrate_modules_level_project(dir);
  return ensure_modules_tsconfig(dir);
}

}  // namespace korvel::script_typings
