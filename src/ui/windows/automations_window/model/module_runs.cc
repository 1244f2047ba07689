#include "ui/windows/automations_window/model/module_runs.h"

#include <array>
#include <deque>
#include <map>
#include <regex>

namespace korvel::ui::automations_window::model {

namespace {

// The suffixes a specifier may leave out, as the module loader tries them.
constexpr std::array<std::string_view, 5> kSuffixes = {"", ".js", ".ts", ".jsx", ".tsx"};

// `base` joined with a relative specifier, "." and ".." taken out; none
// when it climbs out of the modules folder.
std::optional<std::string> join(std::string_view dir, std::string_view spec) {
  std::vector<std::string> parts;
  auto push_all = [&](std::string_view path) {
    while (!path.empty()) {
      const auto slash = path.find('/');
      const auto part = path.substr(0, slash);
      if (part == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.emplace_back(part);
      }
      if (slash == std::string_view::npos) break;
      path.remove_prefix(slash + 1);
    }
    return true;
  };
  if (!push_all(dir) || !push_all(spec)) return std::nullopt;
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::string_view dir_of(std::string_view relative_path) {
  const auto slash = relative_path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relative_path.substr(0, slash);
}

}  // namespace

std::vector<std::string> relative_imports(std::string_view text) {
  // `import x from "…"`, `export … from "…"`, `import "…"`, `import("…")`
  // and `require("…")`; a specifier in a comment counts too, which at worst
  // keeps the notice away.
  static const std::regex kSpecifier(R"re((?:\bfrom|\bimport|\brequire)\s*\(?\s*(["'`])(\.{1,2}/[^"'`\n]*)\1)re");
  std::vector<std::string> out;
  const std::string owned(text);
  for (auto it = std::sregex_iterator(owned.begin(), owned.end(), kSpecifier); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[2].str());
  }
  return out;
}

std::set<std::string> modules_that_run(
    const std::vector<package_plan::ModuleFile>& modules,
    const std::function<std::optional<std::string>(const package_plan::ModuleFile&)>& read) {
  std::map<std::string_view, const package_plan::ModuleFile*> by_path;
  for (const auto& m : modules) by_path.emplace(m.relative_path, &m);
  std::set<std::string> runs;
  std::deque<const package_plan::ModuleFile*> next;
  for (const auto& m : modules) {
    if (m.relative_path.find('/') == std::string::npos) {
      runs.insert(m.relative_path);
      next.push_back(&m);
    }
  }
  while (!next.empty()) {
    const auto* module = next.front();
    next.pop_front();
    const auto text = read(*module);
    if (!text) continue;
    for (const auto& spec : relative_imports(*text)) {
      const auto joined = join(dir_of(module->relative_path), spec);
      if (!joined) continue;
      std::vector<std::string> candidates;
      for (const auto suffix : kSuffixes) candidates.push_back(*joined + std::string(suffix));
      // TypeScript names the file it compiles to: "./x.js" is x.ts.
      if (joined->ends_with(".js")) {
        const auto stem = joined->substr(0, joined->size() - 3);
        candidates.push_back(stem + ".ts");
        candidates.push_back(stem + ".tsx");
      }
      for (const auto& candidate : candidates) {
        const auto found = by_path.find(candidate);
        if (found == by_path.end()) continue;
        if (runs.insert(found->second->relative_path).second) next.push_back(found->second);
        break;
      }
    }
  }
  return runs;
}

}  // namespace korvel::ui::automations_window::model
