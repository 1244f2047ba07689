#include "ui/windows/automations_window/model/package_graph.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include <re2/re2.h>
#include <re2/set.h>

#include "base/overloaded.h"
#include "core/automation/pattern.h"

namespace korvel::ui::automations_window::model {

std::vector<std::string> PackageGraph::required_by(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& [from, list] : requirements) {
    if (std::any_of(list.begin(), list.end(), [&](const Requirement& r) { return r.key == key; })) {
      out.push_back(from);
    }
  }
  return out;  // the map's order is already byte-wise
}

bool PackageGraph::is_dep_only(std::string_view key) const {
  const std::string k(key);
  return !installed.contains(k) && !local.contains(k) && !required_by(key).empty();
}

bool PackageGraph::eff(std::string_view key, std::set<std::string>& visited) const {
  const std::string k(key);
  if (!visited.insert(k).second) return false;
  if (auto it = enabled.find(k); it != enabled.end() && it->second) return true;
  for (const auto& r : required_by(key)) {
    if (eff(r, visited)) return true;
  }
  return false;
}

bool PackageGraph::effectively_enabled(std::string_view key) const {
  std::set<std::string> visited;
  return eff(key, visited);
}

bool PackageGraph::controllable(std::string_view key) const {
  if (is_dep_only(key)) return false;
  for (const auto& r : required_by(key)) {
    if (effectively_enabled(r)) return false;
  }
  return true;
}

bool PackageGraph::dep_edge_active(std::string_view from, std::string_view to) const {
  return effectively_enabled(from) && effectively_enabled(to);
}

std::vector<std::string> PackageGraph::enabled_dependents(std::string_view key) const {
  auto out = required_by(key);
  std::erase_if(out, [&](const std::string& r) { return !effectively_enabled(r); });
  return out;
}

std::optional<std::pair<std::string, std::string>> parse_specifier(std::string_view text) {
  constexpr std::string_view kPrefix = "korvel://";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const auto rest = text.substr(kPrefix.size());
  const auto slash = rest.rfind('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) return std::nullopt;
  return std::pair{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
}

std::optional<std::string_view> local_package_name(std::string_view key) {
  constexpr std::string_view kLocal = "local:";
  if (!key.starts_with(kLocal)) return std::nullopt;
  return key.substr(kLocal.size());
}

std::string_view package_display_name(std::string_view key) {
  if (const auto local = local_package_name(key)) return *local;
  const auto slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

namespace {

// Parsed only, not compiled: what a user wrote wrong is a parse error, and
// compiling the program of a 64 KB alternation costs milliseconds, which a
// few thousand such patterns made seconds of the interface thread. A set's
// Add parses with the options' flags and compiles nothing.
bool compiles(std::string_view pattern) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  re2::RE2::Set parsed(options, re2::RE2::UNANCHORED);
  return parsed.Add(automation::to_re2_syntax(pattern), nullptr) >= 0;
}

// The sidebar, its counts and the dashboard ask for every script on each
// redraw: a pattern is checked once, not once per frame. The files' read
// on the blocking pool checks what it read (place_scripts), so the
// interface thread finds the answers there; the table is shared for that.
// Patterns are remembered by their hash, not their text: a server of
// 25,000 scripts, some with patterns of a megabyte, fits in a few MB.
bool valid_regex(std::string_view pattern) {
  constexpr std::size_t kRemembered = std::size_t{1} << 18;
  static std::mutex mutex;
  static std::unordered_map<std::size_t, bool> known;
  const std::size_t key = std::hash<std::string_view>{}(pattern);
  {
    const std::lock_guard lock(mutex);
    if (const auto it = known.find(key); it != known.end()) return it->second;
  }
  const bool ok = compiles(pattern);
  const std::lock_guard lock(mutex);
  if (known.size() >= kRemembered) known.clear();
  known.emplace(key, ok);
  return ok;
}

bool any_invalid(const std::optional<std::vector<std::string>>& list) {
  return list && std::any_of(list->begin(), list->end(),
                             [](const std::string& p) { return !p.empty() && !valid_regex(p); });
}

}  // namespace

bool script_has_error(const Script& script) {
  // With no pattern to match (an older file's), the session skips the item
  // with a warning: it is no more running than one that fails to compile.
  const auto none = [](const std::optional<std::vector<std::string>>& list) {
    return !list || std::all_of(list->begin(), list->end(), [](const std::string& p) { return p.empty(); });
  };
  return std::visit(Overloaded{[](const config::AliasDefinition& a) {
                                 return a.pattern.empty() ||
                                        (a.language == config::ScriptLang::Plaintext && !valid_regex(a.pattern));
                               },
                               [&](const config::TriggerDefinition& t) {
                                 return (none(t.patterns) && none(t.raw_patterns)) || any_invalid(t.patterns) ||
                                        any_invalid(t.anti_patterns) || any_invalid(t.raw_patterns);
                               },
                               [](const auto&) { return false; }},
                    script.value);
}

}  // namespace korvel::ui::automations_window::model
