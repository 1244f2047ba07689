#include "script/modules/commonjs_facade.h"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "script/modules/module_url.h"

namespace korvel::script::modules {
namespace {

// Re-exports deeper than this are not followed (a chain of files that
// only pass each other on).
constexpr int kMaxReexportDepth = 32;

// The error_code overload makes a missing or unreadable path count as no file instead of throwing.
bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::filesystem::path> package_json_above(const std::filesystem::path& file) {
  std::error_code ec;
  for (auto dir = file.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    auto candidate = dir / "package.json";
    if (is_file(candidate)) return candidate;
    // The root is its own parent, so without this break an absolute path would loop forever; a
    // relative one ends when the parent becomes empty.
    if (dir == dir.root_path()) break;
  }
  return std::nullopt;
}

// As require() finds a relative file: the path, then with an extension,
// then the folder's index.
std::optional<std::filesystem::path> resolve_relative(std::string_view specifier, const std::filesystem::path& dir) {
  if (!(specifier.starts_with("./") || specifier.starts_with("../") || specifier.starts_with("/"))) return std::nullopt;
  // Normalising gives "./x/../b.js" and "./b.js" one path, which the seen set of collect relies
  // on.
  const std::filesystem::path base = (dir / std::string(specifier)).lexically_normal();
  if (is_file(base)) return base;
  for (std::string_view ext : {".js", ".json", ".cjs"}) {
    auto candidate = base;
    // The extension is appended, not swapped: "./a.min" tries "a.min.js".
    candidate += std::string(ext);
    if (is_file(candidate)) return candidate;
  }
  for (std::string_view index : {"index.js", "index.json", "index.cjs"}) {
    if (is_file(base / std::string(index))) return base / std::string(index);
  }
  return std::nullopt;
}

// ASCII names only. Reserved words such as "class" pass, which is fine because the name is used
// only after "as" in an export clause.
bool identifier_name(std::string_view name) {
  if (name.empty()) return false;
  const auto head = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
  if (!head(name[0])) return false;
  for (char c : name) {
    if (!head(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

void collect(const KorvelModuleExportAnalyzer& analyzer, const AnalyzedModule& module,
             const std::filesystem::path& path, std::set<std::string>& names, std::set<std::filesystem::path>& seen,
             int depth) {
  for (const auto& name : module.cjs.exports) names.insert(name);
  if (depth >= kMaxReexportDepth) return;
  for (const auto& specifier : module.cjs.reexports) {
    auto target = resolve_relative(specifier, path.parent_path());
    // Marked before it is parsed, so files that re-export each other end here.
    if (!target || !seen.insert(*target).second) continue;
    if (target->extension() == ".json") continue;
    auto text = read_file_if_exists(*target);
    if (!text || !*text) continue;
    // A file that does not read or parse passes nothing on; requiring it
    // reports the fault.
    auto analysed = analyzer.parse_module(file_url_from_path(*target), **text);
    if (analysed) collect(analyzer, **analysed, *target, names, seen, depth + 1);
  }
}

}  // namespace

bool may_be_commonjs(const std::filesystem::path& path) {
  const auto ext = path.extension();
  if (ext == ".cjs") return true;
  if (ext != ".js") return false;
  auto manifest = package_json_above(path);
  if (!manifest) return false;
  auto text = read_file_if_exists(*manifest);
  if (!text || !*text) return true;
  const nlohmann::json doc = nlohmann::json::parse(**text, nullptr, false);
  // Malformed JSON parses to a discarded value without throwing, which is no object either, so the
  // file still counts as a candidate.
  if (!doc.is_object()) return true;
  auto type = doc.find("type");
  return type == doc.end() || !type->is_string() || type->get<std::string>() != "module";
}

Result<std::optional<std::string>> commonjs_facade(const KorvelModuleExportAnalyzer& analyzer, std::string_view url,
                                                   const std::filesystem::path& path, std::string_view text) {
  auto analysed = analyzer.parse_module(url, text);
  if (!analysed) return make_error(fmt::format("failed to analyse the CommonJS module {}", url), analysed.error());
  // A ".cjs" file is kept whatever the analysis says of its syntax.
  if (path.extension() != ".cjs" && !(*analysed)->is_script) return std::optional<std::string>();
  std::set<std::string> names;
  std::set<std::filesystem::path> seen{path};
  collect(analyzer, **analysed, path, names, seen, 0);
  const std::string quoted_url = nlohmann::json(std::string(url)).dump();
  const std::string quoted_path = nlohmann::json(path.string()).dump();
  std::string out = fmt::format(
      "import {{ createRequire as __korvel_createRequire }} from \"node:module\";\n"
      "const __korvel_exports = __korvel_createRequire({})({});\n"
      "export default __korvel_exports;\n",
      quoted_url, quoted_path);
  std::size_t index = 0;
  for (const auto& name : names) {
    // "default" is already exported above, and a second export of it would be a syntax error.
    // Names skipped here can still be read from the default export.
    if (name == "default" || !identifier_name(name)) continue;
    // Numbered locals keep reserved words out of bindings: "class" as the first name gives const
    // __korvel_0 = __korvel_exports["class"], exported as class.
    out += fmt::format("const __korvel_{} = __korvel_exports[{}];\nexport {{ __korvel_{} as {} }};\n", index,
                       nlohmann::json(name).dump(), index, name);
    ++index;
  }
  return std::optional<std::string>(std::move(out));
}

}  // namespace korvel::script::modules
