/*
 * Works out what the manifest editor shows from the draft alone: counts for the tabs, dependencies
 * to offer, version warnings, the choices for a default and a string for a tab's shape. The
 * functions keep no state and leave the draft unchanged. Text is trimmed of Unicode space before
 * it is judged, so a row of spaces counts as empty.
 */
#include "ui/windows/automations_window/own_package/manifest_editor_model.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/unicode_space.h"

namespace korvel::ui::automations_window::own_package {
namespace {

using script::package::Version;

// Rows still blank stay in the draft but are not counted: "a.com", "" and "  " give 1.
std::size_t non_blank(const std::vector<std::string>& list) {
  return static_cast<std::size_t>(
      std::count_if(list.begin(), list.end(), [](const std::string& s) { return !trim_unicode_space(s).empty(); }));
}

void add_options_shape(std::string& out, const std::vector<OptionDraft>& options) {
  out += fmt::format("o{}", options.size());
}

}  // namespace

std::array<std::size_t, kTabCount> tab_counts(const ManifestDraft& d) {
  std::array<std::size_t, kTabCount> counts{};
  counts[kCapabilities] = static_cast<std::size_t>(std::count(d.capabilities.begin(), d.capabilities.end(), true));
  // An import policy other than None counts as one more entry, so two hosts with such a policy
  // give 3.
  counts[kNetwork] = non_blank(d.net) + (d.import_policy != package_plan::ImportPolicy::None ? 1 : 0);
  counts[kFiles] = non_blank(d.read) + non_blank(d.write);
  counts[kSystem] = non_blank(d.env);
  return counts;
}

std::vector<std::string> dependency_candidates(const std::vector<std::string>& offered, std::string_view own_spec,
                                               const std::vector<std::string>& dependency_lines) {
  std::set<std::string, std::less<>> listed;
  for (const auto& line : dependency_lines) {
    const std::string_view t = trim_unicode_space(line);
    const std::string_view name = t.substr(0, t.find('@'));
    if (!name.empty()) listed.emplace(name);
  }
  std::vector<std::string> out;
  for (const auto& spec : offered) {
    if (spec != own_spec && !listed.contains(spec)) out.push_back(spec);
  }
  std::stable_sort(out.begin(), out.end());
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::string> version_warning(std::string_view version) {
  const std::string_view t = trim_unicode_space(version);
  // An empty version draws no warning here; only text that fails to parse does.
  if (t.empty() || Version::parse(t)) return std::nullopt;
  return "Not a valid semver version yet — required before you can publish (e.g. 1.2.3).";
}

std::optional<std::string> min_version_warning(std::string_view min_version, const Version& running) {
  const std::string_view t = trim_unicode_space(min_version);
  if (t.empty()) return std::nullopt;
  const auto parsed = Version::parse(t);
  if (!parsed) return "Not a version. Must be in semver format, e.g. 0.3.5 (or empty) to save.";
  // Equal versions pass. Running 0.3.5, a minimum of 0.3.5 gives no warning and 0.4.0 does.
  if (script::package::compare_precedence(*parsed, running) <= 0) return std::nullopt;
  return fmt::format(
      "Newer than this korvel ({}) — installing and loading are refused below {} (your local dev copy stays exempt).",
      running.to_string(), t);
}

// The first choice is always the empty value, and selected_default relies on that. Options with a
// blank value are left out, and one with a blank label shows its value instead.
std::vector<DefaultChoice> default_choices(const std::vector<OptionDraft>& options) {
  std::vector<DefaultChoice> out{{"", "(no default)"}};
  for (const auto& o : options) {
    std::string value(trim_unicode_space(o.value));
    if (value.empty()) continue;
    std::string label(trim_unicode_space(o.label));
    out.push_back({value, label.empty() ? value : std::move(label)});
  }
  return out;
}

// Gives 0 both for a blank default and for text that matches no choice, so an unknown default
// shows as "(no default)". With the values "", "a" and "b", the text " b " gives 2. Of equal
// values the first is picked.
std::size_t selected_default(const std::vector<DefaultChoice>& choices, std::string_view default_text) {
  const std::string_view t = trim_unicode_space(default_text);
  const auto it = std::find_if(choices.begin(), choices.end(), [&](const DefaultChoice& c) { return c.value == t; });
  return it == choices.end() ? 0 : static_cast<std::size_t>(it - choices.begin());
}

// Equal strings mean the same numbers and kinds of rows on the tab; the text typed into them plays
// no part. Two hosts, one requirement and a parameter of kind 0 with three options and no fields
// add "|h2|d0|r1|c|p0o3f0" on the settings tab.
std::string editor_shape(const ManifestDraft& d, std::uint8_t tab) {
  std::string out = fmt::format("tab{}", tab);
  switch (tab) {
    case kSettings:
      out += fmt::format("|h{}|d{}|r{}|c", d.hosts.size(), d.dependencies.size(), d.requires_.size());
      for (const auto& p : d.params) {
        out += fmt::format("|p{}", static_cast<int>(p.kind));
        add_options_shape(out, p.options);
        out += fmt::format("f{}", p.fields.size());
        for (const auto& f : p.fields) {
          out += fmt::format(":{}", static_cast<int>(f.kind));
          add_options_shape(out, f.options);
        }
      }
      break;
    // Only the mapper write flag alters this tab's rows, so toggling another flag keeps the shape.
    case kCapabilities: out += d.capabilities[package_plan::kMapperWrite] ? "|locked" : "|free"; break;
    case kNetwork: out += fmt::format("|n{}", d.net.size()); break;
    case kFiles: out += fmt::format("|r{}|w{}", d.read.size(), d.write.size()); break;
    default: out += fmt::format("|e{}", d.env.size()); break;
  }
  return out;
}

}  // namespace korvel::ui::automations_window::own_package
